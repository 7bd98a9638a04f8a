// The CRT effect stack on a real GL context (a hidden window in a virtual display): each pass
// and preset read back from the output texture.
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/CrtEffectStack.h"
#include "app/OpenGLShader.h"

namespace {

GLFWwindow* g_window = nullptr;

class GlEnv : public ::testing::Environment {
public:
    void SetUp() override {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        // The same request as the program's window.
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
        g_window = glfwCreateWindow(64, 64, "crt", nullptr, nullptr);
        if (g_window) glfwMakeContextCurrent(g_window);
    }
    void TearDown() override {
        if (g_window) glfwDestroyWindow(g_window);
        glfwTerminate();
    }
};
[[maybe_unused]] const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlEnv);

#define NEED_GL() \
    if (!g_window) GTEST_SKIP() << "no GL context (no display)"

// The neutral parameters: the output is the filtered source.
varko::CrtParams neutral() {
    varko::CrtParams p;
    p.barrel = 0, p.scanlines = 0, p.persistence = 0, p.maskType = 0;
    return p;
}

struct Pixels {
    int w = 0, h = 0;
    std::vector<uint32_t> px;   // 0xAABBGGRR as GL writes RGBA bytes
    int r(int x, int y) const { return int(px[size_t(y * w + x)] & 0xFF); }
    int g(int x, int y) const { return int(px[size_t(y * w + x)] >> 8 & 0xFF); }
    int b(int x, int y) const { return int(px[size_t(y * w + x)] >> 16 & 0xFF); }
};

struct Source {
    unsigned tex = 0;
    int w, h;
    Source(int width, int height, uint32_t argb) : w(width), h(height) { fill(std::vector<uint32_t>(size_t(w * h), argb)); }
    void fill(const std::vector<uint32_t>& argb) {
        if (!tex) glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, argb.data());
    }
    ~Source() { glDeleteTextures(1, &tex); }
};

Pixels readBack(unsigned tex, int w, int h) {
    Pixels p;
    p.w = w, p.h = h;
    p.px.resize(size_t(w * h));
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, p.px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return p;
}

// One pass of a fresh stack.
Pixels run(const varko::CrtParams& params, const Source& src, int outW, int outH) {
    varko::CrtEffectStack stack;
    EXPECT_TRUE(stack.initialize()) << stack.error;
    stack.params = params;
    const unsigned out = stack.process(src.tex, src.w, src.h, outW, outH);
    EXPECT_NE(out, 0u);
    return readBack(out, outW, outH);
}

double rowMean(const Pixels& p, int y) {
    double s = 0;
    for (int x = p.w / 4; x < 3 * p.w / 4; ++x) s += p.g(x, y);
    return s / (p.w / 2);
}

}  // namespace

TEST(ShaderDialects, TriedNewestFirstAsTheDriverAllows) {
    EXPECT_EQ(varko::glslDialectsFor("4.60 NVIDIA"), "#version 150\n#version 140\n#version 130\n#version 120\n");
    EXPECT_EQ(varko::glslDialectsFor("1.30"), "#version 130\n#version 120\n");
    EXPECT_EQ(varko::glslDialectsFor("1.20"), "#version 120\n");
    EXPECT_EQ(varko::glslDialectsFor("OpenGL ES GLSL ES 3.00"), "#version 300 es\n");
    EXPECT_EQ(varko::glslDialectsFor(nullptr), "#version 150\n#version 140\n#version 130\n#version 120\n");
    EXPECT_EQ(varko::glslDialectsFor("garbage"), "#version 150\n#version 140\n#version 130\n#version 120\n");
}

// Effects off: the view shows the screen texture itself; a failed stack is not rebuilt.
TEST(CrtApply, OffShowsThePlainScreenTexture) {
    NEED_GL();
    App a;
    GlScreen screen{77, 416, 276, {}};
    bool on = true;
    const varko::CrtParams before = a.crt;
    ASSERT_TRUE(applyCrtPreset("off", a.crt, on));
    a.crtEnabled = on;
    EXPECT_EQ(crtApply(a, screen, 832, 552), 77u);
    EXPECT_EQ(std::memcmp(&before, &a.crt, sizeof before), 0);
    EXPECT_FALSE(a.crtInitTried);
    a.crtEnabled = true;
    a.crtInitTried = true;   // tried and failed before: the raw picture, no second try
    EXPECT_EQ(crtApply(a, screen, 832, 552), 77u);
    EXPECT_FALSE(a.crtStack.initAttempted);
}

TEST(CrtStack, NeutralParametersGiveTheSourceBack) {
    NEED_GL();
    Source src(32, 16, 0xFF4080C0);
    const Pixels p = run(neutral(), src, 32, 16);
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 31; ++x) {
            ASSERT_NEAR(p.r(x, y), 0x40, 1) << x << "," << y;
            ASSERT_NEAR(p.g(x, y), 0x80, 1);
            ASSERT_NEAR(p.b(x, y), 0xC0, 1);
        }
}

// Four output rows per source row: each source line is lit in one half and dark in the other.
TEST(CrtStack, ScanlinesDarkenAlternateRows) {
    NEED_GL();
    Source src(64, 32, 0xFFC0C0C0);
    varko::CrtParams params = neutral();
    params.scanlines = 1.0f;
    const Pixels p = run(params, src, 64, 128);
    for (int line = 2; line < 30; ++line) {
        int lit = 0, dark = 0;
        for (int y = 4 * line; y < 4 * line + 4; ++y) {
            lit += rowMean(p, y) > 150;
            dark += rowMean(p, y) < 40;
            EXPECT_NEAR(rowMean(p, y), rowMean(p, y + 4), 2) << "row " << y;
        }
        EXPECT_EQ(lit, 2) << "line " << line;
        EXPECT_EQ(dark, 2) << "line " << line;
    }
    params.scanlines = 0.0f;
    const Pixels flat = run(params, src, 64, 128);
    for (int y = 8; y < 120; ++y) EXPECT_NEAR(rowMean(flat, y), 192, 1) << "row " << y;
}

