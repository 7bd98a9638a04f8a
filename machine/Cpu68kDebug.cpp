// Debugger access: the breakpoint and watchpoint lists, the user stack pointer and disassembly.
#include "machine/Cpu68k.h"
#include "machine/VarkoRuzar.h"

namespace {
// Gives a debugger its view of the core: it edits the core's own breakpoint and watchpoint lists,
// reads or sets the user stack pointer, and disassembles. No second copy of the lists is kept
// here. Addresses are cut to 24 bits on the way in and out, so $FF001234 and $001234 name the same
// guard.
constexpr u32 k24 = 0xFFFFFF;

void clearGuards(ruzar::Guards& list) {
    while (list.elements() > 0) list.remove(list.elements() - 1);
}

// An index outside the list, or an entry without an address, gives false and leaves addr
// untouched.
bool guardByIndex(const ruzar::Guards& list, int i, u32& addr) {
    if (i < 0 || i >= list.elements()) return false;
    const auto a = list.guardAddr(i);
    if (!a) return false;
    addr = *a & k24;
    return true;
}
}  // namespace

void Cpu68k::clearAllBreakpoints() { clearGuards(state_->core->debugger.breakpoints); }
bool Cpu68k::hasBreakpoint(u32 addr) const { return state_->core->debugger.breakpoints.guardAt(addr & k24); }
int Cpu68k::breakpointCount() const { return int(state_->core->debugger.breakpoints.elements()); }
bool Cpu68k::breakpointByIndex(int i, u32& addr) const {
    return guardByIndex(state_->core->debugger.breakpoints, i, addr);
}

void Cpu68k::setWatchpoint(u32 addr) { state_->core->debugger.watchpoints.setAt(addr & k24, 0); }
void Cpu68k::clearWatchpoint(u32 addr) { state_->core->debugger.watchpoints.removeAt(addr & k24); }
void Cpu68k::clearAllWatchpoints() { clearGuards(state_->core->debugger.watchpoints); }
bool Cpu68k::hasWatchpoint(u32 addr) const { return state_->core->debugger.watchpoints.guardAt(addr & k24); }
int Cpu68k::watchpointCount() const { return int(state_->core->debugger.watchpoints.elements()); }
bool Cpu68k::watchpointByIndex(int i, u32& addr) const {
    return guardByIndex(state_->core->debugger.watchpoints, i, addr);
}

u32 Cpu68k::usp() const {
    const ruzar::Registers& r = state_->core->reg;
    // In supervisor mode A7 holds the supervisor stack, so the user pointer sits in usp; in user
    // mode A7 is the live one. setUsp makes the same choice.
    return r.sr.s ? r.usp : r.a[7];
}

void Cpu68k::setUsp(u32 value) {
    ruzar::Registers& r = state_->core->reg;
    (r.sr.s ? r.usp : r.a[7]) = value;
}

int Cpu68k::disassemble(char* buffer, u32 addr) const {
    return state_->core->disassemble(buffer, addr & k24);
}
