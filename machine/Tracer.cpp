// The instruction tracer: one line per executed instruction, optionally with the registers.
#include "machine/Tracer.h"

#include <cstdlib>

#include "machine/Cpu68k.h"
#include "base/Switches.h"

namespace {
bool traceCycles() {
    static const bool on = [] {
        const char* v = switches().text(Sw::TraceCyc);
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}
}  // namespace

bool Tracer::open(const std::string& path) {
    if (file && ownsFile) std::fclose(file);
    file = nullptr;
    ownsFile = false;
    count = 0;
    if (path.empty() || path == "-") {
        file = stdout;
        return true;
    }
    file = std::fopen(path.c_str(), "w");
    ownsFile = file != nullptr;
    return ownsFile;
}

bool Tracer::close() {
    bool ok = true;
    if (file) {
        ok = !std::ferror(file);
        if (ownsFile) ok = std::fclose(file) == 0 && ok;
        else std::fflush(file);
    }
    file = nullptr;
    ownsFile = false;
    return ok;
}

void Tracer::onInstruction(u32 pc) {
    if (!file) return;
    ++count;
    if (!cpu) {
        std::fprintf(file, "%08X: <cpu absent>\n", pc);
        return;
    }
    if (traceCycles()) std::fprintf(file, "cyc=%lld ", (long long)cpu->busClockNow());
    char text[Cpu68k::kDasmBufferSize];
    static_assert(sizeof text >= ruzar::kDasmLineMax);
    cpu->disassemble(text, pc);
    if (!showRegs) {
        std::fprintf(file, "%08X: %s\n", pc, text);
        return;
    }
    u32 r[16];
    // Data and address registers in one pass each: a single loop over 16 made g++'s link-time
    // optimiser warn of the data registers' ninth element on a branch it never takes.
    for (int n = 0; n < 8; ++n) r[n] = cpu->reg(n), r[n + 8] = cpu->reg(n + 8);
    std::fprintf(file,
                 "%08X: %-38s D0=%08X D1=%08X D2=%08X D3=%08X D4=%08X D5=%08X D6=%08X D7=%08X A0=%08X A1=%08X "
                 "A2=%08X A3=%08X A4=%08X A5=%08X A6=%08X A7=%08X SR=%04X\n",
                 pc, text, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13],
                 r[14], r[15], cpu->sr());
}

void Tracer::onInterrupt(int level, int vector) {
    if (file && showIrq) std::fprintf(file, ">>> IRQ niveau %d, vecteur $%02X\n", level, vector & 0xFF);
}
