// The 68000 table builder, the default entries every builder starts from, and the
// floating-point stubs: the 68040 gate of the 68000's exec-only form and the 68010's FPU block.
#include "cpu/Ruzar.h"

// The floating-point block binds the FPU's disassembly beside its stubs.
#include "cpu/dasm/DasmFpu.h"

#include <stdexcept>

namespace ruzar {

template <Core C> void Ruzar::registerDefaults(bool registerDasm) {
    for (u32 op = 0; op <= 0xFFFF; op++) {
        RUZAR_BIND(u16(op), Illegal, ILLEGAL, MODE_IP, 0);
        loopTable[op] = nullptr;
    }
    for (u32 op = 0xA000; op <= 0xAFFF; op++) RUZAR_BIND(u16(op), LineA, LINE_A, MODE_IP, 0);
    for (u32 op = 0xF000; op <= 0xFFFF; op++) RUZAR_BIND(u16(op), LineF, LINE_F, MODE_IP, 0);
}

template <Core C> void Ruzar::register68000Map(bool registerDasm) {
    registerDefaults<C>(registerDasm);
    // The families claim disjoint opcode words, so their order changes nothing.
    registerFlow<C>(registerDasm);
    registerData<C>(registerDasm);
    registerArith<C>(registerDasm);
    registerLogic<C>(registerDasm);
}

template void Ruzar::register68000Map<C68000>(bool);
template void Ruzar::register68000Map<C68010>(bool);
template void Ruzar::register68000Map<C68020>(bool);

template <> void Ruzar::createJumpTable<C68000>(Model model, bool registerDasm) {
    register68000Map<C68000>(registerDasm);

    // The gate writes exec and info entries only, whatever the form.
    if (!registerDasm && model == M68040) registerFpu<C68000>(false);
}

//
// Floating-point gate
//

namespace {

constexpr Instr kFGen = CPGEN;
constexpr Instr kFBcc = Instr(188);
constexpr Instr kFDbcc = Instr(190);
constexpr Instr kFRestore = Instr(197);
constexpr Instr kFSave = Instr(198);
constexpr Instr kFScc = Instr(199);
constexpr Instr kFTrapcc = Instr(202);

[[noreturn]] void unsupportedFpu() {
    throw std::runtime_error("Attempt to execute an unsupported FPU instruction.");
}

} // namespace

// The core has no floating-point unit: these words stop the run instead of trapping to LINE-F.
// Defined for every core: the 68000 binds them behind its 68040 gate, the 68010 and 68020 in
// their FPU blocks.
// Nothing runs before the refusal, so the instruction leaves no trace, not even on the
// 68020's cycle counter.
template <Core C, Instr I, Mode M, int S> void Ruzar::execFBcc(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFDbcc(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFGen(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFRestore(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFSave(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFScc(u16) { unsupportedFpu(); }
template <Core C, Instr I, Mode M, int S> void Ruzar::execFTrapcc(u16) { unsupportedFpu(); }

// The 68030's MMU words on coprocessor 0: the MMU instructions are refused, any other command
// word is an illegal instruction.
template <Core C, Instr I, Mode M, int S> void Ruzar::execPGen(u16) {
    addrCycles020 = 0;
    const u16 w = irc;
    const bool isMmu = (w & 0xFDE0) == 0x2000      // PLOAD
                    || (w & 0xFE00) == 0x2400      // PFLUSHA
                    || (w & 0xE200) == 0x2000      // PFLUSH
                    || (w & 0xE000) == 0x8000      // PTEST
                    || (w & 0xA0FF) == 0           // PMOVE to or from TC, SRP, CRP, TT0, TT1
                    || (w & 0xFDFF) == 0x6000;     // PMOVE to or from MMUSR
    if (isMmu) throw std::runtime_error("Attempt to execute an unsupported 68030 instruction.");
    execException<C68020>(M68kException::IllegalInstruction);
    closingSync(20);
}

#define FPU_PGEN(M, F, I, S) RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, S)
RUZAR_EA_ALL(FPU_PGEN, PGen, CPGEN, 0)
FPU_PGEN(MODE_IP, PGen, CPGEN, 0)

template <Core C> void Ruzar::registerFpu(bool registerDasm) {
    for (u16 d = 0; d < 32; d++) RUZAR_BIND(u16(0xF280 | d), FBcc, kFBcc, MODE_IP, 2);
    for (u16 d = 0; d < 32; d++) RUZAR_BIND(u16(0xF2C0 | d), FBcc, kFBcc, MODE_IP, 4);

    // The three words with mode field 7 and register 5 to 7 keep the implied-mode instance.
    for (u16 ea = 0; ea < 64; ea++) RUZAR_BIND(u16(0xF200 | ea), FGen, kFGen, MODE_IP, 0);
    RUZAR_EA_ALL(RUZAR_BIND_EA_M, 0xF200, FGen, kFGen, 0)

    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0xF340, FRestore, kFRestore, 2)
    RUZAR_BIND_EA_M(MODE_PI, 0xF340, FRestore, kFRestore, 2)
    RUZAR_EA_CONTROL_ALT(RUZAR_BIND_EA_M, 0xF300, FSave, kFSave, 2)
    RUZAR_BIND_EA_M(MODE_PD, 0xF300, FSave, kFSave, 2)

    RUZAR_BIND(0xF27A, FTrapcc, kFTrapcc, MODE_IP, 2);
    RUZAR_BIND(0xF27B, FTrapcc, kFTrapcc, MODE_IP, 4);
    RUZAR_BIND(0xF27C, FTrapcc, kFTrapcc, MODE_IP, 0);

    // FScc has no An form: mode field 1 is FDBcc's.
    RUZAR_EA_DATA_ALT(RUZAR_BIND_EA_M, 0xF240, FScc, kFScc, 1)
    for (u16 r = 0; r < 8; r++) RUZAR_BIND(u16(0xF248 | r), FDbcc, kFDbcc, MODE_IP, 2);
}

template void Ruzar::registerFpu<C68000>(bool);
template void Ruzar::registerFpu<C68010>(bool);
template void Ruzar::registerFpu<C68020>(bool);

} // namespace ruzar
