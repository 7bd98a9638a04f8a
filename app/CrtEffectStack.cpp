/*
 * Draws a source texture through one fragment shader into an offscreen texture and returns that
 * texture's name for the caller to show. initialize must succeed once, with a GL context current,
 * before process does anything; process then creates or resizes its own storage to fit the output
 * size. Two textures take turns as the target and as the previous frame, which feeds the
 * persistence effect. Whenever their contents become undefined, historyInvalid makes the source
 * stand in for the missing frame. The params are read afresh at each draw, so changes to them show
 * in the next frame.
 */
#include "app/CrtEffectStack.h"

#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/OpenGLShader.h"

namespace varko {
namespace {

// Both stages are written once for both generations of the language.
const char* const kVertex = R"(
#if __VERSION__ >= 130
in vec2 aPos;
out vec2 vUv;
#else
attribute vec2 aPos;
varying vec2 vUv;
#endif
void main() {
    vUv = aPos * 0.5 + 0.5;
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// The order of steps matters: the position is bent first, then the colour is sampled, sharpened,
// hue-shifted and graded, and only then darkened by scan lines, mask and vignette. The previous
// frame is read at the unbent vUv because it was stored already bent. Persistence keeps the
// brighter of new and faded old colour, less half an 8-bit step: at 0.98 a level of 10 fades to
// 9.8, which would round back to 10 for ever, but with the subtraction gives about 9.3 and is
// stored as 9.
const char* const kFragment = R"(
#if __VERSION__ >= 130
in vec2 vUv;
out vec4 fragColor;
#define TEX texture
#else
varying vec2 vUv;
#define TEX texture2D
#endif
uniform sampler2D uSrc;
uniform sampler2D uPrev;
uniform vec2 uSrcSize;
uniform vec2 uOutSize;
uniform float uBrightness, uContrast, uSaturation, uHue, uSharpness, uPersistence;
uniform float uScanlines, uBarrel;
uniform int uShadowMask;
uniform float uShadowStrength, uLuminanceGain, uCenterLighting, uPhosphorGamma;

float cr(float x) {
    x = abs(x);
    if (x < 1.0) return x * x * (1.5 * x - 2.5) + 1.0;
    if (x < 2.0) return x * (x * (2.5 - 0.5 * x) - 4.0) + 2.0;
    return 0.0;
}

vec3 S(vec2 uv) {
    uv = clamp(uv, 0.0, 1.0);
    float mag = max(uOutSize.x / uSrcSize.x, uOutSize.y / uSrcSize.y);
    if (mag <= 1.25) return TEX(uSrc, uv).rgb;
    vec2 p = uv * uSrcSize - 0.5;
    vec2 f = fract(p);
    vec2 base = floor(p);
    vec3 sum = vec3(0.0);
    float wsum = 0.0;
    for (int j = -1; j <= 2; ++j)
        for (int i = -1; i <= 2; ++i) {
            float w = cr(float(i) - f.x) * cr(float(j) - f.y);
            vec2 t = clamp((base + vec2(float(i), float(j)) + 0.5) / uSrcSize, 0.0, 1.0);
            sum += TEX(uSrc, t).rgb * w;
            wsum += w;
        }
    return sum / max(wsum, 0.0001);
}

void main() {
    vec2 c = vUv * 2.0 - 1.0;
    float r2 = dot(c, c);
    vec2 uv = c * (1.0 + uBarrel * r2) * 0.5 + 0.5;
    vec2 e = min(uv, 1.0 - uv);
    vec2 fw = max(fwidth(uv), vec2(0.0001));
    float edgeMask = clamp(min(e.x / fw.x, e.y / fw.y), 0.0, 1.0);
    vec3 rgb = S(uv);
    float amt = (uSharpness - 0.5) * 2.0;
    if (amt != 0.0) {
        vec2 dx = vec2(1.0 / uSrcSize.x, 0.0), dy = vec2(0.0, 1.0 / uSrcSize.y);
        vec3 blur = (S(uv + dx) + S(uv - dx) + S(uv + dy) + S(uv - dy)) * 0.25;
        rgb = clamp(rgb + amt * (rgb - blur), 0.0, 1.0);
    }
    if (uHue != 0.0) {
        float Y = 0.299 * rgb.r + 0.587 * rgb.g + 0.114 * rgb.b;
        float U = -0.14713 * rgb.r - 0.28886 * rgb.g + 0.436 * rgb.b;
        float V = 0.615 * rgb.r - 0.51499 * rgb.g - 0.10001 * rgb.b;
        float a = uHue * 3.14159265;
        float U2 = U * cos(a) - V * sin(a);
        float V2 = U * sin(a) + V * cos(a);
        rgb = vec3(Y + 1.139883 * V2, Y - 0.394642 * U2 - 0.580622 * V2, Y + 2.032062 * U2);
    }
    rgb = (rgb - 0.5) * uContrast + 0.5 + uBrightness;
    float luma = dot(rgb, vec3(0.299, 0.587, 0.114));
    rgb = clamp(luma + (rgb - luma) * clamp(uSaturation, 0.0, 4.0), 0.0, 1.0);
    if (uPhosphorGamma != 1.0) rgb = pow(max(rgb, vec3(0.0)), vec3(uPhosphorGamma));
    float row = uv.y * 2.0 * uSrcSize.y;
    float rowFw = max(fwidth(row), 0.0001);
    float scanAA = clamp(1.0 - (rowFw - 0.5) / 0.5, 0.0, 1.0);
    float beam = 0.5 + 0.5 * cos(3.14159265 * row);
    rgb *= 1.0 - uScanlines * (1.0 - beam) * scanAA;
    if (uShadowMask != 0 && uShadowStrength > 0.0) {
        float ox = uv.x * 2.0 * uSrcSize.x;
        float maskFw = max(fwidth(ox), 0.0001);
        float maskAA = clamp(1.0 - (maskFw - 1.0) / 2.0, 0.0, 1.0);
        if (uShadowMask == 3 && mod(floor(row * 0.5), 2.0) == 1.0) ox += 1.5;
        float strength = uShadowStrength * maskAA;
        float phase = mod(floor(ox), 3.0);
        vec3 mask = vec3(0.5);
        if (phase == 0.0) mask.r = 1.5;
        else if (phase == 1.0) mask.g = 1.5;
        else mask.b = 1.5;
        vec3 atten = 1.0 + (mask - 1.0) * strength;
        if (uShadowMask != 2 && mod(floor(row), 3.0) == 0.0) atten *= 1.0 + (0.7 - 1.0) * strength;
        rgb *= atten;
    }
    vec2 l = c * (1.0 / max(uCenterLighting, 0.01) - 1.0);
    rgb *= exp(-dot(l, l));
    rgb *= uLuminanceGain;
    vec3 prev = TEX(uPrev, vUv).rgb;
    rgb = max(rgb, prev * clamp(uPersistence, 0.0, 0.98) - 0.5 / 256.0);
#if __VERSION__ >= 130
    fragColor = vec4(rgb * edgeMask, 1.0);
#else
    gl_FragColor = vec4(rgb * edgeMask, 1.0);
#endif
}
)";

// GL functions that not every platform's library exports for linking, so they are looked up by
// name at run time. A new member also needs its line in loadEntryPoints, or it stays null.
struct Gl {
    PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
    PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
    PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
    PFNGLGENBUFFERSPROC genBuffers;
    PFNGLBINDBUFFERPROC bindBuffer;
    PFNGLBUFFERDATAPROC bufferData;
    PFNGLDELETEBUFFERSPROC deleteBuffers;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
    PFNGLUSEPROGRAMPROC useProgram;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation;
    PFNGLUNIFORM1IPROC uniform1i;
    PFNGLUNIFORM1FPROC uniform1f;
    PFNGLUNIFORM2FPROC uniform2f;
    PFNGLACTIVETEXTUREPROC activeTexture;
};
// One table shared by all stacks; its pointers are null until loadEntryPoints has run.
Gl gl;
// Set only after a complete load, so after a failure the next stack to be initialized tries again.
bool entryPointsLoaded_ = false;

bool loadEntryPoints() {
    // The &= does not short-circuit, so the remaining names are still looked up after one has
    // failed.
    bool ok = true;
    ok &= loadGlEntryPoint(gl.genFramebuffers, "glGenFramebuffers");
    ok &= loadGlEntryPoint(gl.bindFramebuffer, "glBindFramebuffer");
    ok &= loadGlEntryPoint(gl.framebufferTexture2D, "glFramebufferTexture2D");
    ok &= loadGlEntryPoint(gl.checkFramebufferStatus, "glCheckFramebufferStatus");
    ok &= loadGlEntryPoint(gl.deleteFramebuffers, "glDeleteFramebuffers");
    ok &= loadGlEntryPoint(gl.genVertexArrays, "glGenVertexArrays");
    ok &= loadGlEntryPoint(gl.bindVertexArray, "glBindVertexArray");
    ok &= loadGlEntryPoint(gl.deleteVertexArrays, "glDeleteVertexArrays");
    ok &= loadGlEntryPoint(gl.genBuffers, "glGenBuffers");
    ok &= loadGlEntryPoint(gl.bindBuffer, "glBindBuffer");
    ok &= loadGlEntryPoint(gl.bufferData, "glBufferData");
    ok &= loadGlEntryPoint(gl.deleteBuffers, "glDeleteBuffers");
    ok &= loadGlEntryPoint(gl.enableVertexAttribArray, "glEnableVertexAttribArray");
    ok &= loadGlEntryPoint(gl.vertexAttribPointer, "glVertexAttribPointer");
    ok &= loadGlEntryPoint(gl.useProgram, "glUseProgram");
    ok &= loadGlEntryPoint(gl.getUniformLocation, "glGetUniformLocation");
    ok &= loadGlEntryPoint(gl.uniform1i, "glUniform1i");
    ok &= loadGlEntryPoint(gl.uniform1f, "glUniform1f");
    ok &= loadGlEntryPoint(gl.uniform2f, "glUniform2f");
    ok &= loadGlEntryPoint(gl.activeTexture, "glActiveTexture");
    return ok;
}

// The position in this list is the index into loc, so the order must match the uniform constants
// used there. The static_assert in initialize checks only the count: two swapped names would
// compile and feed each other's values.
constexpr const char* kUniformNames[] = {
    "uSrc",       "uPrev",   "uSrcSize",    "uOutSize",        "uBrightness",    "uContrast",
    "uSaturation", "uHue",   "uSharpness",  "uPersistence",    "uScanlines",     "uBarrel",
    "uShadowMask", "uShadowStrength", "uLuminanceGain", "uCenterLighting", "uPhosphorGamma"};

// The null pointer allocates without filling, so the contents are undefined until drawn. The
// texture stays bound on return.
void defineStorage(unsigned tex, int w, int h) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

}  // namespace

// Makes a single attempt per object: later calls return the first outcome, so a failure is final
// for this stack and its reason stays in error.
bool CrtEffectStack::initialize() {
    if (initAttempted) return ready;
    initAttempted = true;
    if (!entryPointsLoaded_) {
        if (!loadEntryPoints()) {
            error = "GL 3.x entry points unavailable";
            return false;
        }
        entryPointsLoaded_ = true;
    }
    useVao = true;
    program = compileShaderProgram(kVertex, kFragment, &error);
    if (program == 0) return false;
    static_assert(sizeof kUniformNames / sizeof *kUniformNames == kUniforms);
    // A uniform that is not active in the linked program gets -1, which process checks before
    // setting most of them.
    for (int i = 0; i < kUniforms; ++i) loc[i] = gl.getUniformLocation(program, kUniformNames[i]);
    // Two triangles covering all of clip space. The vertex stage maps -1..1 to 0..1, so the corner
    // (-1, 1) gets the texture position (0, 1).
    static const float quad[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    if (useVao) {
        gl.genVertexArrays(1, &vao);
        gl.bindVertexArray(vao);
    }
    gl.genBuffers(1, &vbo);
    gl.bindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.bufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    // The quad goes to attribute 0; aPos is the only attribute of the vertex stage. The vertex
    // array remembers this setup and its buffer, so process binds only the vertex array.
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    if (useVao) gl.bindVertexArray(0);
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);
    ready = true;
    std::fprintf(stderr, "[CRT] CRT effect stack ready\n");
    return true;
}

// Zeroing the names matters as much as deleting them: process takes textures[0] == 0 as the sign
// that storage must be created. Framebuffer 0 is left bound.
void CrtEffectStack::dropTextures() {
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.deleteFramebuffers(2, fbos);
    glDeleteTextures(2, textures);
    fbos[0] = fbos[1] = textures[0] = textures[1] = 0;
}

bool CrtEffectStack::createTextures(int width, int height) {
    texW = width, texH = height;
    gl.genFramebuffers(2, fbos);
    glGenTextures(2, textures);
    bool complete = true;
    for (int i = 0; i < 2; ++i) {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // The default minifying filter expects mipmaps, which these textures do not have; without
        // this they would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        defineStorage(textures[i], width, height);
        gl.bindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
        gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        complete = complete && gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    // One incomplete framebuffer is enough to drop both pairs, since each frame needs one texture
    // to draw into and the other to read.
    if (!complete) {
        error = "FBO incomplete";
        dropTextures();
        return false;
    }
    gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
    historyInvalid = true;
    return true;
}

// Returns 0 when nothing was drawn: before initialize has succeeded, without a source, or when
// storage of this size cannot be had. The texture returned still belongs to the stack: the next
// call reads it as history and the one after that draws over it.
unsigned CrtEffectStack::process(unsigned source, int srcWidth, int srcHeight, int outWidth, int outHeight) {
    if (!ready || source == 0) return 0;
    srcW = srcWidth, srcH = srcHeight;
    // A collapsed window may ask for a size of 0, for which no framebuffer would be complete.
    outWidth = outWidth < 1 ? 1 : outWidth;
    outHeight = outHeight < 1 ? 1 : outHeight;
    if (textures[0] == 0) {
        // A size that failed is not tried again at each frame; the next attempt waits until the
        // output size changes.
        if (outWidth == failedW && outHeight == failedH) return 0;
        if (!createTextures(outWidth, outHeight)) {
            failedW = outWidth, failedH = outHeight;
            return 0;
        }
        // Sizes are at least 1 here, so -1 matches none of them.
        failedW = failedH = -1;
    } else if (outWidth != texW || outHeight != texH) {
        // Only the storage is defined anew. The texture names stay, and with them the filters and
        // the framebuffer attachments, so just completeness has to be checked again.
        texW = outWidth, texH = outHeight;
        bool complete = true;
        for (int i = 0; i < 2; ++i) {
            defineStorage(textures[i], texW, texH);
            gl.bindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
            complete = complete && gl.checkFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        gl.bindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) {
            error = "FBO incomplete after resize";
            // With the names back at 0 the next call takes the creation path, where the failed
            // size noted below holds it back.
            dropTextures();
            texW = texH = 0;
            failedW = outWidth, failedH = outHeight;
            return 0;
        }
        historyInvalid = true;
    }

    GLint savedFbo = 0, savedViewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFbo);
    glGetIntegerv(GL_VIEWPORT, savedViewport);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);

