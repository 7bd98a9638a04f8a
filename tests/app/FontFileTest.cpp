// The UI's font files: which bytes the font loader may be given, and the fonts start-up falls back
// to when the files in fonts/ cannot be used.
#include <imgui.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/App.h"
#include "app/FontFile.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/NoFontsHere.h"

namespace {

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string slurpFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Bytes that are no font, the same in every run.
std::string noise(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 0x12345678;
    for (char& c : s) x = x * 1103515245u + 12345u, c = char(x >> 24);
    return s;
}

std::string damageOf(const std::string& bytes) {
    return fontFileDamage(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

// A font whose tables all lie inside the file is usable; one cut anywhere, empty, or of other
// bytes is not. A collection's header is followed to its first font.
TEST(FontFile, OnlyAWholeTrueTypeFileIsUsable) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string whole = slurpFile(kDejaVu);
    ASSERT_GT(whole.size(), 100000u);
    // A collection's header: "ttcf", version 1.0, one font, found at the offset that follows.
    const std::string collection = std::string("ttcf\0\1\0\0\0\0\0\1", 12);
    struct Case {
        const char* name;
        std::string bytes;
        const char* damage;
    };
    const Case cases[] = {
        {"whole", whole, ""},
        {"empty", "", "empty"},
        {"offset table cut", whole.substr(0, 11), "cut short"},
        {"table directory cut", whole.substr(0, 40), "cut short"},
        {"tables cut", whole.substr(0, 100000), "cut short"},
        {"last byte missing", whole.substr(0, whole.size() - 1), "cut short"},
        {"collection header cut", collection + std::string("\0\0", 2), "cut short"},
        {"collection pointing past its end", collection + std::string("\x7F\0\0\0", 4) + whole, "cut short"},
        {"noise", noise(5000), "not a TrueType font"},
        {"text", "This is not a font, only a few words of text.\n", "not a TrueType font"},
    };
    for (const Case& c : cases) EXPECT_EQ(damageOf(c.bytes), c.damage) << c.name;
}

// Whatever fonts/ holds, the UI builds its passes: an unusable text font gives the built-in font,
// an unusable icon font labels without pictograms, each said in one console line.
TEST(FontFile, UnusableFontFilesGiveTheBuiltInFontAndNoPictograms) {
    if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    const std::string whole = slurpFile(kDejaVu);
    struct Case {
        std::string text, icons;
        const char* said;
    };
    const Case cases[] = {
        {whole, whole.substr(0, 200000),
         "[main] icon font %/fonts/fa-solid-900.ttf unusable (cut short) — no pictograms.\n"},
        {"", noise(3000), "[main] font %/fonts/DejaVuSans.ttf unusable (empty) — falling back to the default ImGui font.\n"
                          "[main] icon font %/fonts/fa-solid-900.ttf unusable (not a TrueType font) — no pictograms.\n"},
        {whole.substr(0, 5000), "",
         "[main] font %/fonts/DejaVuSans.ttf unusable (cut short) — falling back to the default ImGui font.\n"
         "[main] icon font %/fonts/fa-solid-900.ttf unusable (empty) — no pictograms.\n"},
    };
    for (const Case& c : cases) {
        const varko_test::NoFontsHere tree;
        std::filesystem::create_directories(tree.programDir + "/fonts");
        std::ofstream(tree.programDir + "/fonts/DejaVuSans.ttf", std::ios::binary) << c.text;
        std::ofstream(tree.programDir + "/fonts/fa-solid-900.ttf", std::ios::binary) << c.icons;
        std::string said = c.said;
        for (std::size_t at; (at = said.find('%')) != std::string::npos;) said.replace(at, 1, tree.programDir);
        SCOPED_TRACE(said);
        App a;
        a.programDir = tree.programDir;
        ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(640, 400);
        testing::internal::CaptureStderr();
        loadFonts(a);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
        HeadlessImGui::withoutRenderer();
        const std::string shown = drawnText([] { ImGui::TextUnformatted("\xEF\x83\x87 Floppies"); });
        EXPECT_NE(shown.find("Floppies"), std::string::npos);
        EXPECT_GT(ImGui::CalcTextSize("Floppies").x, 0.0f);
        ImGui::DestroyContext();
    }
}
