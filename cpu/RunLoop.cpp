// Reset and the execute loop: the slow path of a step (halt, trace, interrupts, STOP, loop mode,
// the debugger's checks) and the runs of a number of cycles.
#include "cpu/Ruzar.h"

#include <stdexcept>

namespace ruzar {

namespace {

// Runs one step of the loop and hands the core's own faults to the exception processing;
// every other exception leaves execute() as it was thrown. Returns false after a fault.
template <typename Fn> bool guarded(Ruzar& cpu, Fn fn) {
    try {
        fn();
        return true;
    } catch (const AddressError& e) {
        cpu.processException(e);
    } catch (const BusError& e) {
        cpu.processException(e);
    } catch (const DoubleFault& e) {
        cpu.processException(e);
    }
    return false;
}

} // namespace

void Ruzar::reset() {
    findHooks();
    switch (coreOf(cpuModel)) {
        case C68000: reset<C68000>(); break;
        case C68010: reset<C68010>(); break;
        case C68020: reset<C68020>(); break;
    }
}

// The 68000 and 68010 take 40 cycles; the 68020 charges nothing here, and only the 68EC020 cuts
// the first fetch to 24 bits.
template <Core C> void Ruzar::reset() {
    reg = Registers{};
    reg.sr.s = 1;
    reg.sr.mask = 7;
    iplPin = 0;
    addrSpace = PROG;
    fcSource = 0;
    flags = CPU_CHECK_IRQ;

    auto delay = [&](int cycles) {
        if constexpr (C != C68020) doSync(cycles);
        else (void)cycles;
    };
    delay(16);
    // Whatever the vector and first-opcode reads throw (the host's bus error or another
    // failure), the CPU halts: no exception leaves the reset.
    try {
        delay(2);
        reg.a[7] = read16OnReset(0);
        delay(4);
        reg.a[7] = reg.a[7] << 16 | (read16OnReset(2) & 0xFFFE);
        reg.isp = reg.a[7];
        delay(4);
        reg.pc = read16OnReset(4);
        delay(4);
        reg.pc = reg.pc << 16 | (read16OnReset(6) & 0xFFFE);
        delay(4);
        const bool cut = C != C68020 || cpuModel == M68EC020;
        irc = read16OnReset(cut ? reg.pc & 0xFFFFFF : reg.pc);
        delay(2);
        ird = irc;
        reg.pc0 = reg.pc;
        irc = u16(read<C, PROG, 2, 0>(reg.pc + 2));
        ircCopy = irc;
    } catch (const std::exception&) {
        halt();
    }
    debugger.reset();
    cpuDidReset();
}

template void Ruzar::reset<C68000>();
template void Ruzar::reset<C68010>();
template void Ruzar::reset<C68020>();

//
// Execute loop
//

void Ruzar::executeSlow() {
    if (flags & (CPU_HALTED | CPU_TRACE | CPU_TRACE_PENDING)) {
        if (flags & CPU_HALTED) {
            doSync(2);
            return;
        }
        if (flags & CPU_TRACE_PENDING) {
            flags &= ~CPU_LOOPING;
            guarded(*this, [this] { execException(M68kException::Trace); });
            goto debuggerCheck;
        }
        if ((flags & (CPU_TRACE | CPU_STOPPED)) == CPU_TRACE) flags |= CPU_TRACE_PENDING;
    }

    if (flags & CPU_CHECK_IRQ) {
        if (reg.ipl > reg.sr.mask || reg.ipl == 7) {
            flags &= ~CPU_LOOPING;
            if (guarded(*this, [this] { execInterrupt(reg.ipl); })) goto debuggerCheck;
        } else if (reg.ipl == iplPin) {
            flags &= ~CPU_CHECK_IRQ;
        }
    }

    // A level latched during the last instruction counts from the next step on.
    if (latchedIpl >= 0) {
        reg.ipl = u8(latchedIpl);
        latchedIpl = -1;
        flags |= CPU_CHECK_IRQ;
    }

    if (flags & CPU_STOPPED) {
        if (reg.sr.s) {
            pollIpl();
            if (reg.ipl > reg.sr.mask || reg.ipl == 7) flags |= CPU_CHECK_IRQ;
            doSync(2);
        } else {
            // STOP loaded an SR without S: the stop ends in a privilege violation.
            doSync(4);
            flags &= ~CPU_STOPPED;
            reg.pc -= 2;
            guarded(*this, [this] { execException(M68kException::PrivilegeViolation); });
        }
        return;
    }

    if (flags & CPU_LOG) debugger.logInstruction();

    reg.pc += 2;
    // An opcode without a loop twin ends loop mode, and so does a fault: the exception
    // handler's first opcode is no loop instruction.
    {
        ExecFn fn = execTable[ird];
        if (flags & CPU_LOOPING) {
            if (loopTable[ird]) fn = loopTable[ird];
            else flags &= ~CPU_LOOPING;
        }
        if (!guarded(*this, [this, fn] { fn(*this, ird); })) flags &= ~CPU_LOOPING;
    }

debuggerCheck:
    if ((flags & CPU_CHECK_BP) && !(flags & CPU_TRACE_PENDING)) {
        if (debugger.softstopMatches(reg.pc0)) didReachSoftstop(reg.pc0);
        if (debugger.breakpointMatches(reg.pc0)) didReachBreakpoint(reg.pc0);
    }
}

void Ruzar::execute(i64 cycles) {
    findHooks();
    i64 end = clock + cycles;
    while (clock < end) execute();
}

void Ruzar::executeUntil(i64 cycle) {
    findHooks();
    while (clock < cycle) execute();
}

void Ruzar::checkWatchpoint(u32 addr, int size) {
    if (debugger.watchpointMatches(addr, size)) didReachWatchpoint(addr);
}

} // namespace ruzar
