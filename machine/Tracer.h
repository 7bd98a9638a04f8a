#pragma once
// An optional per-instruction trace file for the debugger; the machine never attaches one itself.
#include <cstdio>
#include <string>

#include "base/Types.h"

class Cpu68k;

class Tracer {
public:
    Cpu68k* cpu = nullptr;
    std::FILE* file = nullptr;
    bool ownsFile = false;   // opened here, so closed here
    bool showRegs = false;   // register dump on each line
    bool showIrq = false;    // interrupt lines
    u64 count = 0;           // instructions traced since open

    Tracer() = default;
    ~Tracer() { close(); }
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // An empty path or "-" traces to standard output.
    bool open(const std::string& path);
    bool close();
    void setShowRegs(bool on) { showRegs = on; }
    void setShowIrq(bool on) { showIrq = on; }
    void onInstruction(u32 pc);
    void onInterrupt(int level, int vector);
};
