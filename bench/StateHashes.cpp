// Checkpoints of whole runs for comparing two builds: each scenario's machine runs to frame 3,000
// and every 100 frames one line goes to standard output,
//   <scenario> <frame> <SHA-256 of the snapshot bytes> <SHA-256 of the framebuffer>
// Two builds that print the same lines ran every scenario the same way. The machines are built,
// loaded and run only through what every build has (the constructor, loadTos, reset, runFrame,
// saveState, the Shifter's framebuffer), so that scripts/lockstep can build this same file
// against an older tree. The clocks that start from the host's time are pinned; nothing else
// here depends on the host.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "tests/Sha256.h"
#include "tests/TestPaths.h"

namespace {
constexpr int kFrames = 3000;
constexpr int kEvery = 100;

struct Scenario {
    const char* name;
    MachineType type;
    u64 ram;
    const char* dir;    // VARKO_EMUTOS_DIR or VARKO_FIXTURE_DIR
    const char* image;
    bool input;         // the desktop script below is fed (the boot ROM logs the bytes it makes)
    bool mhz16;         // Mega STE at 16 MHz with the cache on, from the start
    bool vmeMfp;        // the SCU passes the MFP's interrupts on (the Mega STE's VME mask)
};

const char* const kEmuTos = VARKO_EMUTOS_DIR;
const char* const kFixtures = VARKO_FIXTURE_DIR;

const Scenario kScenarios[] = {
    {"emutos-st-1m", MachineType::St, 1024 * 1024, kEmuTos, "etos192us.img", true, false, false},
    {"emutos-megast-4m", MachineType::MegaSt, 4096 * 1024, kEmuTos, "etos192us.img", true, false, false},
    {"emutos-ste-1m", MachineType::Ste, 1024 * 1024, kEmuTos, "etos256us.img", true, false, false},
    {"emutos-megaste-4m", MachineType::MegaSte, 4096 * 1024, kEmuTos, "etos256us.img", true, false, false},
    {"emutos-megaste-4m-16mhz", MachineType::MegaSte, 4096 * 1024, kEmuTos, "etos256us.img", true, true, false},
    {"boot-st", MachineType::St, 512 * 1024, kFixtures, "boot.bin", true, false, false},
    {"boot-ste", MachineType::Ste, 1024 * 1024, kFixtures, "boot.bin", false, false, false},
    {"quiettimer-st", MachineType::St, 512 * 1024, kFixtures, "quiettimer.bin", false, false, false},
    {"quiettimer-megaste-16mhz", MachineType::MegaSte, 512 * 1024, kFixtures, "quiettimer.bin", false, true, true},
    {"hogblit-ste", MachineType::Ste, 1024 * 1024, kFixtures, "hogblit.bin", false, false, false},
    {"hogblitshort-ste", MachineType::Ste, 1024 * 1024, kFixtures, "hogblitshort.bin", false, false, false},
};

// The desktop script: from frame 1900 one mouse step a frame, as the harness's mouse scripts go
// (L R U D move 8 counts, 1 holds the left button, 2 the right, . lets go). Into the top-left
// corner, which drops the Desk menu, a step onto its first entry and a double click there, which
// opens the desktop's information box; a move and a right click over the box; keys after it:
// Return for the box's default button, then a few letters, a held Shift and a repeating cursor key.
constexpr int kMouseFrom = 1900;
constexpr const char* kMouse =
    "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLUUUUUUUUUUUUUUUUUUUUUUUUUUUUUUU"
    "RRDD...11..11......RRRRRRRRRRDDDDDDDDDD..22..RRRRRRRRLLLLUUDD";
struct Key {
    int frame;
    u8 scancode;
    bool pressed;
};
constexpr Key kKeys[] = {
    {2400, 0x1C, true}, {2403, 0x1C, false},   // Return
    {2500, 0x1E, true}, {2502, 0x1E, false},   // A
    {2506, 0x2A, true},                        // Shift held over S and the cursor key
    {2508, 0x1F, true}, {2510, 0x1F, false},   // S
    {2520, 0x48, true}, {2540, 0x48, false},   // cursor up, held long enough to repeat
    {2544, 0x2A, false},
    {2700, 0x01, true}, {2701, 0x01, false},   // Esc
};

void feed(Machine& m, int f) {
    const int at = f - kMouseFrom;
    if (at >= 0 && size_t(at) < std::char_traits<char>::length(kMouse)) {
        switch (kMouse[at]) {
        case '1': m.ikbd.mouseEvent(0, 0, true, false); break;
        case '2': m.ikbd.mouseEvent(0, 0, false, true); break;
        case 'L': m.ikbd.mouseEvent(-8, 0, false, false); break;
        case 'R': m.ikbd.mouseEvent(8, 0, false, false); break;
        case 'U': m.ikbd.mouseEvent(0, -8, false, false); break;
        case 'D': m.ikbd.mouseEvent(0, 8, false, false); break;
        default: m.ikbd.mouseEvent(0, 0, false, false); break;
        }
    }
    for (const Key& k : kKeys)
        if (k.frame == f) m.ikbd.keyEvent(k.scancode, k.pressed);
}

// The clocks that start from the host's time, at one fixed moment.
void pinHostClocks(Machine& m) {
    m.rtc.setDateTime(Rtc::DateTime{30, 15, 12, 2, 15, 12, 46});
    m.ikbd.setClock({0x26, 0x12, 0x15, 0x12, 0x15, 0x30});
    m.ultraSatan.setDateTime(UltraSatan::DateTime{2026, 12, 15, 12, 15, 30});
}

// Runs one scenario and prints its checkpoints; false when its image cannot be loaded.
bool run(const Scenario& s) {
    const std::string path = std::string(s.dir) + "/" + s.image;
    Machine m(s.ram, CpuCore::Ruzar, s.type);
    if (!m.bus.loadTos(path)) {
        std::printf("%s cannot load %s\n", s.name, s.image);
        return false;
    }
    m.cpu.reset();
    pinHostClocks(m);
    if (s.mhz16) m.bus.mste.writeControl(3);
    if (s.vmeMfp) m.bus.write8(0xFF8E0D, 0x40);
    std::vector<u8> state;
    for (int f = 1; f <= kFrames; ++f) {
        if (s.input) feed(m, f);
        m.runFrame();
        if (f % kEvery != 0) continue;
        m.saveState(state);
        const std::vector<u32>& fb = m.shifter.framebuffer_;
        std::printf("%s %d %s %s\n", s.name, f, sha256Hex(state.data(), state.size()).c_str(),
                    sha256Hex(reinterpret_cast<const u8*>(fb.data()), fb.size() * sizeof(u32)).c_str());
    }
    std::fflush(stdout);
    return true;
}
}  // namespace

int main() {
    const bool haveEmuTos = std::filesystem::exists(std::string(kEmuTos) + "/etos192us.img") &&
                            std::filesystem::exists(std::string(kEmuTos) + "/etos256us.img");
    if (!haveEmuTos) std::printf("EmuTOS is absent (%s): its scenarios are skipped\n", kEmuTos);
    bool ok = true;
    for (const Scenario& s : kScenarios) {
        if (s.dir == kEmuTos && !haveEmuTos) continue;
        ok = run(s) && ok;
    }
    return ok ? 0 : 1;
}
