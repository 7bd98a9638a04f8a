// The machine restart onto the live settings, and the clock chip's date carried from one run of
// the program to the next through the settings.
#include <cstdio>
#include <ctime>

#include "app/App.h"
#include "app/SettingsApply.h"

MachineType modelFor(const std::string& name) {
    if (name == "st") return MachineType::St;
    if (name == "megast") return MachineType::MegaSt;
    if (name == "ste") return MachineType::Ste;
    if (name == "megaste") return MachineType::MegaSte;
    // Another name, or none, gives the model of a file without the key: the settings' default.
    if (!name.empty())
        std::fprintf(stderr, "[config] unknown machine \"%s\" → st (valid: st, megast, ste, megaste)\n", name.c_str());
    return MachineType::St;
}

const char* modelName(MachineType t) {
    switch (t) {
    case MachineType::St: return "st";
    case MachineType::MegaSt: return "megast";
    case MachineType::Ste: return "ste";
    default: return "megaste";
    }
}

u64 ramFor(const std::string& mem) {
    if (mem == "256k") return 262144;
    if (mem == "512k") return 524288;
    if (mem == "1m") return 1048576;
    if (mem == "2m") return 2097152;
    if (mem == "4m") return 4194304;
    if (!mem.empty())
        std::fprintf(stderr, "[config] unknown mem \"%s\" → 512k (valid: 256k, 512k, 1m, 2m, 4m)\n", mem.c_str());
    return 524288;
}

// The same Machine object stays: its chips and every hook installed on them survive the restart.
void App::applyConfig() {
    Machine& m = *machine;
    const auto& c = config;
    const std::string rom = resolveData(c.rom, programDir);
    const MachineType model = Machine::adjustMachineForTos(modelFor(c.machine), rom);
    const CpuCore core = Cpu68k::parseCore(c.cpu);
    m.restartAs(model, ramFor(c.mem), core);
    mountMedia(*this, rom);
    applyStep(*this, Step::BoardSwitches);
    coldReset(*this);
    std::fprintf(stderr, "[main] live reconfigure: core %s | machine %s | RAM %s\n", Cpu68k::coreName(m.cpu.coreKind()),
                 modelName(model), c.mem.c_str());
}

bool keepTosInUse(App& a, bool restarting) {
    auto& c = a.config;
    if (a.romInUse.empty() || c.rom == a.romInUse || fileExists(resolveData(c.rom, a.programDir))) return false;
    const std::string text = "TOS not found: " + c.rom + " \xE2\x80\x94 keeping " + a.romInUse;
    std::fprintf(stderr, "[main] %s\n", text.c_str());
    showFailure(a, restarting ? machineRestarted(text) : text, 150);
    c.rom = a.romInUse;
    return true;
}

void loadRtcFromConfig(Machine& m, const varko::appconfig::Config& c) {
    if (c.rtc.empty()) return;
    Rtc::DateTime t;
    if (!varko::appconfig::parseRtcConfig(c.rtc, t)) return;
    m.rtc.setDateTime(t);
    const int64_t now = int64_t(std::time(nullptr));
    if (c.rtcSaved > 0 && c.rtcSaved < now) m.rtc.advanceSeconds(now - c.rtcSaved);
}

void snapshotRtc(Machine& m, varko::appconfig::Config& c) {
    const Rtc::DateTime t = m.rtc.getDateTime();
    char buf[80];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d,%d", t.seconds, t.minutes, t.hours, t.weekday, t.day, t.month,
                  t.year);
    c.rtc = buf;
    c.rtcSaved = int64_t(std::time(nullptr));
}
