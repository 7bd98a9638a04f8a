// Basic types of the ruzar 68000-family core: the keys of its templates and tables, the access
// flags of its bus routines, its register block and the fault records it throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string_view>

namespace ruzar {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// Which template family a model runs on.
enum Core : int { C68000 = 0, C68010 = 1, C68020 = 2 };

enum Model : int {
    M68000 = 0, M68010, M68EC020, M68020, M68EC030, M68030, M68EC040, M68LC040, M68040
};

constexpr Core coreOf(Model m) { return m == M68000 ? C68000 : m == M68010 ? C68010 : C68020; }

enum Mode : int {
    MODE_DN = 0,    // Dn
    MODE_AN = 1,    // An
    MODE_AI = 2,    // (An)
    MODE_PI = 3,    // (An)+
    MODE_PD = 4,    // -(An)
    MODE_DI = 5,    // d16(An)
    MODE_IX = 6,    // d8(An,Xn)
    MODE_AW = 7,    // abs.W
    MODE_AL = 8,    // abs.L
    MODE_DIPC = 9,  // d16(PC)
    MODE_IXPC = 10, // d8(PC,Xn)
    MODE_IM = 11,   // #imm
    MODE_IP = 12    // implied
};

// Space of a bus access; the function code is S * 4 + space.
enum AddrSpace : int { DATA = 1, PROG = 2 };

// Instruction numbers; condition families run CC CS EQ GE GT HI LE LS LT MI NE PL VC VS (F T).
enum Instr : int {
    ABCD, ADD, ADDA, ADDI, ADDQ, ADDX, AND, ANDI, ANDICCR, ANDISR,
    ASL, ASR,
    BCC, BCS, BEQ, BGE, BGT, BHI, BLE, BLS, BLT, BMI, BNE, BPL, BVC, BVS,
    BCHG, BCLR, BRA, BSET, BSR, BTST, CHK, CLR, CMP, CMPA, CMPI, CMPM,
    DBCC, DBCS, DBEQ, DBGE, DBGT, DBHI, DBLE, DBLS, DBLT, DBMI, DBNE, DBPL, DBVC, DBVS, DBF, DBT,
    DIVS, DIVU, EOR, EORI, EORICCR, EORISR, EXG, EXT, ILLEGAL, JMP, JSR, LEA, LINE_A, LINE_F,
    LINK, LSL, LSR, MOVE, MOVEA, MOVEFCCR, MOVETCCR, MOVEFSR, MOVETSR, MOVEUSP, MOVEM, MOVEP,
    MOVEQ, MULS, MULU, NBCD, NEG, NEGX, NOP, NOT, OR, ORI, ORICCR, ORISR, PEA, RESET,
    ROL, ROR, ROXL, ROXR, RTE, RTR, RTS, SBCD,
    SCC, SCS, SEQ, SGE, SGT, SHI, SLE, SLS, SLT, SMI, SNE, SPL, SVC, SVS, SF, ST,
    STOP, SUB, SUBA, SUBI, SUBQ, SUBX, SWAP, TAS, TRAP, TRAPV, TST, UNLK,
    // 68010
    BKPT, MOVEC, MOVES, RTD,
    // 68020 and later
    BFCHG, BFCLR, BFEXTS, BFEXTU, BFFFO, BFINS, BFSET, BFTST, CALLM, CAS, CAS2, CHK2, INSTR_146,
    CPBCC, CPDBCC, CPGEN, CPRESTORE, CPSAVE, CPSCC, CPTRAPCC,
    DIVL, EXTB, MULL, PACK, RTM,
    TRAPCC, TRAPCS, TRAPEQ, TRAPGE, TRAPGT, TRAPHI, TRAPLE, TRAPLS, TRAPLT, TRAPMI, TRAPNE,
    TRAPPL, TRAPVC, TRAPVS, TRAPF, TRAPT,
    UNPK, CINV, CPUSH, MOVE16, PFLUSH, PFLUSHA, INSTR_181, INSTR_182, PLOAD, PMOVE, PTEST,
    FPU_FIRST = 186, FPU_LAST = 248,
    // 68010 loop-mode twins
    ABCD_LOOP = 249, ADD_LOOP, ADDA_LOOP, ADDX_LOOP, AND_LOOP, ASL_LOOP, ASR_LOOP, CLR_LOOP,
    CMP_LOOP, CMPA_LOOP, CMPM_LOOP,
    DBCC_LOOP, DBCS_LOOP, DBEQ_LOOP, DBGE_LOOP, DBGT_LOOP, DBHI_LOOP, DBLE_LOOP, DBLS_LOOP,
    DBLT_LOOP, DBMI_LOOP, DBNE_LOOP, DBPL_LOOP, DBVC_LOOP, DBVS_LOOP, DBF_LOOP, DBT_LOOP,
    EOR_LOOP, LSL_LOOP, LSR_LOOP, MOVE_LOOP, NBCD_LOOP, NEG_LOOP, NEGX_LOOP, NOT_LOOP, OR_LOOP,
    ROL_LOOP, ROR_LOOP, ROXL_LOOP, ROXR_LOOP, SBCD_LOOP, SUB_LOOP, SUBA_LOOP, SUBX_LOOP, TST_LOOP,
    INSTR_COUNT
};
static_assert(TRAPV == 127 && UNLK == 129 && PTEST == 185 && TST_LOOP == 293);

// The Instr of an instance's 68010 loop twin, or ILLEGAL where it has none. Loopable are DBcc,
// MOVE to (An), (An)+ or -(An) from a register or one of those modes, and the other loopable
// instructions with their memory operands at (An), (An)+ or -(An). family is the handler
// family's name: MOVE's names its destination.
constexpr Instr loopInstrOf(Instr i, Mode m, std::string_view family) {
    if (i >= DBCC && i <= DBT) return Instr(DBCC_LOOP + (i - DBCC));
    if (i == MOVE) {
        const bool toMemory = family == "Move2" || family == "Move3" || family == "Move4";
        return toMemory && m <= MODE_PD ? MOVE_LOOP : ILLEGAL;
    }
    if (m != MODE_AI && m != MODE_PI && m != MODE_PD) return ILLEGAL;
    switch (i) {
        case ABCD: return ABCD_LOOP;
        case ADD: return ADD_LOOP;
        case ADDA: return ADDA_LOOP;
        case ADDX: return ADDX_LOOP;
        case AND: return AND_LOOP;
        case ASL: return ASL_LOOP;
        case ASR: return ASR_LOOP;
        case CLR: return CLR_LOOP;
        case CMP: return CMP_LOOP;
        case CMPA: return CMPA_LOOP;
        case CMPM: return CMPM_LOOP;
        case EOR: return EOR_LOOP;
        case LSL: return LSL_LOOP;
        case LSR: return LSR_LOOP;
        case NBCD: return NBCD_LOOP;
        case NEG: return NEG_LOOP;
        case NEGX: return NEGX_LOOP;
        case NOT: return NOT_LOOP;
        case OR: return OR_LOOP;
        case ROL: return ROL_LOOP;
        case ROR: return ROR_LOOP;
        case ROXL: return ROXL_LOOP;
        case ROXR: return ROXR_LOOP;
        case SBCD: return SBCD_LOOP;
        case SUB: return SUB_LOOP;
        case SUBA: return SUBA_LOOP;
        case SUBX: return SUBX_LOOP;
        case TST: return TST_LOOP;
        default: return ILLEGAL;
    }
}

constexpr bool isLoopInstr(Instr i) { return i >= ABCD_LOOP && i <= TST_LOOP; }

// The Instr a loop twin stands for (the Instr itself for any other).
constexpr Instr loopBaseOf(Instr i) {
    if (i >= DBCC_LOOP && i <= DBT_LOOP) return Instr(DBCC + (i - DBCC_LOOP));
    for (int b = 0; b < ABCD_LOOP; b++) {
        const Instr base = Instr(b);
        if (base == MOVE ? i == MOVE_LOOP : (i != ILLEGAL && loopInstrOf(base, MODE_AI, "") == i))
            return base;
    }
    return i;
}
static_assert(loopBaseOf(SUBX_LOOP) == SUBX && loopBaseOf(DBLE_LOOP) == DBLE &&
              loopBaseOf(MOVE_LOOP) == MOVE && loopBaseOf(ADD) == ADD);

// Condition index (alphabetical order above) for the condition field in opcode bits 11-8.
constexpr int kCondIndex[16] = { 15, 14, 5, 7, 0, 1, 10, 2, 12, 13, 11, 9, 3, 8, 4, 6 };
constexpr int condIndexOf(u16 opcode) { return kCondIndex[(opcode >> 8) & 0xF]; }

// Access flags: the last template argument of the bus, operand and frame routines.
constexpr u32 REVERSE = 0x0001;       // long write: low word first
constexpr u32 POLL = 0x0004;          // sample the IPL before the last transfer
constexpr u32 AE_WRITE = 0x0008;      // the faulting access was a write
constexpr u32 AE_PROG = 0x0010;       // report the fault in program space
constexpr u32 AE_DATA = 0x0020;       // report the fault in data space
constexpr u32 AE_INC_PC = 0x0040;     // stack PC + 2
constexpr u32 AE_DEC_PC = 0x0080;     // stack PC - 2
constexpr u32 AE_INC_A = 0x0100;      // report the fault address + 2
constexpr u32 AE_SET_IN = 0x0400;     // set I/N in the access word
constexpr u32 AE_SET_RW = 0x0800;     // 68010 special status bit 8
constexpr u32 AE_SET_IF = 0x1000;     // 68010 special status bit 12
constexpr u32 AE_SET_DF = 0x2000;     // 68010 special status bit 13
constexpr u32 IMPLICIT_DECR = 0x4000; // no 2-cycle delay before a -(An) read

// CPU flags word.
constexpr i32 CPU_HALTED = 0x001;
constexpr i32 CPU_STOPPED = 0x002;
constexpr i32 CPU_LOOPING = 0x004;
constexpr i32 CPU_LOG = 0x008;
constexpr i32 CPU_TRACE = 0x010;
constexpr i32 CPU_TRACE_PENDING = 0x020;
constexpr i32 CPU_CHECK_IRQ = 0x040;
constexpr i32 CPU_CHECK_BP = 0x080;
constexpr i32 CPU_CHECK_WP = 0x100;
constexpr i32 CPU_CATCHPOINTS = 0x200;

struct InstrInfo {
    u32 instr;
    u32 mode;
    u32 size;
    bool operator==(const InstrInfo&) const = default;
};

// Status register kept as separate bits; getSR composes it.
struct StatusRegister {
    u8 t1 = 0, t0 = 0, s = 0, m = 0, x = 0, n = 0, z = 0, v = 0, c = 0;
    u8 mask = 0;

