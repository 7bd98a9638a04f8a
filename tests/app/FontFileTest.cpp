// The UI's font files: which bytes the font loader may be given, and the fonts start-up falls back
// to when the files in fonts/ cannot be used.
#include <imgui.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/App.h"
#include "app/FontFile.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/NoFontsHere.h"
#include "tests/app/TinyFont.h"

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

// A font whose tables lie inside the file but whose offsets inside them lead elsewhere is not
// usable either: glyph places out of order or past the glyph table, glyph outlines whose points,
// contours or parts lie past their bytes or lead back to themselves, character maps whose glyph
// places or glyphs lie outside it, metrics short of the glyphs, and glyphs larger than the atlas.
TEST(FontFile, AFontWhoseOffsetsLeadOutsideItsTablesIsUnusable) {
    using varko_test::TinyFont;
    struct Case {
        const char* name;
        void (*damage)(TinyFont&);
        const char* damage_said;
    };
    const Case cases[] = {
        {"whole", [](TinyFont&) {}, ""},
        {"glyph place before the last", [](TinyFont& f) { f.put32(f.at["loca"] + 12, 16); }, "damaged glyph table"},
        {"glyph place past the glyph table", [](TinyFont& f) { f.put32(f.at["loca"] + 16, 0x400); }, "damaged glyph table"},
        {"glyph places of an unknown format", [](TinyFont& f) { f.put16(f.at["head"] + 50, 2); }, "damaged glyph table"},
        {"more glyphs than places and metrics", [](TinyFont& f) { f.put16(f.at["maxp"] + 4, 9); }, "damaged metrics"},
        {"contours past the glyph", [](TinyFont& f) { f.put16(f.glyph[1], 200); }, "damaged glyph table"},
        {"points past the glyph", [](TinyFont& f) { f.put16(f.glyph[1] + 10, 40); }, "damaged glyph table"},
        {"last contour starting off the curve", [](TinyFont& f) { f.bytes[f.glyph[2] + 18] = 0x12; }, "damaged glyph table"},
        {"box turned inside out", [](TinyFont& f) { f.put16(f.glyph[1] + 6, 50); }, "damaged glyph table"},
        {"composite of itself", [](TinyFont& f) { f.put16(f.glyph[3] + 12, 3); }, "damaged glyph table"},
        {"part past the glyphs", [](TinyFont& f) { f.put16(f.glyph[3] + 12, 9); }, "damaged glyph table"},
        {"more parts past the glyph", [](TinyFont& f) { f.put16(f.glyph[3] + 20, 0x2A); }, "damaged glyph table"},
        {"part placed by matching points", [](TinyFont& f) { f.put16(f.glyph[3] + 10, 0x21); }, "damaged glyph table"},
        {"glyph 32 heights wide", [](TinyFont& f) { f.put16(f.glyph[1] + 6, 32000); }, "glyphs too large"},
        {"font one unit high", [](TinyFont& f) { f.put16(f.at["hhea"] + 4, 1), f.put16(f.at["hhea"] + 6, 0); }, "glyphs too large"},
        {"font of no height", [](TinyFont& f) { f.put16(f.at["hhea"] + 4, 0), f.put16(f.at["hhea"] + 6, 0); }, "damaged metrics"},
        {"no metrics", [](TinyFont& f) { f.put16(f.at["hhea"] + 34, 0); }, "damaged metrics"},
        {"map records past the map", [](TinyFont& f) { f.put16(f.at["cmap"] + 2, 60); }, "damaged character map"},
        {"subtable past the map", [](TinyFont& f) { f.put32(f.at["cmap"] + 8, 4000); }, "damaged character map"},
        {"search range not the segments'", [](TinyFont& f) { f.put16(f.at["cmap"] + 20, 8); }, "damaged character map"},
        {"glyph array place past the map", [](TinyFont& f) { f.put16(f.at["cmap"] + 48, 0x400); }, "damaged character map"},
        {"delta past the glyphs", [](TinyFont& f) { f.put16(f.at["cmap"] + 40, 0x40); }, "damaged character map"},
        {"map of format 2", [](TinyFont& f) { f.put16(f.at["cmap"] + 12, 2); }, "unknown character map"},
        {"CFF outlines", [](TinyFont& f) { f.bytes.replace(28, 4, "CFF "); }, "CFF outlines"},
    };
    for (const Case& c : cases) {
        TinyFont font;
        c.damage(font);
        EXPECT_EQ(damageOf(font.bytes), c.damage_said) << c.name;
    }
}

// Whatever fonts/ holds, the UI builds its passes: an unusable or missing text font gives the
// built-in font, with the icon font merged into it when that is whole; an unusable icon font
// labels without pictograms; each said in one console line.
TEST(FontFile, UnusableFontFilesGiveTheBuiltInFontAndNoPictograms) {
    const bool dejaVu = std::filesystem::exists(kDejaVu);
    const std::string whole = dejaVu ? slurpFile(kDejaVu) : std::string();
    const std::string icons = varko_test::TinyFont().bytes;
    // A text font that is not there gives way to the system's when the host has one.
    const std::string missing = dejaVu ? ""
                                       : "[main] font %/fonts/DejaVuSans.ttf not found — falling back to the default "
                                         "ImGui font.\n";
    struct Case {
        bool needsDejaVu;
        std::string text, icons;
        bool hasText;
        std::string said;
    };
    const Case cases[] = {
        {true, whole, whole.substr(0, 200000), true,
         "[main] icon font %/fonts/fa-solid-900.ttf unusable (cut short) — no pictograms.\n"},
        {false, "", noise(3000), true,
         "[main] font %/fonts/DejaVuSans.ttf unusable (empty) — falling back to the default ImGui font.\n"
         "[main] icon font %/fonts/fa-solid-900.ttf unusable (not a TrueType font) — no pictograms.\n"},
        {true, whole.substr(0, 5000), "", true,
         "[main] font %/fonts/DejaVuSans.ttf unusable (cut short) — falling back to the default ImGui font.\n"
         "[main] icon font %/fonts/fa-solid-900.ttf unusable (empty) — no pictograms.\n"},
        {false, noise(3000), icons, true,
         "[main] font %/fonts/DejaVuSans.ttf unusable (not a TrueType font) — falling back to the default ImGui font.\n"},
        {false, "", icons, false, missing},
    };
    for (const Case& c : cases) {
        if (c.needsDejaVu && !dejaVu) {
            std::printf("[ SKIPPED  ] a case of a whole text font: fonts-dejavu-core is not installed\n");
            continue;
        }
        const varko_test::NoFontsHere tree;
        std::filesystem::create_directories(tree.programDir + "/fonts");
        if (c.hasText) std::ofstream(tree.programDir + "/fonts/DejaVuSans.ttf", std::ios::binary) << c.text;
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
        bool pictogram = false;
        const std::string shown = drawnText([&pictogram] {
            ImGui::TextUnformatted("\xEF\x83\x87 Floppies");
            const ImFontGlyph* icon = ImGui::GetFontBaked()->FindGlyphNoFallback(0xF0C7);
            pictogram = icon && icon->Visible;
        });
        EXPECT_NE(shown.find("Floppies"), std::string::npos);
        EXPECT_GT(ImGui::CalcTextSize("Floppies").x, 0.0f);
        // The tiny icon font's one pictogram, the square, is drawn wherever that font is merged.
        EXPECT_EQ(pictogram, c.icons == icons);
        ImGui::DestroyContext();
    }
}
