// The 68020's compare-and-swap instructions CAS and CAS2, and CHK2/CMP2, which compare a
// register with a pair of bounds in memory. The read and the write of a swap are two ordinary
// bus accesses: nothing marks them as one indivisible cycle.
#include "cpu/Ruzar.h"
#include "cpu/exec/AddSubFlags.h"
#include "cpu/exec/OperandFlags.h"

namespace ruzar {

namespace {

// CMP's flags of operand - dc at size S; X stays.
template <int S> bool compareFlags(StatusRegister& sr, u32 operand, u32 dc) {
    const AddSubFlags f = addSub<true, S>(operand, dc);
    sr.n = f.n; sr.z = f.z; sr.v = f.v; sr.c = f.c;
    return f.z;
}

// Bit 31 of the wrapped difference x - y.
constexpr bool diffNegative(i32 x, i32 y) { return ((u32(x) - u32(y)) >> 31) != 0; }

// The closing count of CMP2 and of a CHK2 within bounds; a CHK2 that traps costs 40.
template <Mode M> constexpr int chk2Cycles() {
    if constexpr (M == MODE_DI || M == MODE_DIPC || M == MODE_IXPC) return 23;
    if constexpr (M == MODE_IX) return 25;
    return 22;
}

} // namespace

// N and V after CHK2/CMP2: what the 68020 leaves there depends on where the bounds and the
// value lie with respect to zero and to each other.
void Ruzar::setUndefinedCHK2(i32 lower, i32 upper, i32 value) {
    bool n = false, v = false;
    if (value == lower || value == upper) {
        // both stay clear
    } else if (lower < 0 && upper >= 0) {
        const bool d = diffNegative(lower, value);
        if (value < lower) n = true;
        else if (value < 0) {}
        else if (value < upper) { n = d; v = !d; }
        else { n = !d; v = !d; }
    } else if (upper < 0 && lower >= 0) {
        const bool d = diffNegative(upper, value);
        if (value < 0) n = value > upper;
        else if (value <= lower) n = true;
        else { n = d; v = !d; }
    } else if (lower >= 0 && upper >= 0) {
        if (lower > upper) {
            const bool d = diffNegative(lower, value);
            if (value >= 0) n = upper < value && value < lower;
            else { n = !d; v = d; }
        } else {
            const bool d = diffNegative(upper, value);
            if (value >= 0) n = value < lower || value > upper;
            else { n = d; v = d; }
        }
    } else {
        const bool d = diffNegative(value, lower);
        if (lower > upper) {
            if (value <= upper) {}
            else if (value < lower) n = true;
            else if (value < 0) {}
            else { n = !d; v = d; }
        } else {
            if (value < 0) n = value > upper || value < lower;
            else { n = d; v = d; }
        }
    }
    reg.sr.n = n;
    reg.sr.v = v;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execChkCmp2(u16 opcode) {
    constexpr AddrSpace AS = M == MODE_DIPC || M == MODE_IXPC ? PROG : DATA;
    addrCycles020 = 0;
    const u32 ext = readExt<C, 2>();
    const u32 ea = computeEA<C, M, S>(opcode & 7);
    const i32 lower = i32(sext<S>(read<C, AS, S>(ea)));
    const i32 upper = i32(sext<S>(read<C, AS, S>(ea + S)));
    const int rn = int(ext >> 12);
    // An address register is compared whole, a data register by its low Size bytes.
    const i32 value = i32(rn >= 8 ? readR(rn) : sext<S>(readR(rn)));
    reg.sr.c = upper < lower ? value < lower && value > upper : value < lower || value > upper;
    reg.sr.z = value == lower || value == upper;
    setUndefinedCHK2(lower, upper, value);
    if ((ext & 0x800) && reg.sr.c) {
        execException<C>(M68kException::ChkInstruction, 0);
        closingSync(40);
        return;
    }
    prefetch<C, POLL>();
    closingSync(chk2Cycles<M>());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCas(u16 opcode) {
    addrCycles020 = 0;
    const u32 ext = readExt<C, 2>();
    const int n = opcode & 7;
    if constexpr (M == MODE_PD) reg.a[n] -= detail::anStep(S, n);
    const u32 ea = computeEA<C, M, S>(n);
    const u32 operand = read<C, DATA, S>(ea);
    if constexpr (M == MODE_PI) reg.a[n] += detail::anStep(S, n);
    const int dc = ext & 7;
    const bool equal = compareFlags<S>(reg.sr, operand, reg.d[dc]);
    constexpr int kBase = 16 + eaCycles020<M>();
    if (equal) {
        write<C, DATA, S>(ea, clip<S>(reg.d[(ext >> 6) & 7]));
        closingSync(kBase + 3);
    } else {
        writeD<S>(dc, operand);
        closingSync(kBase);
    }
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execCas2(u16) {
    addrCycles020 = 0;
    const u32 ext1 = readExt<C, 2>();
    const u32 ext2 = readExt<C, 2>();
    const u32 a1 = readR(int(ext1 >> 12));
    const u32 a2 = readR(int(ext2 >> 12));
    const u32 op1 = read<C, DATA, S>(a1);
    const u32 op2 = read<C, DATA, S>(a2);
    const int dc1 = ext1 & 7, dc2 = ext2 & 7;
    const bool swap = compareFlags<S>(reg.sr, op1, reg.d[dc1]) &&
                      compareFlags<S>(reg.sr, op2, reg.d[dc2]);
    if (swap) {
        write<C, DATA, S>(a1, clip<S>(reg.d[(ext1 >> 6) & 7]));
        write<C, DATA, S>(a2, clip<S>(reg.d[(ext2 >> 6) & 7]));
    } else {
        writeD<S>(dc1, op1);
        writeD<S>(dc2, op2);
    }
    // Unlike CAS, CAS2 charges its cycles after the refill.
    prefetch<C, POLL>();
    closingSync(swap ? 15 : 12);
}

#define CAS_EA(M, S) RUZAR_INSTANCE_CORE(Cas, C68020, CAS, M, S)
#define CHK2_EA(M, S) RUZAR_INSTANCE_CORE(ChkCmp2, C68020, CHK2, M, S)
#define CAS_SIZE(S) RUZAR_EA_MEM_ALT(CAS_EA, S) RUZAR_EA_CONTROL(CHK2_EA, S)
CAS_SIZE(1)
CAS_SIZE(2)
CAS_SIZE(4)
RUZAR_INSTANCE_CORE(Cas2, C68020, CAS2, MODE_IM, 2)
RUZAR_INSTANCE_CORE(Cas2, C68020, CAS2, MODE_IM, 4)

} // namespace ruzar