    // Conditions by index 0-15: CC CS EQ GE GT HI LE LS LT MI NE PL VC VS F T.
    bool holds(int index) const {
        switch (index) {
            case 0: return !c;
            case 1: return c;
            case 2: return z;
            case 3: return n == v;
            case 4: return !z && n == v;
            case 5: return !c && !z;
            case 6: return z || n != v;
            case 7: return c || z;
            case 8: return n != v;
            case 9: return n;
            case 10: return !z;
            case 11: return !n;
            case 12: return !v;
            case 13: return v;
            case 14: return false;
            default: return true;
        }
    }
};

// The programmer-visible registers, copied whole into each instruction-log entry.
struct Registers {
    u32 pc = 0;
    u32 pc0 = 0;
    StatusRegister sr;
    u32 d[8] = {};
    u32 a[8] = {};
    u32 usp = 0, isp = 0, msp = 0;
    u8 ipl = 0; // internal IPL: the level the CPU has sampled
    u32 vbr = 0, sfc = 0, dfc = 0, cacr = 0, caar = 0;
};

enum class M68kException : int {
    BusError = 2,
    AddressError = 3,
    IllegalInstruction = 4,
    ZeroDivide = 5,
    ChkInstruction = 6,
    TrapvInstruction = 7,
    PrivilegeViolation = 8,
    Trace = 9,
    LineA = 10,
    LineF = 11,
    FormatError = 14,
    TrapInstruction = 32,
    Breakpoint = 33
};

// Record of a group-0 exception (address or bus error).
struct StackFrame {
    u16 accessWord = 0;
    u32 faultAddress = 0;
    u16 ird = 0;
    u16 sr = 0;
    u32 pc = 0;
    u16 functionCode = 0;
    u16 specialStatus = 0;
};

struct AddressError : std::exception {
    StackFrame stackFrame;
    explicit AddressError(const StackFrame& f) : stackFrame(f) {}
    ~AddressError() override = default;
    const char* what() const noexcept override { return "ruzar::AddressError"; }
};

struct BusError : std::exception {
    StackFrame stackFrame;
    explicit BusError(const StackFrame& f) : stackFrame(f) {}
    ~BusError() override = default;
    const char* what() const noexcept override { return "ruzar::BusError"; }
};

struct DoubleFault : std::exception {
    ~DoubleFault() override = default;
    const char* what() const noexcept override { return "ruzar::DoubleFault"; }
};

// Sized arithmetic helpers for handlers (S = 1, 2, 4).
template <int S> constexpr u32 clip(u32 v) {
    return S == 1 ? (v & 0xFF) : S == 2 ? (v & 0xFFFF) : v;
}
template <int S> constexpr u32 sext(u32 v) {
    return S == 1 ? (u32)(i32)(i8)v : S == 2 ? (u32)(i32)(i16)v : v;
}
template <int S> constexpr bool msb(u32 v) {
    return S == 1 ? (v & 0x80) : S == 2 ? (v & 0x8000) : (v & 0x80000000);
}
// Replaces the low S bytes of old by those of v.
template <int S> constexpr u32 blend(u32 old, u32 v) {
    return S == 1 ? ((old & 0xFFFFFF00) | (v & 0xFF))
         : S == 2 ? ((old & 0xFFFF0000) | (v & 0xFFFF)) : v;
}

} // namespace ruzar
