// ILLEGAL (also every undecoded opcode), LINE-A with the debugger's software traps, LINE-F.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmFlow.h"

namespace ruzar {

// ILLEGAL and LINE-F: the short frame holds the PC of the opcode itself, after 4 internal
// cycles (the 68020 counts its time at the end of the instruction instead).
template <Core C> void Ruzar::execIllegalTrap(M68kException exc, u16 nr) {
    u16 sr = getSR();
    willExecute(exc, nr);
    setSupervisorMode(true);
    flags &= ~(CPU_TRACE | CPU_TRACE_PENDING);
    reg.sr.t1 = reg.sr.t0 = 0;
    if constexpr (C != C68020) doSync(4);
    writeStackFrame0000<C>(sr, reg.pc - 2, nr);
    jumpToVector<C, AE_SET_IN>(nr);
    didExecute(exc, nr);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execIllegal(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    execIllegalTrap<C>(M68kException::IllegalInstruction, 4);
    if constexpr (C == C68020) closingSync(20);
}

// BKPT with no debugger on the bus: the breakpoint cycle's read, then the illegal-instruction
// exception.
template <Core C, Instr I, Mode M, int S> void Ruzar::execBkpt(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    willExecute("execBkpt", I, M, S, opcode);
    const u16 sr = getSR();
    willExecute(M68kException::Breakpoint, 4);
    setSupervisorMode(true);
    flags &= ~(CPU_TRACE | CPU_TRACE_PENDING);
    reg.sr.t1 = reg.sr.t0 = 0;
    if constexpr (C == C68010) doSync(2);
    (void)read<C, DATA, 2>(reg.pc);
    if constexpr (C == C68010) doSync(2);
    writeStackFrame0000<C>(sr, reg.pc - 2, 4);
    jumpToVector<C, AE_SET_IN>(4);
    didExecute(M68kException::Breakpoint, 4);
    if constexpr (C == C68020) closingSync(20);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execLineA(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    auto it = debugger.swTraps.traps.find(opcode);
    if (it == debugger.swTraps.traps.end()) {
        execException<C>(M68kException::LineA);
        if constexpr (C == C68020) closingSync(20);
        return;
    }
    // The stored instruction runs at the trap's address with the trap's extension words.
    ird = irc = it->second.replacement;
    reg.pc = reg.pc0;
    irc = u16(read<C, PROG, 2>(reg.pc + 2));
    ircCopy = irc;
    didReachSoftwareTrap(reg.pc0);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execLineF(u16) {
    if constexpr (C == C68020) {
        lineF020();
    } else {
        execIllegalTrap<C>(M68kException::LineF, 11);
    }
}

// The 68020 without a coprocessor: nobody answers, the word takes LINE-F with its own
// address in the frame. The coprocessor instructions and CPUSH end the same way.
void Ruzar::lineF020() {
    addrCycles020 = 0;
    execException<C68020>(M68kException::LineF);
    closingSync(34);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCpBcc(u16) { lineF020(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpGen(u16) { lineF020(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpScc(u16) { lineF020(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpush(u16) { lineF020(); }

// CALLM makes no module call here: its operand byte is read and the instruction stepped over.
template <Core C, Instr I, Mode M, int S> void Ruzar::execCallm(u16 opcode) {
    addrCycles020 = 0;
    if constexpr (M == MODE_AW) ircCopy = irc;
    const u32 ea = computeEA<C, M, 1>(opcode & 7);
    constexpr AddrSpace AS = (M == MODE_DIPC || M == MODE_IXPC) ? PROG : DATA;
    (void)read<C, AS, 1>(ea);
    readExt<C, 2>();
    prefetch<C, POLL>();
    constexpr int kClosing = (M == MODE_DI || M == MODE_DIPC) ? 65
                           : (M == MODE_IX || M == MODE_IXPC) ? 67 : 64;
    closingSync(kClosing);
}




RUZAR_INSTANCE_CORES(Illegal, ILLEGAL, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Bkpt, C68010, BKPT, MODE_IP, 4)
RUZAR_INSTANCE_CORE(Bkpt, C68020, BKPT, MODE_IP, 4)
RUZAR_INSTANCE_CORES(LineA, LINE_A, MODE_IP, 0)
RUZAR_INSTANCE_CORES(LineF, LINE_F, MODE_IP, 0)

#define LINEF_CORE2(F, I, M, S) RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, S)
LINEF_CORE2(CpBcc, CPBCC, MODE_IP, 2)
LINEF_CORE2(CpBcc, CPBCC, MODE_IP, 4)
LINEF_CORE2(CpGen, CPGEN, MODE_IP, 0)
#define LINEF_CPSCC(M, F, I, S) LINEF_CORE2(F, I, M, S)
RUZAR_EA_DATA_ALT(LINEF_CPSCC, CpScc, CPSCC, 1)
LINEF_CORE2(Cpush, CPUSH, MODE_AI, 0)
RUZAR_EA_CONTROL(LINEF_CPSCC, Callm, CALLM, 4)

// The 68020's coprocessor refusals take the LINE-F entry too.
template void Ruzar::execIllegalTrap<C68020>(M68kException, u16);


} // namespace ruzar