TEST(CrtStack, BarrelMovesTheCornersOutOfThePicture) {
    NEED_GL();
    Source src(64, 64, 0xFFFFFFFF);
    const Pixels flat = run(neutral(), src, 128, 128);
    varko::CrtParams params = neutral();
    params.barrel = 0.3f;
    const Pixels bent = run(params, src, 128, 128);
    EXPECT_GT(flat.g(3, 3), 240);
    EXPECT_LT(bent.g(3, 3), 5);
    EXPECT_LT(bent.g(124, 124), 5);
    EXPECT_GT(bent.g(64, 64), 240);   // the centre does not move
    EXPECT_LT(bent.g(64, 3), 5);      // the edges bulge out of the frame
    EXPECT_GT(bent.g(64, 20), 240);   // and what lies inside stays lit
}

TEST(CrtStack, ApertureGrilleRepeatsEveryThreeMaskColumns) {
    NEED_GL();
    Source src(64, 16, 0xFF808080);
    varko::CrtParams params = neutral();
    params.maskType = 2, params.maskStrength = 1.0f;
    // 128 mask columns over 384 pixels: each colour stripe is 3 pixels, the pattern 9.
    const Pixels p = run(params, src, 384, 32);
    const int y = 16;
    int redDominant = 0, greenDominant = 0, blueDominant = 0;
    for (int x = 30; x < 330; ++x) {
        ASSERT_NEAR(p.r(x, y), p.r(x + 9, y), 3) << x;
        ASSERT_NEAR(p.g(x, y), p.g(x + 9, y), 3) << x;
        redDominant += p.r(x, y) > p.g(x, y) + 40 && p.r(x, y) > p.b(x, y) + 40;
        greenDominant += p.g(x, y) > p.r(x, y) + 40 && p.g(x, y) > p.b(x, y) + 40;
        blueDominant += p.b(x, y) > p.r(x, y) + 40 && p.b(x, y) > p.g(x, y) + 40;
    }
    EXPECT_GT(redDominant, 60);
    EXPECT_GT(greenDominant, 60);
    EXPECT_GT(blueDominant, 60);
    // The grille has no horizontal gaps: the rows below are the same.
    for (int x = 30; x < 60; ++x) EXPECT_NEAR(p.g(x, y), p.g(x, y + 3), 3);
}

// Persistence 1 acts as 0.98: a white picture that goes black fades out in a bounded time.
TEST(CrtStack, AfterglowFadesToBlack) {
    NEED_GL();
    Source src(4, 4, 0xFFFFFFFF);
    varko::CrtEffectStack stack;
    ASSERT_TRUE(stack.initialize()) << stack.error;
    stack.params = neutral();
    stack.params.persistence = 1.0f;
    stack.process(src.tex, 4, 4, 4, 4);
    src.fill(std::vector<uint32_t>(16, 0xFF000000));
    unsigned out = stack.process(src.tex, 4, 4, 4, 4);
    EXPECT_GT(readBack(out, 4, 4).g(2, 2), 240);
    for (int i = 0; i < 60; ++i) out = stack.process(src.tex, 4, 4, 4, 4);
    EXPECT_GT(readBack(out, 4, 4).g(2, 2), 40);   // still glowing
    for (int i = 0; i < 70; ++i) out = stack.process(src.tex, 4, 4, 4, 4);
    EXPECT_EQ(readBack(out, 4, 4).g(2, 2), 0);
    // A new output size starts the glow again from the present picture.
    src.fill(std::vector<uint32_t>(16, 0xFFFFFFFF));
    stack.process(src.tex, 4, 4, 4, 4);
    src.fill(std::vector<uint32_t>(16, 0xFF000000));
    out = stack.process(src.tex, 4, 4, 8, 8);
    EXPECT_EQ(readBack(out, 8, 8).g(4, 4), 0);
}

TEST(CrtStack, EachPresetChangesThePictureItsOwnWay) {
    NEED_GL();
    std::vector<uint32_t> pattern(64 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) pattern[size_t(y * 64 + x)] = ((x / 4 + y / 4) & 1) ? 0xFFE0A040 : 0xFF203060;
    Source src(64, 32, 0);
    src.fill(pattern);
    const Pixels plain = run(neutral(), src, 256, 128);
    std::vector<Pixels> shots;
    for (const char* name : {"light", "arcade", "phosphor"}) {
        varko::CrtParams p;
        bool on = false;
        ASSERT_TRUE(applyCrtPreset(name, p, on));
        EXPECT_TRUE(on);
        p.persistence = 0;   // one pass of a fresh stack reads the source as its history
        shots.push_back(run(p, src, 256, 128));
    }
    auto differs = [](const Pixels& a, const Pixels& b) {
        int n = 0;
        for (size_t i = 0; i < a.px.size(); ++i) n += a.px[i] != b.px[i];
        return n;
    };
    for (size_t i = 0; i < shots.size(); ++i) {
        EXPECT_GT(differs(shots[i], plain), 256 * 128 / 4) << i;
        for (size_t j = i + 1; j < shots.size(); ++j) EXPECT_GT(differs(shots[i], shots[j]), 256 * 128 / 4);
    }
}
