// Exception entry, stack frames, the vector fetch and the dispatch of caught faults.
#include "cpu/Ruzar.h"

namespace ruzar {

// The untemplated entries take the sequence of the core the CPU model runs on.
void Ruzar::execException(M68kException exc, int nr) {
    switch (coreOf(cpuModel)) {
        case C68000: execException<C68000>(exc, nr); break;
        case C68010: execException<C68010>(exc, nr); break;
        case C68020: execException<C68020>(exc, nr); break;
    }
}

void Ruzar::processException(const std::exception& e) {
    switch (coreOf(cpuModel)) {
        case C68000: processException<C68000>(e); break;
        case C68010: processException<C68010>(e); break;
        case C68020: processException<C68020>(e); break;
    }
}

template <Core C> void Ruzar::execException(M68kException exc, int nr) {
    using E = M68kException;
    u16 sr = getSR();
    u16 vector = exc == E::TrapInstruction ? u16(32 + nr)
               : exc == E::Breakpoint      ? u16(4)
                                           : u16(exc);
    willExecute(exc, vector);
    setSupervisorMode(true);
    flags &= ~CPU_TRACE;
    reg.sr.t1 = reg.sr.t0 = 0;

    switch (exc) {
        case E::IllegalInstruction:
        case E::PrivilegeViolation:
        case E::LineA:
        case E::LineF:
            flags &= ~CPU_TRACE_PENDING;
            if constexpr (C != C68020) doSync(4);
            writeStackFrame0000<C>(sr, reg.pc - 2, vector);
            jumpToVector<C, AE_SET_IN>(vector);
            break;
        case E::ZeroDivide:
        case E::ChkInstruction:
        case E::TrapvInstruction:
            // The 68020 also stacks the address of the instruction that trapped (format 2).
            if constexpr (C == C68020) writeStackFrame0010(sr, reg.pc, reg.pc0, vector);
            else writeStackFrame0000<C>(sr, reg.pc, vector);
            jumpToVector<C, AE_SET_RW | AE_SET_DF>(vector);
            break;
        case E::Trace:
            // A trace exception also ends STOP.
            flags &= ~(CPU_TRACE_PENDING | CPU_STOPPED);
            if constexpr (C != C68020) doSync(4);
            writeStackFrame0000<C>(sr, reg.pc, vector);
            jumpToVector<C, 0>(vector);
            break;
        case E::FormatError:
            flags &= ~CPU_TRACE_PENDING;
            writeStackFrame0000<C>(sr, reg.pc - 2, vector);
            jumpToVector<C, AE_SET_IN>(vector);
            break;
        case E::TrapInstruction:
            writeStackFrame0000<C>(sr, reg.pc, vector);
            jumpToVector<C, 0>(vector);
            break;
        case E::Breakpoint:
            flags &= ~CPU_TRACE_PENDING;
            // The 68020 charges its exceptions in the instruction's one closing sync.
            if constexpr (C != C68020) doSync(2);
            (void)read<C, DATA, 2>(reg.pc);
            if constexpr (C != C68020) doSync(2);
            writeStackFrame0000<C>(sr, reg.pc - 2, vector);
            jumpToVector<C, AE_SET_IN>(vector);
            break;
        case E::BusError:
            // Taken directly (not through a caught BusError): the long bus-cycle fault frame.
            writeStackFrame1011<C>(sr, reg.pc0, vector);
            jumpToVector<C, 0>(vector);
            break;
        default:
            // Only the common entry steps.
            break;
    }
    didExecute(exc, vector);
}

template <Core C> void Ruzar::writeStackFrame0000(u16 sr, u32 pc, u16 nr) {
    // Bit 0 of each address is cleared, so an odd stack pointer raises no address error here.
    if constexpr (C == C68000) {
        reg.a[7] -= 6;
    } else {
        // The 68010 and later put the format and vector offset word below the 68000's frame.
        reg.a[7] -= 8;
        write<C, DATA, 2>((reg.a[7] + 6) & ~1u, u16(nr * 4));
    }
    write<C, DATA, 2>((reg.a[7] + 4) & ~1u, pc & 0xFFFF);
    write<C, DATA, 2>(reg.a[7] & ~1u, sr);
    write<C, DATA, 2>((reg.a[7] + 2) & ~1u, pc >> 16);
}

// The 68020's six-word frame of format 2: SR, the next PC, format and vector offset, and the
// address of the instruction that raised the exception.
void Ruzar::writeStackFrame0010(u16 sr, u32 pc, u32 instrAddr, u16 nr) {
    reg.a[7] -= 4;
    write<C68020, DATA, 4>(reg.a[7], instrAddr);
    reg.a[7] -= 2;
    write<C68020, DATA, 2>(reg.a[7], u16(0x2000 | nr * 4));
    reg.a[7] -= 4;
    write<C68020, DATA, 4>(reg.a[7], pc);
    reg.a[7] -= 2;
    write<C68020, DATA, 2>(reg.a[7], sr);
}

// Format B, 92 bytes from the top down: 84 bytes of zeros in the processor's order of long
// and word writes, the format word with the vector offset, the PC as a long, SR.
template <Core C> void Ruzar::writeStackFrame1011(u16 sr, u32 pc, u16 nr) {
    auto push = [this]<int S>(u32 v) {
        reg.a[7] -= S;
        write<C, DATA, S>(reg.a[7], v);
    };
    constexpr int kZeros[] = { 4, 4, 4, 4, 4, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4, 4, 2, 2, 4, 2, 2, 2, 2 };
    for (int size : kZeros) {
        if (size == 4) push.template operator()<4>(0);
        else push.template operator()<2>(0);
    }
    push.template operator()<2>(0xB000 | nr * 4);
    push.template operator()<4>(pc);
    push.template operator()<2>(sr);
}

template <Core C> void Ruzar::writeStackFrameAEBE(StackFrame& frame) {
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.pc & 0xFFFF);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.pc >> 16);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.sr);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.ird);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.faultAddress & 0xFFFF);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.faultAddress >> 16);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.accessWord);
}