    // The target is i and the history 1 - i. From pingPong 0 this frame draws into texture 0 and
    // reads texture 1, and the next does the reverse; reading the texture being drawn into would
    // be undefined.
    const int i = pingPong;
    pingPong = 1 - i;
    gl.bindFramebuffer(GL_FRAMEBUFFER, fbos[i]);
    glViewport(0, 0, texW, texH);
    // Blending would mix in what the target held before, and the depth test or culling could
    // discard the quad.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);

    gl.activeTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, source);
    // Filters belong to the texture object, not to this draw, so the caller's settings are noted
    // and put back afterwards. Linear filtering is wanted because the bent positions fall between
    // texels.
    GLint minF = GL_NEAREST, magF = GL_NEAREST;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minF);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magF);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    gl.useProgram(program);
    gl.uniform1i(loc[uSrc], 0);
    gl.activeTexture(GL_TEXTURE1);
    // After a create or resize the other texture holds undefined data, which the maximum in the
    // shader could carry into the picture, so the source takes its place for one frame.
    glBindTexture(GL_TEXTURE_2D, historyInvalid ? source : textures[1 - i]);
    gl.uniform1i(loc[uPrev], 1);
    auto f1 = [this](int u, float v) {
        if (loc[u] >= 0) gl.uniform1f(loc[u], v);
    };
    if (loc[uSrcSize] >= 0) gl.uniform2f(loc[uSrcSize], float(srcW), float(srcH));
    // The shader compares both sizes: 640x400 shown at 1280x800 is enlarged twice, above its limit
    // of 1.25, so it takes the 16-sample bicubic path instead of a single fetch.
    if (loc[uOutSize] >= 0) gl.uniform2f(loc[uOutSize], float(texW), float(texH));
    const CrtParams& p = params;
    f1(uBrightness, p.brightness), f1(uContrast, p.contrast), f1(uSaturation, p.saturation), f1(uHue, p.hue);
    // Scan lines fade out when the output is too small to resolve them. Without barrel distortion,
    // 400 source lines on 1600 output rows get the full strength set here, and on 800 rows or
    // fewer none at all.
    f1(uSharpness, p.sharpness), f1(uPersistence, p.persistence), f1(uScanlines, p.scanlines), f1(uBarrel, p.barrel);
    if (loc[uShadowMask] >= 0) gl.uniform1i(loc[uShadowMask], p.maskType);
    f1(uShadowStrength, p.maskStrength), f1(uLuminanceGain, p.lumGain), f1(uCenterLighting, p.center);
    f1(uPhosphorGamma, p.gamma);

    gl.bindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    gl.bindVertexArray(0);
    // The program, vertex array, array buffer and the textures of units 0 and 1 are left at 0
    // rather than at the caller's bindings, so later drawing has to bind its own.
    gl.useProgram(0);
    gl.bindBuffer(GL_ARRAY_BUFFER, 0);

    // Unit 1 is unbound first so that the source is bound again on unit 0 to restore its filters.
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.activeTexture(GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minF);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magF);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl.bindFramebuffer(GL_FRAMEBUFFER, GLuint(savedFbo));
    glViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
    // All three were switched off above, so only those that were on before need a call.
    if (blend) glEnable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
    historyInvalid = false;
    // Uses i because pingPong already points at the next frame's target.
    return textures[i];
}

}  // namespace varko
