// The status-register instructions, MOVE USP, RTE, STOP, RESET, TRAP and TRAPV.
#include "cpu/dasm/DasmFlow.h"
#include "cpu/dasm/DasmLogic.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {
// The three logic operations of the CCR and SR immediates.
template <Instr I> constexpr u32 logicOp(u32 a, u32 b) {
    if constexpr (I == ANDICCR || I == ANDISR) return a & b;
    else if constexpr (I == EORICCR || I == EORISR) return a ^ b;
    else return a | b;
}
} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveSrRg(u16 opcode) {
    prefetch<C, POLL>();
    doSync(2);
    writeD<2>(opcode & 7, getSR());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveSrEa(u16 opcode) {
    const int n = opcode & 7;
    u32 ea;
    if constexpr (M == MODE_AI || M == MODE_PI) {
        ea = reg.a[n];
    } else if constexpr (M == MODE_PD) {
        doSync(2);
        reg.a[n] -= 2;
        ea = reg.a[n];
    } else {
        ea = computeEA<C, M, 2>(n);
    }
    // The 68000 reads the operand before it overwrites it.
    (void)read<C, DATA, 2, operandFlags<M, 2>()>(ea);
    if constexpr (M == MODE_PI) reg.a[n] += 2;
    prefetch<C, 0>();
    u16 sr = getSR();
    lastWritten = sr;
    write<C, DATA, 2, POLL>(ea, sr);
}

template <Core C, Mode M> u32 Ruzar::srSource(u16 opcode) {
    if constexpr (M == MODE_IM) {
        return readExt<C, 2>();
    } else {
        u32 ea = 0, v = 0;
        readOp<C, M, 2, operandFlags<M, 2>()>(opcode & 7, &ea, &v);
        return v;
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveToSr(u16 opcode) {
    if (!reg.sr.s) {
        execException<C>(M68kException::PrivilegeViolation);
        return;
    }
    u32 v = srSource<C, M>(opcode);
    doSync(4);
    setSR(u16(v));
    (void)read<C, PROG, 2>(reg.pc + 2);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveToCcr(u16 opcode) {
    u32 v = srSource<C, M>(opcode);
    doSync(4);
    setCCR(u8(v));
    (void)read<C, PROG, 2>(reg.pc + 2);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveAnUsp(u16 opcode) {
    if (!reg.sr.s) {
        execException<C>(M68kException::PrivilegeViolation);
        return;
    }
    prefetch<C, POLL>();
    reg.usp = reg.a[opcode & 7];
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveUspAn(u16 opcode) {
    if (!reg.sr.s) {
        execException<C>(M68kException::PrivilegeViolation);
        return;
    }
    prefetch<C, POLL>();
    reg.a[opcode & 7] = reg.usp;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiccr(u16) {
    u32 imm = irc & 0xFF;
    readExt<C, 2>();
    setCCR(u8(logicOp<I>(getCCR(), imm)));
    doSync(8);
    (void)read<C, DATA, 2>(reg.pc + 2);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndisr(u16) {
    if (!reg.sr.s) {
        execException<C>(M68kException::PrivilegeViolation);
        return;
    }
    u32 imm = irc;
    readExt<C, 2>();
    u32 sr = getSR();
    doSync(8);
    setSR(u16(logicOp<I>(sr, imm)));
    (void)read<C, DATA, 2>(reg.pc + 2);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRte(u16) {
    if (!reg.sr.s) {
        execException<C>(M68kException::PrivilegeViolation);
        return;
    }
    u16 sr = u16(read<C, DATA, 2>(reg.a[7]));
    reg.a[7] += 2;
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    setSR(sr);
    // The restored SR is in force when an odd return address is reported.
    if (pc & 1) addressError<AE_PROG>(pc);
    reg.pc = pc;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execStop(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    willExecute("execStop", I, M, S, opcode);
    if (refusedInUserMode<C>()) return;
    // The next opcode is fetched once, without an IPL poll: a stopped CPU polls on its own.
    const u16 sr = u16(readExt<C>());
    ircCopy = irc;
    setSR(sr);
    flags |= CPU_STOPPED;
    reg.pc0 = reg.pc;
    if constexpr (C == C68020) closingSync(8);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execReset(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (refusedInUserMode<C>()) return;
    // The host resets its peripherals once the instruction's own delay has passed.
    if constexpr (C == C68000) doSync(128);
    else if constexpr (C == C68010) doSync(126);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(518);
    didExecute("execReset", I, M, S, opcode);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTrap(u16 opcode) {
    if constexpr (C == C68020) {
        addrCycles020 = 0;
        execException<C>(M68kException::TrapInstruction, opcode & 15);
        closingSync(20);
    } else {
        doSync(4);
        execException<C>(M68kException::TrapInstruction, opcode & 15);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTrapv(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (!reg.sr.v) {
        prefetch<C, POLL>();
        if constexpr (C == C68020) closingSync(4);
        return;
    }
    (void)read<C, PROG, 2>(reg.pc + 2);
    if constexpr (C == C68010) doSync(2);
    execException<C>(M68kException::TrapvInstruction);
    if constexpr (C == C68020) closingSync(20);
}


RUZAR_INSTANCE(MoveSrRg, MOVEFSR, MODE_DN, 2)
RUZAR_EA_MEM_ALT(RUZAR_INSTANCE_M, MoveSrEa, MOVEFSR, 2)
RUZAR_EA_DATA(RUZAR_INSTANCE_M, MoveToSr, MOVETSR, 2)
RUZAR_EA_DATA(RUZAR_INSTANCE_M, MoveToCcr, MOVETCCR, 2)
RUZAR_INSTANCE(MoveAnUsp, MOVEUSP, MODE_IP, 4)
RUZAR_INSTANCE(MoveUspAn, MOVEUSP, MODE_IP, 4)
RUZAR_INSTANCE(Andiccr, ANDICCR, MODE_IM, 1)
RUZAR_INSTANCE(Andiccr, EORICCR, MODE_IM, 1)
RUZAR_INSTANCE(Andiccr, ORICCR, MODE_IM, 1)
RUZAR_INSTANCE(Andisr, ANDISR, MODE_IM, 2)
RUZAR_INSTANCE(Andisr, EORISR, MODE_IM, 2)
RUZAR_INSTANCE(Andisr, ORISR, MODE_IM, 2)
RUZAR_INSTANCE(Rte, RTE, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Stop, STOP, MODE_IP, 2)
RUZAR_INSTANCE_CORES(Reset, RESET, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Trap, TRAP, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Trapv, TRAPV, MODE_IP, 4)

} // namespace ruzar
