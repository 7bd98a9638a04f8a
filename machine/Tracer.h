#pragma once
// An optional per-instruction trace file for the debugger.
#include <cstdio>
#include <string>

#include "machine/Types.h"

class Cpu68k;

class Tracer {
public:
    Cpu68k* cpu = nullptr;
    std::FILE* file = nullptr;
    bool ownsFile = false;
    bool showRegs = false;
    bool showIrq = false;
    u64 count = 0;

    // Not built yet: nothing is traced.
    void onInstruction(u32) {}
    void onInterrupt(int, int) {}
};
