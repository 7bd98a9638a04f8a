// MOVE to d16(An), d8(An,Xn), abs.W and abs.L: the shared source fetch, then each destination's
// own order of flags, extension fetches, write and prefetch.
#include "cpu/dasm/DasmData.h"
#include "cpu/exec/MoveCommon.h"

namespace ruzar {

namespace {

// First stage of a long from a register or an immediate to d16(An) or d8(An,Xn): the sign is
// known at once, a zero result only after the low word has been seen.
inline void moveFlagsHighWord(StatusRegister& sr, u32 v) {
    sr.n = u8(v >> 31);
    if (v >> 16) sr.z = 0;
}

// MOVE to d16(An) or d8(An,Xn) (Dest): the two differ only in how the address is formed.
template <Core C, Mode Dest, Mode M, int S> inline void moveToDisplaced(Ruzar& cpu, u16 opcode) {
    if constexpr (C == C68020) cpu.addrCycles020 = 0;
    u32 v = cpu.moveSource<C, M, S>(opcode);
    const int n = (opcode >> 9) & 7;
    if constexpr (S == 4 && !isMemorySource(M)) {
        moveFlagsHighWord(cpu.reg.sr, v);
        cpu.lastWritten = Ruzar::moveFirstWord<S>(v);
        const u32 ea = cpu.computeEA<C, Dest, S>(n);
        cpu.write<C, DATA, S, POLL>(ea, v);
        cpu.moveFlags<S>(v);
        cpu.prefetch<C, 0>();
    } else {
        cpu.moveFlags<S>(v);
        cpu.lastWritten = Ruzar::moveFirstWord<S>(v);
        const u32 ea = cpu.computeEA<C, Dest, S>(n);
        cpu.write<C, DATA, S, 0>(ea, v);
        cpu.prefetch<C, POLL>();
    }
    if constexpr (C == C68020) cpu.closingSync((Dest == MODE_DI ? 5 : 7) + sourceCycles020<M, S>());
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove5(u16 opcode) {
    moveToDisplaced<C, MODE_DI, M, S>(*this, opcode);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove6(u16 opcode) {
    moveToDisplaced<C, MODE_IX, M, S>(*this, opcode);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove7(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = moveSource<C, M, S>(opcode);
    moveFlags<S>(v);
    lastWritten = moveFirstWord<S>(v);
    ircCopy = irc;
    const u32 ea = computeEA<C, MODE_AW, S>(0);
    write<C, DATA, S, 0>(ea, v);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(4 + sourceCycles020<M, S>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMove8(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = moveSource<C, M, S>(opcode);
    if constexpr (!isMemorySource(M)) {
        moveFlags<S>(v);
        lastWritten = moveFirstWord<S>(v);
        const u32 ea = computeEA<C, MODE_AL, S>(0);
        write<C, DATA, S, 0>(ea, v);
        prefetch<C, POLL>();
    } else {
        // The write starts as soon as the low address half is in; the word after the
        // instruction is fetched only after the write.
        moveFlagsFirst<S>(v);
        u32 ea = u32(irc) << 16;
        readExt<C>();
        ea |= irc;
        if constexpr (S != 1 && C != C68020) {
            if (ea & 1) addressError<AE_WRITE | AE_DATA>(ea);
        }
        moveFlags<S>(v);
        write<C, DATA, S, 0>(ea, v);
        readExt<C>();
        prefetch<C, POLL>();
    }
    if constexpr (C == C68020) closingSync(6 + sourceCycles020<M, S>());
}


RUZAR_MOVE_FAMILY(Move5)
RUZAR_MOVE_FAMILY(Move6)
RUZAR_MOVE_FAMILY(Move7)
RUZAR_MOVE_FAMILY(Move8)

} // namespace ruzar
