// MOVE to Dn, (An), (An)+ and -(An): the source fetch, then each destination's own order of
// flags, write and prefetch.
#include "cpu/dasm/DasmData.h"
#include "cpu/exec/MoveCommon.h"

namespace ruzar {

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove0(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = moveSource<C, M, S>(opcode);
    moveFlags<S>(v);
    writeD<S>((opcode >> 9) & 7, v);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(2 + sourceCycles020<M, S>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove2(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = moveSource<C, M, S>(opcode);
    u32 ea = reg.a[(opcode >> 9) & 7];
    if constexpr (C != C68000 && !isMemorySource(M)) {
        // The 68010 and 68020 sample the interrupt level before the write and keep the old
        // flags until it is done.
        pollIpl();
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC>(ea, v);
        moveFlags<S>(v);
        moveEnd<C, I, 0>();
    } else if constexpr (S == 4 && !isMemorySource(M)) {
        // A long from a register or an immediate keeps the old flags until the write is done.
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC | POLL>(ea, v);
        moveFlags<S>(v);
        prefetch<C, 0>();
    } else {
        moveFlagsFirst<S>(v);
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC>(ea, v);
        moveFlags<S>(v);
        moveEnd<C, I, POLL>();
    }
    if constexpr (isLoopInstr(I) && S == 4 && isMemorySource(M)) loopExitDelay = 0;
    if constexpr (C == C68020) closingSync(4 + sourceCycles020<M, S>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove3(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = moveSource<C, M, S>(opcode);
    const int n = (opcode >> 9) & 7;
    if constexpr (C != C68000 && !isMemorySource(M)) {
        pollIpl();
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC>(reg.a[n], v);
        reg.a[n] += detail::anStep(S, n);
        moveFlags<S>(v);
        moveEnd<C, I, 0>();
    } else if constexpr (C != C68000) {
        // The final N and Z wait for the prefetch.
        moveFlagsFirst<S>(v);
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC | POLL>(reg.a[n], v);
        reg.a[n] += detail::anStep(S, n);
        moveEnd<C, I, 0>();
        moveFlags<S>(v);
    } else {
        if constexpr (S != 4 || isMemorySource(M)) moveFlagsFirst<S>(v);
        lastWritten = moveFirstWord<S>(v);
        write<C, DATA, S, AE_INC_PC | POLL>(reg.a[n], v);
        moveFlags<S>(v);
        reg.a[n] += detail::anStep(S, n);
        prefetch<C, 0>();
    }
    if constexpr (isLoopInstr(I) && S == 4 && isMemorySource(M)) loopExitDelay = 0;
    if constexpr (C == C68020) closingSync(4 + sourceCycles020<M, S>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove4(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    // A misaligned word write reports I/N from the mode and the carry the instruction met.
    const bool userAndNoCarry = !reg.sr.s && !reg.sr.c;
    u32 v = moveSource<C, M, S>(opcode);
    const int n = (opcode >> 9) & 7;
    moveFlags<S>(v);
    // The prefetch runs before the write, so a fault already sees the next opcode in IRD. A
    // loop twin turns the queue round there and keeps the prefetch's first 2 cycles.
    if constexpr (isLoopInstr(I)) {
        loopEnd();
        doSync(2);
        if constexpr (S == 4) loopExitDelay = 0;
    } else {
        prefetch<C, POLL>();
    }
    lastWritten = S == 4 ? u16(v) : moveFirstWord<S>(v);
    if constexpr (S == 1 || C == C68020) {
        const u32 step = detail::anStep(S, n);
        write<C, DATA, S, REVERSE>(reg.a[n] - step, v);
        reg.a[n] -= step;
    } else if constexpr (S == 2) {
        if (reg.a[n] & 1) {
            reg.a[n] -= 2;
            doSync(2);
            if (userAndNoCarry)
                throw AddressError(makeFrame<AE_WRITE | AE_DATA | AE_SET_IN>(reg.a[n], reg.pc + 2));
            throw AddressError(makeFrame<AE_WRITE | AE_DATA>(reg.a[n], reg.pc + 2));
        }
        write<C, DATA, 2, REVERSE>(reg.a[n] - 2, v);
        reg.a[n] -= 2;
    } else {
        if (reg.a[n] & 1) {
            // The fault is found before any bus cycle and reports the MOVE's own opcode.
            setFC(DATA);
            const u8 fc = readFC();
            StackFrame f;
            f.accessWord = u16((opcode & 0xFFE0) | fc);
            f.faultAddress = reg.a[n] - 2;
            f.ird = opcode;
            f.sr = getSR();
            f.pc = reg.pc + 2;
            f.functionCode = fc;
            f.specialStatus = fc;
            throw AddressError(f);
        }
        write<C, DATA, 4, REVERSE>(reg.a[n] - 4, v);
        reg.a[n] -= 4;
    }
    if constexpr (C == C68020) closingSync(5 + sourceCycles020<M, S>());
}

RUZAR_MOVE_FAMILY(Move0)
RUZAR_MOVE_FAMILY(Move2)
RUZAR_MOVE_FAMILY(Move3)
RUZAR_MOVE_FAMILY(Move4)
RUZAR_MOVE_LOOP_TWINS(Move2)
RUZAR_MOVE_LOOP_TWINS(Move3)
RUZAR_MOVE_LOOP_TWINS(Move4)

} // namespace ruzar
