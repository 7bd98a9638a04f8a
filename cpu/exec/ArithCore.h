// What the 68010 and 68020 instances of the add, subtract, compare, test, clear, bounds-check
// and divide families share: the 68020's closing counts, the word a read-modify-write leaves in
// the data output buffer, and the 68010's own report of an odd CHK or divide operand.
#pragma once

#include "cpu/Ruzar.h"

namespace ruzar {

// 68020: the closing count of an instruction that reads an operand of mode M and ends with the
// prefetch (ADD/SUB to Dn, ADDA, CMP, CMPI, TST; others by an offset of their own).
template <Mode M, int S> constexpr int readCount020() {
    switch (M) {
        case MODE_DN:
        case MODE_AN: return 2;
        case MODE_AI:
        case MODE_PI:
        case MODE_AW:
        case MODE_AL: return 6;
        case MODE_PD:
        case MODE_DI:
        case MODE_DIPC: return 7;
        case MODE_IX:
        case MODE_IXPC: return 9;
        case MODE_IM: return S == 4 ? 6 : 4;
        default: return 0;
    }
}

// 68020: the closing count of a read-modify-write of a memory operand (ADD/SUB to memory,
// ADDI, ADDQ, CLR).
template <Mode M> constexpr int rmwCount020() { return readCount020<M, 2>() + 2; }

// The data output buffer before the final write of ADDI, SUBI, ADDQ and SUBQ: the low word of
// the result before its cut to the size (a byte's carry or borrow shows in bits 8-15), the
// high word for a long.
template <bool Sub, int S> constexpr u16 dataOutWord(u32 d, u32 s) {
    if constexpr (S == 4) return u16((Sub ? d - s : d + s) >> 16);
    else return u16(Sub ? clip<S>(d) - clip<S>(s) : clip<S>(d) + clip<S>(s));
}

// The word operand of the 68010's CHK, DIVS and DIVU. An odd address makes the core read the
// word at the even address below it into the IRC copy ((An)+ still steps), wait 2 cycles and
// report the fault with the special status of these instructions.
template <Mode M> u32 readCheckedWord010(Ruzar& cpu, u16 op) {
    u32 ea = 0, v = 0;
    if constexpr (M == MODE_DN || M == MODE_IM) {
        cpu.readOp<C68010, M, 2, 0>(op & 7, &ea, &v);
    } else {
        try {
            cpu.readOp<C68010, M, 2, 0>(op & 7, &ea, &v);
        } catch (const AddressError& e) {
            constexpr bool Pc = M == MODE_DIPC || M == MODE_IXPC;
            constexpr bool Displaced = Pc || M == MODE_DI || M == MODE_IX;
            const u32 addr = e.stackFrame.faultAddress;
            cpu.ircCopy = u16(cpu.read<C68010, Pc ? PROG : DATA, 2, 0>(addr & ~1u));
            if constexpr (M == MODE_PI) cpu.reg.a[op & 7] += 2;
            cpu.doSync(2);
            throw AddressError(
                cpu.makeFrame<AE_SET_RW | AE_SET_IF | (Displaced ? AE_DEC_PC : 0)>(addr));
        }
    }
    return v;
}

// The explicit instances of the arithmetic families (Arith.cpp, Compare.cpp). On all three cores:
#define ARITH_ALL_B(M, F, I) RUZAR_INSTANCE_CORES(F, I, M, 1)
#define ARITH_ALL_W(M, F, I) RUZAR_INSTANCE_CORES(F, I, M, 2)
#define ARITH_ALL_WL(M, F, I) ARITH_ALL_W(M, F, I) RUZAR_INSTANCE_CORES(F, I, M, 4)
#define ARITH_ALL_BWL(M, F, I) ARITH_ALL_B(M, F, I) ARITH_ALL_WL(M, F, I)
// One core: the 68010's loop twins, the 68020's own modes and sizes.
#define ARITH_CORE_W(M, C, F, I) RUZAR_INSTANCE_CORE(F, C, I, M, 2)
#define ARITH_CORE_WL(M, C, F, I) ARITH_CORE_W(M, C, F, I) RUZAR_INSTANCE_CORE(F, C, I, M, 4)
#define ARITH_CORE_L(M, C, F, I) RUZAR_INSTANCE_CORE(F, C, I, M, 4)
#define ARITH_CORE_BWL(M, C, F, I) RUZAR_INSTANCE_CORE(F, C, I, M, 1) ARITH_CORE_WL(M, C, F, I)
#define ARITH_LOOP_WL(F, I)                                                         \
    ARITH_CORE_WL(MODE_AI, C68010, F, I) ARITH_CORE_WL(MODE_PI, C68010, F, I)        \
    ARITH_CORE_WL(MODE_PD, C68010, F, I)
#define ARITH_LOOP_BWL(F, I)                                                        \
    ARITH_CORE_BWL(MODE_AI, C68010, F, I) ARITH_CORE_BWL(MODE_PI, C68010, F, I)      \
    ARITH_CORE_BWL(MODE_PD, C68010, F, I)

} // namespace ruzar