template <Core C, u32 F> void Ruzar::jumpToVector(int nr) {
    u32 vectorAddr = u32(nr) * 4;
    // The 68010 and later find the table at the VBR.
    if constexpr (C != C68000) vectorAddr = (reg.vbr + vectorAddr) & ~1u;
    const u32 keptPc = reg.pc;
    reg.pc = read<C, DATA, 4>(vectorAddr);

    if (C != C68020 && (reg.pc & 1)) {
        if (nr == 3) throw DoubleFault();
        if constexpr (C == C68000) {
            // The odd target is reported as a program-space read, with the vector's address as PC.
            throw AddressError(makeFrame<F | AE_PROG>(reg.pc, vectorAddr));
        } else {
            // The 68010 has fetched the target's low word and keeps the vector offset in its
            // data output buffer; the frame's PC is the one before the exception, the opcode's
            // address for the exceptions that stack it.
            irc = ircCopy = u16(reg.pc);
            lastWritten = u16(nr * 4);
            const bool atOpcode = nr == 4 || nr == 8 || nr == 10 || nr == 11;
            throw AddressError(makeFrame<F | AE_PROG | AE_SET_RW | AE_SET_DF>(reg.pc, atOpcode ? keptPc - 2 : keptPc));
        }
    }

    irc = u16(read<C, PROG, 2>(reg.pc));
    if constexpr (C != C68020) doSync(2);
    ird = irc;
    reg.pc0 = reg.pc;
    irc = u16(read<C, PROG, 2, POLL>(reg.pc + 2));
    ircCopy = irc;

    if (traceInterrupts()) std::fprintf(stderr, "[JTV] nr=%d clk=%lld\n", nr, (long long)clock);
    if (debugger.catchpointMatches(u32(nr))) didReachCatchpoint(u8(nr));
    didJumpToVector(nr, reg.pc);
}

// Format 8, 58 bytes from the top down: sixteen zero words, IRC, the IRC copy, the last written
// data word and the fault address (each leaving the word above it as it was), the special status
// word, the format word with the vector offset, the PC, SR.
template <Core C> void Ruzar::writeStackFrame1000(StackFrame& frame, u16 sr, u32 pc, u16 nr) {
    for (int i = 0; i < 8; i++) {
        reg.a[7] -= 4;
        write<C, DATA, 4>(reg.a[7], 0);
    }
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], irc);
    reg.a[7] -= 4;
    write<C, DATA, 2>(reg.a[7], ircCopy);
    reg.a[7] -= 4;
    write<C, DATA, 2>(reg.a[7], lastWritten);
    reg.a[7] -= 6;
    write<C, DATA, 4>(reg.a[7], frame.faultAddress);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], frame.specialStatus);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], u16(0x8000 | nr * 4));
    reg.a[7] -= 4;
    write<C, DATA, 4>(reg.a[7], pc);
    reg.a[7] -= 2;
    write<C, DATA, 2>(reg.a[7], sr);
}

