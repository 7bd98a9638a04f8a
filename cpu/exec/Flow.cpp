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
    if constexpr (C == C68020) {
        addrCycles020 = 0;
        const bool taken = cond<bccIndex(I)>();
        if constexpr (S == 1) {
            if (!taken) {
                prefetch<C, POLL>();
                closingSync(4);
                return;
            }
        }
        // The long form reads its low displacement word whether or not it branches.
        const u32 next = reg.pc + (S == 4 ? 4 : S);
        const u32 target = S == 4 || taken ? branchTarget020<S>(opcode) : next;
        reg.pc = taken ? target : next;
        fullPrefetch<C, POLL>();
        closingSync(6);
        return;
    }
    doSync(2);
    if (cond<bccIndex(I)>()) {
        u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
        if (target & 1) addressError<0>(target);
        reg.pc = target;
        fullPrefetch<C, POLL>();
        return;
    }
    // The 68000 spends two more cycles before the refill of a branch not taken.
    if constexpr (C == C68000) doSync(2);
    if constexpr (S == 1) {
        prefetch<C, POLL>();
    } else {
        reg.pc += 2;
        fullPrefetch<C, POLL>();
    }
}

// A 68020 branch's target: the long form reads the low half of its displacement first, and
// the target counts from the word after the opcode in every form.
template <int S> u32 Ruzar::branchTarget020(u16 opcode) {
    const u32 base = reg.pc;
    if constexpr (S == 1) return base + sext<1>(opcode);
    else if constexpr (S == 2) return base + sext<2>(irc);
    else {
        const u32 high = irc;
        readExt<C68020, 2>();
        return base + (high << 16 | irc);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBra(u16 opcode) {
    if constexpr (C == C68020) {
        addrCycles020 = 0;
        reg.pc = branchTarget020<S>(opcode);
        fullPrefetch<C, POLL>();
        closingSync(10);
        return;
    }
    doSync(2);
    u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
    if (target & 1) addressError<0>(target);
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execBsr(u16 opcode) {
    if constexpr (C == C68020) {
        addrCycles020 = 0;
        const u32 entry = reg.pc;
        const u32 target = branchTarget020<S>(opcode);
        const u32 ret = entry + (S == 1 ? 0 : S);
        reg.a[7] -= 4;
        write<C, DATA, 4, POLL>(reg.a[7], ret);
        reg.pc = target;
        fullPrefetch<C, 0>();
        closingSync(7);
        return;
    }
    doSync(2);
    u32 target = reg.pc + (S == 1 ? sext<1>(opcode) : sext<2>(irc));
    if constexpr (C == C68010) {
        // The 68010 reports the branch target at an odd stack, with A7 still in place.
        if (reg.a[7] & 1) {
            lastWritten = 0;
            addressError<AE_WRITE | AE_DATA>(target);
        }
    } else if (reg.a[7] & 1) {
        // The stack is checked before the target: an odd A7 reports the push.
        reg.a[7] -= 4;
        addressError<AE_WRITE | AE_DATA>(reg.a[7]);
    }
    if (target & 1) addressError<0>(target);
    u32 ret = S == 1 ? reg.pc : reg.pc + 2;
    reg.a[7] -= 4;
    if constexpr (C == C68010) {
        // The 68010 samples the interrupt level during the push, not at its last fetch.
        write<C, DATA, 4, POLL>(reg.a[7], ret);
        reg.pc = target;
        fullPrefetch<C, 0>();
    } else {
        write<C, DATA, 4>(reg.a[7], ret);
        reg.pc = target;
        fullPrefetch<C, POLL>();
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execDbcc(u16 opcode) {
    constexpr int kCond = dbccIndex(loopBaseOf(I));
    const int n = opcode & 7;
    if constexpr (isLoopInstr(I)) {
        // The 68010 in loop mode: the body's twin left IRD = this opcode, IRC = the body's.
        if (cond<kCond>()) {
            doSync(4);
            leaveLoop();
            return;
        }
        const u32 target = reg.pc - 4;
        if (reg.pc & 1) throw AddressError(makeFrame<AE_INC_PC>(target, target));
        const u16 count = u16(reg.d[n]);
        reg.d[n] = blend<2>(reg.d[n], u16(count - 1));
        if (count == 0) {
            if (loopExitDelay != 0) doSync(loopExitDelay);
            loopExitDelay = 2;
            leaveLoop();
            return;
        }
        doSync(6);
        reg.pc = reg.pc0 = target;
        ird = irc;
        irc = opcode;
        pollIpl();
        return;
    } else if constexpr (C == C68020) {
        addrCycles020 = 0;
        if (cond<kCond>()) {
            doSync(6);
            reg.pc += 2;
            fullPrefetch<C, POLL>();
            return;
        }
        const u16 count = u16(reg.d[n]);
        reg.d[n] = blend<2>(reg.d[n], u16(count - 1));
        if (count == 0) {
            (void)read<C, PROG, 2>(reg.pc + 2);
            closingSync(10);
            reg.pc += 2;
        } else {
            reg.pc += sext<2>(irc);
            closingSync(6);
        }
        fullPrefetch<C, POLL>();
        return;
    }
    doSync(2);
    if (cond<kCond>()) {
        // The 68000 spends two more cycles before the refill of a DBcc that falls through.
        if constexpr (C == C68000) doSync(2);
        reg.pc += 2;
        fullPrefetch<C, POLL>();
        return;
    }
    const u32 disp = sext<2>(irc);
    const u32 target = reg.pc + disp;
    // The odd target is found before the counter moves, even when it would run out.
    if (target & 1) throw AddressError(makeFrame<AE_INC_PC>(target, target));
    u16 count = u16(reg.d[n]);
    reg.d[n] = blend<2>(reg.d[n], u16(count - 1));
    if (count == 0) {
        (void)read<C, PROG, 2>(reg.pc + 2);
        if constexpr (C == C68010) doSync(2);
        reg.pc += 2;
    } else {
        reg.pc = target;
    }
    fullPrefetch<C, POLL>();
    // A DBcc one word behind a loopable instruction turns the 68010 to loop mode.
    if constexpr (C == C68010) {
        if (count != 0 && disp == 0xFFFFFFFC && loopTable[ird]) {
            flags |= CPU_LOOPING;
            irc = opcode;
        }
    }
}

// The 68010's way out of loop mode: the refill after the displacement word, then the flag.
void Ruzar::leaveLoop() {
    reg.pc += 2;
    fullPrefetch<C68010, POLL>();
    flags &= ~CPU_LOOPING;
}

template <Core C, Mode M> u32 Ruzar::jumpTarget(u16 opcode) {
    // The 68020 charges its time at the end of the instruction: no delays here.
    auto delay = [&](int cycles) {
        if constexpr (C != C68020) doSync(cycles);
    };
    const int n = opcode & 7;
    u32 target;
    if constexpr (M == MODE_AI) {
        target = reg.a[n];
        delay(0);
    } else if constexpr (M == MODE_DI || M == MODE_DIPC) {
        target = (M == MODE_DI ? reg.a[n] : reg.pc) + sext<2>(irc);
        reg.pc += 2;
        delay(2);
    } else if constexpr (M == MODE_IX || M == MODE_IXPC) {
        const u32 base = M == MODE_IX ? reg.a[n] : reg.pc;
        if constexpr (C == C68020) {
            if (irc & 0x100) return computeEAfull<C, M, 4>(base);
        }
        delay(2);
        u32 index = readR(irc >> 12);
        if (!(irc & 0x800)) index = sext<2>(index);
        // Only the 68020 scales the index; the 68010 ignores bits 10-8.
        if constexpr (C == C68020) index <<= (irc >> 9) & 3;
        target = base + sext<1>(irc) + index;
        reg.pc += 2;
        delay(4);
    } else if constexpr (M == MODE_AW) {
        target = sext<2>(irc);
        reg.pc += 2;
        ircCopy = irc;
        delay(2);
    } else {
        static_assert(M == MODE_AL, "JMP and JSR take control modes only");
        u32 high = irc;
        readExt<C, 2>();
        ircCopy = irc;
        target = high << 16 | irc;
        reg.pc += 2;
        delay(0);
    }
    return target;
}

// The 68020's count for JMP and JSR by mode (the full format adds its own).
template <Mode M> constexpr int kJump020Cycles =
    M == MODE_DI || M == MODE_DIPC ? 5 : M == MODE_IX || M == MODE_IXPC ? 7 : 4;

template <Core C, Instr I, Mode M, int S> void Ruzar::execJmp(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    const u32 next = reg.pc;
    u32 target = jumpTarget<C, M>(opcode);
    if constexpr (C == C68020) {
        reg.pc = target;
        fullPrefetch<C, POLL>();
        closingSync(kJump020Cycles<M>);
        return;
    }
    // Whatever the mode, the frame stacks the address after the opcode.
    if (target & 1) throw AddressError(makeFrame<0>(target, next));
    reg.pc = target;
    fullPrefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execJsr(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 target = jumpTarget<C, M>(opcode);
    constexpr bool kDisp = M == MODE_DI || M == MODE_IX || M == MODE_DIPC || M == MODE_IXPC;
    if constexpr (C == C68010) {
        const u32 ret = reg.pc;
        const bool oddStack = reg.a[7] & 1;
        if (target & 1) {
            if (!oddStack) addressError<kDisp ? AE_SET_RW | AE_SET_DF : 0>(target);
            if constexpr (kDisp) addressError<AE_SET_RW | AE_SET_DF | AE_DEC_PC>(target);
            if constexpr (M == MODE_AI) {
                irc = u16(read<C, PROG, 2>(target & ~1u));
                addressError<AE_SET_RW | AE_SET_DF>(target);
            }
            throw AddressError(makeFrame<AE_SET_RW | AE_SET_DF>(target, reg.pc - 4));
        }
        if (oddStack) {
            // The queue moves on to the return address before the push is refused.
            reg.pc0 = ret;
            ird = irc;
            irc = u16(read<C, PROG, 2>(ret + 2));
            ircCopy = irc;
            reg.a[7] -= 4;
            lastWritten = u16(ret >> 16);
            addressError<AE_DATA>(reg.a[7]);
        }
    } else if constexpr (C == C68000) {
        if (target & 1) addressError<kDisp ? AE_DEC_PC : 0>(target);
    }
    reg.a[7] -= 4;
    if constexpr (C == C68000) {
        write<C, DATA, 4>(reg.a[7], reg.pc);
        reg.pc = target;
        fullPrefetch<C, POLL>();
    } else {
        // The 68010 and 68020 sample the interrupt level during the push.
        write<C, DATA, 4, POLL>(reg.a[7], reg.pc);
        reg.pc = target;
        fullPrefetch<C, 0>();
        if constexpr (C == C68020) closingSync(kJump020Cycles<M>);
    }
}

// An odd stack pointer fails the return before anything moves: the word below it is read.
template <Core C> void Ruzar::checkReturnStack() {
    if (reg.a[7] & 1) {
        ircCopy = u16(read<C, DATA, 2>(reg.a[7] & ~1u));
        addressError<AE_SET_RW | AE_SET_IF>(reg.a[7]);
    }
}

// The jump to a popped return address; the 68020 charges the whole instruction after it.
template <Core C> void Ruzar::returnTo(u32 pc, int cycles020) {
    if constexpr (C == C68020) {
        reg.pc = pc;
        fullPrefetch<C, POLL>();
        closingSync(cycles020);
    } else {
        if (pc & 1) addressError<AE_PROG>(pc);
        reg.pc = pc;
        fullPrefetch<C, POLL>();
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRts(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    else checkReturnStack<C>();
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    returnTo<C>(pc, 10);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRtd(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    else checkReturnStack<C>();
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4 + sext<2>(irc);
    returnTo<C>(pc, 10);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRtr(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    else checkReturnStack<C>();
    u16 ccr = u16(read<C, DATA, 2>(reg.a[7]));
    reg.a[7] += 2;
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    setCCR(u8(ccr));
    returnTo<C>(pc, 14);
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
    if constexpr (C == C68020) addrCycles020 = 0;
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(2);
}


#define FLOW_BCC(I)                                                                \
    RUZAR_INSTANCE_CORES(Bcc, I, MODE_IP, 1) RUZAR_INSTANCE_CORES(Bcc, I, MODE_IP, 2) \
    RUZAR_INSTANCE_CORE(Bcc, C68020, I, MODE_IP, 4)
FLOW_BCC(BCC) FLOW_BCC(BCS) FLOW_BCC(BEQ) FLOW_BCC(BGE) FLOW_BCC(BGT) FLOW_BCC(BHI) FLOW_BCC(BLE)
FLOW_BCC(BLS) FLOW_BCC(BLT) FLOW_BCC(BMI) FLOW_BCC(BNE) FLOW_BCC(BPL) FLOW_BCC(BVC) FLOW_BCC(BVS)
RUZAR_INSTANCE_CORES(Bra, BRA, MODE_IP, 1)
RUZAR_INSTANCE_CORES(Bra, BRA, MODE_IP, 2)
RUZAR_INSTANCE_CORE(Bra, C68020, BRA, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Bsr, BSR, MODE_IP, 1)
RUZAR_INSTANCE_CORES(Bsr, BSR, MODE_IP, 2)
RUZAR_INSTANCE_CORE(Bsr, C68020, BSR, MODE_IP, 4)

#define FLOW_DBCC(I)                 \
    RUZAR_INSTANCE_CORES(Dbcc, I, MODE_IP, 2) \
    RUZAR_INSTANCE_CORE(Dbcc, C68010, loopInstrOf(I, MODE_IP, "Dbcc"), MODE_IP, 2)
FLOW_DBCC(DBCC) FLOW_DBCC(DBCS) FLOW_DBCC(DBEQ) FLOW_DBCC(DBGE) FLOW_DBCC(DBGT) FLOW_DBCC(DBHI)
FLOW_DBCC(DBLE) FLOW_DBCC(DBLS) FLOW_DBCC(DBLT) FLOW_DBCC(DBMI) FLOW_DBCC(DBNE) FLOW_DBCC(DBPL)
FLOW_DBCC(DBVC) FLOW_DBCC(DBVS) FLOW_DBCC(DBF) FLOW_DBCC(DBT)

#define FLOW_CORES_M(M, F, I, S) RUZAR_INSTANCE_CORES(F, I, M, S)
RUZAR_EA_CONTROL(FLOW_CORES_M, Jmp, JMP, 4)
RUZAR_EA_CONTROL(FLOW_CORES_M, Jsr, JSR, 4)
RUZAR_INSTANCE_CORES(Rts, RTS, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Rtr, RTR, MODE_IP, 4)
RUZAR_INSTANCE_CORE(Rtd, C68010, RTD, MODE_IP, 4)
RUZAR_INSTANCE_CORE(Rtd, C68020, RTD, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Link, LINK, MODE_IP, 2)
RUZAR_INSTANCE_CORE(Link, ::ruzar::C68020, LINK, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Unlk, UNLK, MODE_IP, 2)
RUZAR_INSTANCE_CORES(Nop, NOP, MODE_IP, 4)

} // namespace ruzar
