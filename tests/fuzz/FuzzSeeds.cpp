// Writes small valid inputs for every fuzz target, each made by the project's own writers:
// <folder>/<target>/<name>.
#include <filesystem>
#include <sstream>

#include "app/App.h"
#include "app/DockLayout.h"
#include "config/AppConfig.h"
#include "config/HostFile.h"
#include "storage/Fdc.h"
#include "storage/image/Msa.h"
#include "storage/image/StxImage.h"
#include "tests/HeadlessImGui.h"
#include "tests/app/TinyFont.h"
#include "tests/DockedShell.h"
#include "tests/storage/StxBuilder.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using namespace varko::appconfig;

namespace {
fs::path g_root;

void put(const char* target, const char* name, const std::vector<u8>& bytes) {
    fs::create_directories(g_root / target);
    std::FILE* f = std::fopen((g_root / target / name).c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
void putText(const char* target, const char* name, const std::string& text) {
    put(target, name, std::vector<u8>(text.begin(), text.end()));
}

// A sector image with a boot sector that states its geometry.
std::vector<u8> sectorImage(int tracks, int spt, int sides) {
    std::vector<u8> img(size_t(tracks) * spt * sides * 512);
    for (size_t i = 0; i < img.size(); ++i) img[i] = u8(i * 7 + i / 512);
    const int total = tracks * spt * sides;
    img[11] = 0, img[12] = 2;
    img[19] = u8(total), img[20] = u8(total >> 8);
    img[24] = u8(spt), img[25] = 0, img[26] = u8(sides), img[27] = 0;
    return img;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    g_root = argv[1];

    // One seed per model, its first byte the model the fuzz target loads it on.
    const char* kModels[] = {"st", "megast", "ste", "megaste"};
    for (int type = 0; type < 4; ++type) {
        std::vector<u8> seed = fuzz::SnapshotSession(MachineType(type)).seed();
        seed.insert(seed.begin(), u8(type));
        put("snapshot", kModels[type], seed);
    }

    const std::vector<u8> raw = sectorImage(10, 9, 2);
    put("floppy", "raw.st", raw);
    // Raw files that end inside a sector, and one under a sector: the sectors they lack.
    put("floppy", "cut.st", std::vector<u8>(raw.begin(), raw.end() - 280));
    put("floppy", "short.st", std::vector<u8>(raw.begin(), raw.begin() + 300));
    // Files no floppy fills, mounted read-only: a ROM-sized one, and MSA magic with no valid header.
    std::vector<u8> rom(196608, 0);
    rom[0] = 0x60, rom[1] = 0x2E;
    put("floppy", "rom.img", rom);
    std::vector<u8> headerless = raw;
    headerless[0] = 0x0E, headerless[1] = 0x0F, headerless[2] = headerless[3] = 0;
    put("floppy", "headerless.msa", headerless);
    std::vector<u8> msa;
    if (!encodeMsa(raw, 9, 2, msa)) return 1;
    put("floppy", "disk.msa", msa);
    put("msa", "disk.msa", msa);
    std::vector<u8> packed(sectorImage(2, 9, 1).size(), 0xE5);
    std::vector<u8> msaPacked;
    if (!encodeMsa(packed, 9, 1, msaPacked, 3)) return 1;
    put("msa", "packed.msa", msaPacked);
    std::vector<u8> dim(32, 0);
    dim[0] = 'B', dim[1] = 'B', dim[6] = 1, dim[8] = 9, dim[12] = 9;
    dim.insert(dim.end(), raw.begin(), raw.end());
    put("floppy", "disk.dim", dim);

    // STX: plain tracks; a track with descriptors, a fuzzy sector, a timing table and a track
    // image; and the side file that a sector write and a track write leave.
    put("stx", "plain.stx", stxbuild::plainDisk(2));
    std::vector<u8> table(64, 0x7F);
    for (size_t i = 0; i < table.size(); i += 2) table[i] = 0;
    stxbuild::Sector timed{.bitPosition = 700, .sector = 1, .flags = 0x01, .data = std::vector<u8>(512, 0x11), .timing = table};
    stxbuild::Sector fuzzy{.bitPosition = 6000, .sector = 2, .flags = 0x80, .data = std::vector<u8>(512, 0x22),
                           .fuzzy = std::vector<u8>(512, 0xF0)};
    stxbuild::Sector missing{.bitPosition = 12000, .sector = 3, .flags = 0x10};
    put("stx", "protected.stx",
        stxbuild::file({stxbuild::descriptorTrack(0, {timed, fuzzy, missing}, 6268, std::vector<u8>(300, 0x4E))}));
    StxImage written;
    if (!written.parse(stxbuild::plainDisk(1))) return 1;
    written.saveSectors.push_back({0, 0, 608, 0, 0, 1, 2, 0xCA6F, true, std::vector<u8>(512, 0x33)});
    written.tracks[1].saveTrackIndex = 0;
    written.saveTracks.push_back({0, 1, std::vector<u8>(700, 0x4E)});
    put("stx", "side.wd1772", written.buildWd1772());

    Config c;
    c.machine = "megaste";
    c.midiOut = {{"Synth", 0x0005, "u1"}};
    c.midiIn = {{"Keys", 3, ""}};
    c.kioskRomDirs = {"/roms/a", "roms/b"};
    std::ostringstream cfg;
    writeConfigKeys(cfg, c, true);
    putText("settings", "varko.cfg", cfg.str());
    std::ostringstream profile;
    writeConfigKeys(profile, Config{}, false);
    putText("settings", "profile.cfg", profile.str());

    putText("symbols", "list.sym", "# a text list\n00FC0030 start\n0x00012340 main\n;comment\nFA0000 cart\n");
    // A TOS program: 28-byte header, 4 bytes of text, one 14-byte symbol record and a long name.
    std::vector<u8> prg = {0x60, 0x1A, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0x4E, 0x75, 0x4E, 0x71};
    const char rec1[] = "mainprog";
    prg.insert(prg.end(), rec1, rec1 + 8);
    prg.insert(prg.end(), {0x02, 0x48, 0, 0, 0, 2});
    const char rec2[] = "_with_a_long_n";
    prg.insert(prg.end(), rec2, rec2 + 14);
    put("symbols", "program.prg", prg);

    const char run[] = "--run-frames\0" "150\0" "--shot\0" "out.ppm\0" "rom.img\0" "disk.st";
    putText("cmdline", "run", std::string(run, sizeof run - 1));
    const char scripted[] = "--scancode-at\0" "10\0" "39,b9\0" "--mouse-at\0" "5\0" "LR12.\0" "--crt-preset\0" "arcade";
    putText("cmdline", "scripted", std::string(scripted, sizeof scripted - 1));

    putText("gemdos", "nested", "C:\\SUB\\..\\INSIDE\\FILE.TXT");
    putText("gemdos", "wildcard", "\x08SUB\\*.T?T");
    putText("gemdos", "escape", "..\\OUT\\..\\..\\DANGLE");
    // Long host names shown as 8.3 names with ~N, and a FIFO the drive must never open.
    putText("gemdos", "shortened", "C:\\LONGFI~2.TXT");
    putText("gemdos", "extension", "C:\\DATA.JPE");
    putText("gemdos", "fifo", "C:\\FIFO");
    // Calls: an editor's save (rename away, create again), a delete and create over a ~N name,
    // writes at the read-only file, names GEMDOS never makes, a move to another drive, a search
    // and a snapshot of the names.
    auto gemCall = [&](const char* name, u8 kind, const std::string& names) {
        putText("gemdos", name, std::string("\xFF") + char(kind) + names);
    };
    auto two = [](const char* a, const char* b) { return std::string(a) + '\0' + b; };
    gemCall("call-rename-away", 3, two("C:\\LONGFILE.TXT", "C:\\LONGFILE.BAK"));
    gemCall("call-create-again", 0, "C:\\LONGFILE.TXT");
    gemCall("call-delete-tilde", 2, "LONGFI~1.TXT");
    gemCall("call-create-locked", 0, "LOCKED.TXT");
    gemCall("call-open-locked", 1 | 2 << 3, "C:\\LOCKED.TXT");
    gemCall("call-delete-locked", 2, "LOCKED.TXT");
    gemCall("call-rename-onto-locked", 3, two("DATA.JPE", "LOCKED.TXT"));
    gemCall("call-create-wildcard", 0, "A*B.TXT");
    gemCall("call-create-colon", 0, "C:\\A:B.TXT");
    gemCall("call-mkdir-control", 4, "SUB\\X\x01Y");
    gemCall("call-rename-drive", 3, two("DATA.JPE", "D:\\DATA.JPE"));
    gemCall("call-search", 6, "C:\\*.*");
    gemCall("call-snapshot", 7, "");
    // Links acted on as links, the root that is never removed, and a folder swapped for a link
    // that leads out, with calls under it.
    gemCall("call-delete-link", 2, "C:\\CURRENT.TXT");
    gemCall("call-rename-link", 3, two("INSIDE", "MOVED"));
    gemCall("call-rmdir-link", 5, "C:\\INSIDE");
    gemCall("call-rmdir-root", 5, "C:\\");
    gemCall("call-rmdir-dot", 5, ".");
    gemCall("call-swap-out", 8, two("SUB", ".swap"));
    // A drive block of a snapshot: a name table with a name given up, a current folder, an open
    // file, a forced handle and a search, laid out as the drive writes them.
    {
        std::string block;
        auto num = [&block](u64 v, int bytes) {
            for (int i = 0; i < bytes; ++i) block += char(v >> (8 * i));
        };
        auto text = [&](const std::string& t) {
            num(t.size(), 4);
            block += t;
        };
        num(1, 4), text("/tmp/drive/SUB");
        num(1, 4), text("long_file_name.txt"), text("LONG_FIL.TXT");
        num(1, 4), text("LONG_~1.TXT"), text("long_file_name2.txt");
        num(1, 1), num(0x1100, 4), num(2, 2), num(2, 4);
        for (int i = 0; i < 24; ++i) text(i == 0 ? "/tmp/drive/SUB" : "");
        for (int slot = 0; slot < 64; ++slot) {
            num(slot == 0, 1);
            if (slot == 0) text("/tmp/drive/SUB/FILE.TXT"), text("rb+"), num(0, 1), num(0x1200, 4), num(3, 8);
        }
        for (int k = 0; k < 5; ++k) num(k == 1 ? 0 : u64(-1), 4), num(0x1200, 4);
        num(256, 4), num(1, 2), num(1, 4);
        num(0, 2), num(0x1300, 4), num(0, 4), num(0x10, 1), num(2, 4), text("/tmp/drive/SUB");
        num(1, 4), text("FILE.TXT"), text("FILE.TXT");
        gemCall("call-snapshot-block", 7, block);
    }
    // Mouse modes, a clock set and read, a memory load and its execute, a status inquiry.
    put("ikbd", "commands", {0x08, 0x0B, 0x02, 0x02, 0x09, 0x01, 0x40, 0x00, 0xC8, 0x1B, 0x26, 0x12,
                             0x15, 0x10, 0x30, 0x45, 0x1C, 0x20, 0x00, 0xB0, 0x03, 0x4E, 0x75, 0x01,
                             0x22, 0x00, 0xB0, 0x87, 0x14, 0x1A, 0x80, 0x01});
    // Note on and off under running status, a SysEx cut by realtime bytes, channelized on 5.
    put("midi", "merge", {0x00, 0x90, 0x3C, 0x40, 0x3E, 0x40, 0xF8, 0x3C, 0x00, 0xB0, 0x07, 0x64, 0xE0, 0x00,
                          0x40, 0xC1, 0x11, 0xF0, 0x7E, 0x7F, 0xF8, 0x09, 0x01, 0xF7, 0xF2, 0x10, 0x20, 0xFE,
                          0x80, 0x3C, 0x00, 0xF6});
    auto text = [](const char* t) { return std::vector<u8>(t, t + std::strlen(t)); };
    put("modem", "commands", text("AT\rATE0\rATI\rATH\rATO\rATZ\rATA\rX\x08\x7F" "AT\r"));
    put("modem", "numbers", text("T host.example:2323"));
    put("modem", "v6", text("P[::1]:23"));

    // The tiny font of the font tests, and the system's lightest text font where the host has
    // it, read now (its glyph places are short ones).
    putText("font", "tiny.ttf", varko_test::TinyFont().bytes);
    for (const char* name : {"DejaVuSans-ExtraLight.ttf"}) {
        std::vector<u8> font;
        if (varko::hostfile::readWhole(std::string("/usr/share/fonts/truetype/dejavu/") + name, 64 << 20, font).result ==
            varko::hostfile::Read::Ok)
            put("font", name, font);
    }
    // The layout file a docked run of the default layout leaves, the program's section last.
    {
        HeadlessImGui ui;
        App a;
        setDockingEnabled(true);
        registerWindowSettings(a);
        for (int pass = 0; pass < 3; ++pass) varko_test::dockedShellPass(a);
        a.desktopWidth = 1280, a.desktopHeight = 860, a.dockSeeded = true;
        putText("layout", "default.ini", ImGui::SaveIniSettingsToMemory() + windowSettingsText(a));
    }
    return 0;
}
