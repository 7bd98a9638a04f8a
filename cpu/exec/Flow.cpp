// Branches, DBcc loops, jumps, subroutine calls and returns, link frames and NOP.
#include "cpu/Ruzar.h"
#include "cpu/dasm/DasmFlow.h"

namespace ruzar {

namespace {
// The condition index of a Bcc or DBcc instance, fixed at compile time.
constexpr int bccIndex(Instr i) { return int(i) - int(BCC); }
constexpr int dbccIndex(Instr i) { return int(i) - int(DBCC); }
} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execBcc(u16 opcode) {
    doSync(2);
    if (cond<bccIndex(I)>()) {
        u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
        if (target & 1) addressError<0>(target);
        reg.pc = target;
        fullPrefetch<C, POLL>();
        return;
    }
    doSync(2);
    if constexpr (S == 1) {
        prefetch<C, POLL>();
    } else {
        reg.pc += 2;
        fullPrefetch<C, POLL>();
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBra(u16 opcode) {
    doSync(2);
    u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
    if (target & 1) addressError<0>(target);
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBsr(u16 opcode) {
    doSync(2);
    // The stack is checked before the target: an odd A7 reports the push.
    if (reg.a[7] & 1) {
        reg.a[7] -= 4;
        addressError<AE_WRITE | AE_DATA>(reg.a[7]);
    }
    u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
    if (target & 1) addressError<0>(target);
    u32 ret = S == 1 ? reg.pc : reg.pc + 2;
    reg.a[7] -= 4;
    write<C, DATA, 4>(reg.a[7], ret);
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execDbcc(u16 opcode) {
    doSync(2);
    if (cond<dbccIndex(I)>()) {
        doSync(2);
        reg.pc += 2;
        fullPrefetch<C, POLL>();
        return;
    }
    u32 target = reg.pc + sext<2>(irc);
    // The odd target is found before the counter moves, even when it would run out.
    if (target & 1) throw AddressError(makeFrame<AE_INC_PC>(target, target));
    const int n = opcode & 7;
    u16 count = u16(reg.d[n]);
    reg.d[n] = blend<2>(reg.d[n], u16(count - 1));
    if (count == 0) {
        (void)read<C, PROG, 2>(reg.pc + 2);
        reg.pc += 2;
    } else {
        reg.pc = target;
    }
    fullPrefetch<C, POLL>();
}

template <Core C, Mode M> u32 Ruzar::jumpTarget(u16 opcode) {
    const int n = opcode & 7;
    u32 target;
    if constexpr (M == MODE_AI) {
        target = reg.a[n];
        doSync(0);
    } else if constexpr (M == MODE_DI || M == MODE_DIPC) {
        target = (M == MODE_DI ? reg.a[n] : reg.pc) + sext<2>(irc);
        reg.pc += 2;
        doSync(2);
    } else if constexpr (M == MODE_IX || M == MODE_IXPC) {
        doSync(2);
        u32 index = readR(irc >> 12);
        if (!(irc & 0x800)) index = sext<2>(index);
        target = (M == MODE_IX ? reg.a[n] : reg.pc) + sext<1>(irc) + index;
        reg.pc += 2;
        doSync(4);
    } else if constexpr (M == MODE_AW) {
        target = sext<2>(irc);
        reg.pc += 2;
        ircCopy = irc;
        doSync(2);
    } else {
        static_assert(M == MODE_AL, "JMP and JSR take control modes only");
        u32 high = irc;
        readExt<C, 2>();
        ircCopy = irc;
        target = high << 16 | irc;
        reg.pc += 2;
        doSync(0);
    }
    return target;
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execJmp(u16 opcode) {
    const u32 next = reg.pc;
    u32 target = jumpTarget<C, M>(opcode);
    // Whatever the mode, the frame stacks the address after the opcode.
    if (target & 1) throw AddressError(makeFrame<0>(target, next));
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execJsr(u16 opcode) {
    u32 target = jumpTarget<C, M>(opcode);
    if (target & 1) {
        constexpr bool kDisp = M == MODE_DI || M == MODE_IX || M == MODE_DIPC || M == MODE_IXPC;
        addressError<kDisp ? AE_DEC_PC : 0>(target);
    }
    reg.a[7] -= 4;
    write<C, DATA, 4>(reg.a[7], reg.pc);
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRts(u16) {
    if (reg.a[7] & 1) {
        ircCopy = u16(read<C, DATA, 2>(reg.a[7] & ~1u));
        addressError<AE_SET_RW | AE_SET_IF>(reg.a[7]);
    }
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    if (pc & 1) addressError<AE_PROG>(pc);
    reg.pc = pc;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRtr(u16) {
    if (reg.a[7] & 1) {
        ircCopy = u16(read<C, DATA, 2>(reg.a[7] & ~1u));
        addressError<AE_SET_RW | AE_SET_IF>(reg.a[7]);
    }
    u16 ccr = u16(read<C, DATA, 2>(reg.a[7]));
    reg.a[7] += 2;
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    setCCR(u8(ccr));
    if (pc & 1) addressError<AE_PROG>(pc);
    reg.pc = pc;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execLink(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    u32 disp;
    if constexpr (S == 4) {
        // LINK.L: the high half first; the read buffer takes the word after the low half.
        disp = u32(irc) << 16;
        readExt<C, 2>();
        disp |= irc;
        readExt<C, 2>();
    } else {
        disp = sext<2>(irc);
        readExt<C, 2>();
    }
    ircCopy = irc;
    if constexpr (C != C68020) {
        if (reg.a[7] & 1) {
            // The push is refused before any cycle; the frame is the write's, built here.
            const u32 sp = reg.a[7];
            lastWritten = u16(reg.a[n] >> 16);
            reg.a[n] = sp - 4;
            const u8 fc = u8(reg.sr.s * 4 + DATA);
            StackFrame f;
            f.accessWord = u16((ird & 0xFFE0) | fc);
            f.faultAddress = sp - 4;
            f.ird = ird;
            f.sr = getSR();
            f.pc = reg.pc + 2;
            f.functionCode = fc;
            f.specialStatus = fc;
            throw AddressError(f);
        }
    }
    pollIpl();
    u32 v = reg.a[n];
    reg.a[7] -= 4;
    write<C, DATA, 4>(reg.a[7], v);
    reg.a[n] = reg.a[7];
    reg.a[7] += disp;
    prefetch<C, 0>();
    if constexpr (C == C68020) closingSync(S == 4 ? 6 : 5);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execUnlk(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const int n = opcode & 7;
    if constexpr (C != C68020) {
        if (reg.a[n] & 1) addressError<AE_INC_PC | AE_DATA | AE_SET_RW | AE_SET_IF>(reg.a[n]);
    }
    const u32 addr = reg.a[n];
    reg.a[7] = addr;
    // The long read polls the IPL between its two words.
    u32 v = read<C, DATA, 4, POLL>(addr);
    reg.a[n] = v;
    if (n != 7) reg.a[7] += 4;
    prefetch<C, 0>();
    if constexpr (C == C68020) closingSync(6);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execNop(u16) {
    prefetch<C, POLL>();
}


#define FLOW_BCC(I) RUZAR_INSTANCE(Bcc, I, MODE_IP, 1) RUZAR_INSTANCE(Bcc, I, MODE_IP, 2)
FLOW_BCC(BCC) FLOW_BCC(BCS) FLOW_BCC(BEQ) FLOW_BCC(BGE) FLOW_BCC(BGT) FLOW_BCC(BHI) FLOW_BCC(BLE)
FLOW_BCC(BLS) FLOW_BCC(BLT) FLOW_BCC(BMI) FLOW_BCC(BNE) FLOW_BCC(BPL) FLOW_BCC(BVC) FLOW_BCC(BVS)
RUZAR_INSTANCE(Bra, BRA, MODE_IP, 1)
RUZAR_INSTANCE(Bra, BRA, MODE_IP, 2)
RUZAR_INSTANCE(Bsr, BSR, MODE_IP, 1)
RUZAR_INSTANCE(Bsr, BSR, MODE_IP, 2)

#define FLOW_DBCC(I) RUZAR_INSTANCE(Dbcc, I, MODE_IP, 2)
FLOW_DBCC(DBCC) FLOW_DBCC(DBCS) FLOW_DBCC(DBEQ) FLOW_DBCC(DBGE) FLOW_DBCC(DBGT) FLOW_DBCC(DBHI)
FLOW_DBCC(DBLE) FLOW_DBCC(DBLS) FLOW_DBCC(DBLT) FLOW_DBCC(DBMI) FLOW_DBCC(DBNE) FLOW_DBCC(DBPL)
FLOW_DBCC(DBVC) FLOW_DBCC(DBVS) FLOW_DBCC(DBF) FLOW_DBCC(DBT)

RUZAR_EA_CONTROL(RUZAR_INSTANCE_M, Jmp, JMP, 4)
RUZAR_EA_CONTROL(RUZAR_INSTANCE_M, Jsr, JSR, 4)
RUZAR_INSTANCE(Rts, RTS, MODE_IP, 4)
RUZAR_INSTANCE(Rtr, RTR, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Link, LINK, MODE_IP, 2)
RUZAR_INSTANCE_CORE(Link, ::ruzar::C68020, LINK, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Unlk, UNLK, MODE_IP, 2)
RUZAR_INSTANCE(Nop, NOP, MODE_IP, 4)

} // namespace ruzar