// Address and bus errors stack the same frame with the same timing; only the vector differs.
// The 68000 stacks its 14-byte frame, the 68010 format 8 with the status register as the
// exception begins; the 68020 does the same work with no cycles of its own and no odd-stack test.
template <Core C> void Ruzar::execGroupZero(M68kException exc, u16 nr, StackFrame& frame, int delay) {
    willExecute(exc, nr);
    const u16 sr = getSR();
    if constexpr (C != C68020) doSync(delay);
    setSupervisorMode(true);
    // Every exception ends the 68010's loop mode.
    flags &= ~(CPU_TRACE | CPU_TRACE_PENDING | CPU_LOOPING);
    reg.sr.t1 = reg.sr.t0 = 0;
    if constexpr (C != C68020) {
        doSync(8);
        if (reg.a[7] & 1) throw DoubleFault();
    }
    if constexpr (C == C68000) writeStackFrameAEBE<C>(frame);
    else writeStackFrame1000<C>(frame, sr, frame.pc, nr);
    if constexpr (C != C68020) doSync(2);
    jumpToVector<C, 0>(nr);
    didExecute(exc, nr);
}

template <Core C> void Ruzar::execAddressError(StackFrame frame, int delay) {
    execGroupZero<C>(M68kException::AddressError, 3, frame, delay);
}

template <Core C> void Ruzar::execBusError(StackFrame frame, int delay) {
    execGroupZero<C>(M68kException::BusError, 2, frame, delay);
}

template <Core C> void Ruzar::processException(const std::exception& e) {
    // Only the core's own three faults are handled here; anything else goes on to the host as
    // a plain exception (the execute loop lets those pass untouched before they get here).
    const auto* ae = dynamic_cast<const AddressError*>(&e);
    const auto* be = dynamic_cast<const BusError*>(&e);
    if (!ae && !be && !dynamic_cast<const DoubleFault*>(&e)) throw std::exception();
    try {
        if (ae) execAddressError<C>(ae->stackFrame, 0);
        else if (be) execBusError<C>(be->stackFrame, 0);
        else halt();
    } catch (const AddressError&) {
        halt();
    } catch (const BusError&) {
        halt();
    } catch (const DoubleFault&) {
        halt();
    }
}

template void Ruzar::execException<C68000>(M68kException, int);
template void Ruzar::processException<C68000>(const std::exception&);
template void Ruzar::processException<C68010>(const std::exception&);
template void Ruzar::processException<C68020>(const std::exception&);
template void Ruzar::execAddressError<C68000>(StackFrame, int);
template void Ruzar::execBusError<C68000>(StackFrame, int);
template void Ruzar::writeStackFrame0000<C68000>(u16, u32, u16);
template void Ruzar::writeStackFrameAEBE<C68000>(StackFrame&);
template void Ruzar::writeStackFrame1011<C68000>(u16, u32, u16);
template void Ruzar::jumpToVector<C68000, 0>(int);
template void Ruzar::jumpToVector<C68000, AE_SET_IN>(int);
template void Ruzar::jumpToVector<C68000, AE_SET_RW | AE_SET_DF>(int);
// What the 68010 and 68020 handlers take exceptions through.
#define EXCEPTIONS_NEWER_CORE(C)                                      \
    template void Ruzar::execException<C>(M68kException, int);        \
    template void Ruzar::writeStackFrame0000<C>(u16, u32, u16);       \
    template void Ruzar::jumpToVector<C, 0>(int);                     \
    template void Ruzar::jumpToVector<C, AE_SET_IN>(int);             \
    template void Ruzar::jumpToVector<C, AE_SET_RW | AE_SET_DF>(int);
EXCEPTIONS_NEWER_CORE(C68010)
EXCEPTIONS_NEWER_CORE(C68020)

} // namespace ruzar
