// The line-F words the 68020 and later decode but this core does not carry out: the
// coprocessor interface without a coprocessor, MOVE16 and CINV trap to LINE-F; the 68040's
// PTEST and PFLUSH stop the run; RTM passes as a two-byte instruction.
#include <stdexcept>

#include "cpu/Ruzar.h"

namespace ruzar {

// No coprocessor answers: the LINE-F exception, after the privilege test of cpSAVE and
// cpRESTORE. Either exception costs 34 cycles.
template <bool Privileged> void Ruzar::refuseCoprocessor020() {
    addrCycles020 = 0;
    if (Privileged && !reg.sr.s) {
        execException<C68020>(M68kException::PrivilegeViolation);
    } else {
        execIllegalTrap<C68020>(M68kException::LineF, 11);
    }
    closingSync(34);
}

[[noreturn]] void Ruzar::refuse68040() {
    addrCycles020 = 0;
    throw std::runtime_error("Attempt to execute an unsupported 68040 instruction.");
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCpSave(u16) { refuseCoprocessor020<true>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpRestore(u16) { refuseCoprocessor020<true>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpDbcc(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCpTrapcc(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execMove16PiPi(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execMove16PiAl(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execMove16AlPi(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execMove16AiAl(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execMove16AlAi(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execCinv(u16) { refuseCoprocessor020<false>(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execPTest40(u16) { refuse68040(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execPFlush40(u16) { refuse68040(); }

// RTM without a module frame: both queue words are fetched again at PC and nothing else changes.
template <Core C, Instr I, Mode M, int S> void Ruzar::execRtm(u16) {
    addrCycles020 = 0;
    addrSpace = PROG;
    const u32 a = cpuModel == M68EC020 ? reg.pc & 0xFFFFFF : reg.pc;
    if (flags & CPU_CHECK_WP) [[unlikely]] checkWatchpoint(a, 2);
    ird = irc = read16(a);
    reg.pc0 = reg.pc;
    irc = u16(read<C, PROG, 2, POLL>(reg.pc + 2));
    ircCopy = irc;
    closingSync(19);
}

#define UNSUPPORTED_EA(M, F, I, S) RUZAR_INSTANCE_CORE(F, C68020, I, M, S)
UNSUPPORTED_EA(MODE_PD, CpSave, CPSAVE, 2)
RUZAR_EA_CONTROL_ALT(UNSUPPORTED_EA, CpSave, CPSAVE, 2)
RUZAR_EA_CONTROL(UNSUPPORTED_EA, CpRestore, CPRESTORE, 2)
UNSUPPORTED_EA(MODE_PI, CpRestore, CPRESTORE, 2)
RUZAR_INSTANCE_CORE(CpDbcc, C68020, CPDBCC, MODE_IP, 0)
RUZAR_INSTANCE_CORE(CpTrapcc, C68020, CPTRAPCC, MODE_IP, 2)
RUZAR_INSTANCE_CORE(Move16PiPi, C68020, MOVE16, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Move16PiAl, C68020, MOVE16, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Move16AlPi, C68020, MOVE16, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Move16AiAl, C68020, MOVE16, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Move16AlAi, C68020, MOVE16, MODE_IP, 0)
RUZAR_INSTANCE_CORE(Cinv, C68020, CINV, MODE_AI, 0)
RUZAR_INSTANCE_CORE(PTest40, C68020, PTEST, MODE_AI, 0)
RUZAR_INSTANCE_CORE(PFlush40, C68020, PFLUSH, MODE_AI, 0)
RUZAR_INSTANCE_CORE(Rtm, C68020, RTM, MODE_IP, 4)

} // namespace ruzar
