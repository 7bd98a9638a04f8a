// The status-register instructions, MOVE USP, MOVEC, RTE, STOP, RESET, TRAP and TRAPV.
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

// The end of RTE: the restored SR is in force when an odd return address is reported.
template <Core C> void resumeAt(Ruzar& cpu, u16 sr, u32 pc) {
    // The caller must have moved A7 past the frame before coming here, because setSR can change
    // which stack A7 stands for and a later adjustment would land on the wrong one.
    cpu.setSR(sr);
    // The test stands before the assignment below, so an odd target is reported as the fault
    // address while reg.pc still holds its old value.
    if (pc & 1) cpu.addressError<AE_PROG>(pc);
    cpu.reg.pc = pc;
    cpu.fullPrefetch<C, POLL>();
}

// The privilege test of the supervisor instructions: in user mode the violation is taken
// (the 68020 counts 34 cycles after it) and the instruction does nothing else.
template <Core C> bool userModeRefused(Ruzar& cpu) {
    // A true result means the exception has already been taken and its cycles counted, so the
    // caller must return at once, with no prefetch or closingSync of its own.
    if (cpu.reg.sr.s) return false;
    cpu.execException<C>(M68kException::PrivilegeViolation);
    if constexpr (C == C68020) cpu.closingSync(34);
    return true;
}

// The 68020's count of MOVE to and from SR by mode; the CCR forms take 4 fewer.
template <Mode M> constexpr int kSrMove020Cycles = M == MODE_DN ? 8
    : M == MODE_PD || M == MODE_DI || M == MODE_DIPC ? 13
    : M == MODE_IX || M == MODE_IXPC ? 15
    : M == MODE_IM ? 10 : 12;

// MOVE from SR or CCR to Dn on the 68010 and 68020: the refill, then the register.
template <Core C, bool Sr> void moveStatusToDn(Ruzar& cpu, u16 opcode) {
    if constexpr (C == C68020) cpu.addrCycles020 = 0;
    // Only the SR form is privileged. On these cores user code reads its flags through the CCR
    // form, which skips the test.
    if constexpr (Sr) {
        if (userModeRefused<C>(cpu)) return;
    }
    cpu.prefetch<C, POLL>();
    cpu.writeD<2>(opcode & 7, Sr ? cpu.getSR() : cpu.getCCR());
    if constexpr (C == C68020) cpu.closingSync(Sr ? 8 : 4);
}

// MOVE from SR or CCR to memory on the 68010 and 68020: the destination is not read first.
template <Core C, Mode M, bool Sr> void moveStatusToEa(Ruzar& cpu, u16 opcode) {
    if constexpr (C == C68020) cpu.addrCycles020 = 0;
    if constexpr (Sr) {
        if (userModeRefused<C>(cpu)) return;
    }
    // These waits apply to the 68010 alone; the 68020 accounts for its time in the closingSync at
    // the end.
    auto delay = [&](int cycles) {
        if constexpr (C == C68010) cpu.doSync(cycles);
    };
    const int n = opcode & 7;
    u32 ea;
    if constexpr (M == MODE_AI) {
        ea = cpu.reg.a[n];
        delay(2);
    } else if constexpr (M == MODE_PI) {
        // The register is not stepped yet: ea has to be the old address, and the increment follows
        // the write further down.
        ea = cpu.reg.a[n];
        delay(4);
    } else if constexpr (M == MODE_PD) {
        delay(2);
        cpu.reg.a[n] -= 2;
        ea = cpu.reg.a[n];
        delay(2);
    } else {
        ea = cpu.computeEA<C, M, 2>(n);
    }
    const u16 value = Sr ? cpu.getSR() : cpu.getCCR();
    cpu.prefetch<C, 0>();
    if constexpr (C == C68010) {
        // The 68010 cannot write a word to an odd address. The error is raised by hand so that the
        // output buffer and the address space describe the write that was about to start. By then
        // (An)+ has already been stepped, as -(An) was above. The 68020 allows misaligned data and
        // skips this check.
        if (ea & 1) {
            if constexpr (M == MODE_PI) cpu.reg.a[n] += 2;
            cpu.lastWritten = value;
            cpu.addrSpace = DATA;
            cpu.addressError<AE_WRITE | AE_INC_PC>(ea);
        }
    }
    // The interrupt poll goes with the last bus access. That is the write here, which is why the
    // prefetch above passes 0.
    cpu.write<C, DATA, 2, POLL>(ea, value);
    if constexpr (M == MODE_PI) cpu.reg.a[n] += 2;
    // For an indexed destination this gives 15 cycles from SR and 15 - 4 = 11 from CCR.
    if constexpr (C == C68020) cpu.closingSync(kSrMove020Cycles<M> - (Sr ? 0 : 4));
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveSrRg(u16 opcode) {
    // MOVE from SR is unprivileged on the 68000, so the path below has no user-mode test. The
    // later cores get theirs in the helper.
    if constexpr (C != C68000) {
        moveStatusToDn<C, true>(*this, opcode);
        return;
    }
    prefetch<C, POLL>();
    doSync(2);
    writeD<2>(opcode & 7, getSR());
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveSrEa(u16 opcode) {
    if constexpr (C != C68000) {
        moveStatusToEa<C, M, true>(*this, opcode);
        return;
    }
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
    // ea keeps the old address, so the write below still goes to the word just read. Unlike in
    // moveStatusToEa, the step comes before the write.
    if constexpr (M == MODE_PI) reg.a[n] += 2;
    prefetch<C, 0>();
    u16 sr = getSR();
    lastWritten = sr;
    write<C, DATA, 2, POLL>(ea, sr);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveCcrRg(u16 opcode) {
    // False selects the CCR, which drops the privilege test. The 68000 has no MOVE from CCR, so
    // this is instantiated for the two later cores only.
    moveStatusToDn<C, false>(*this, opcode);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveCcrEa(u16 opcode) {
    moveStatusToEa<C, M, false>(*this, opcode);
}

template <Core C, Mode M> u32 Ruzar::srSource(u16 opcode) {
    // An immediate is simply the extension word. The other modes read a word operand, for the CCR
    // form as well, and leave it to the caller to narrow it.
    if constexpr (M == MODE_IM) {
        return readExt<C, 2>();
    } else {
        u32 ea = 0, v = 0;
        readOp<C, M, 2, operandFlags<M, 2>()>(opcode & 7, &ea, &v);
        return v;
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveToSr(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    // The test has to precede the operand fetch: a refused instruction must neither access memory
    // nor step an address register.
    if (userModeRefused<C>(*this)) return;
    u32 v = srSource<C, M>(opcode);
    if constexpr (C != C68020) doSync(4);
    // SR changes before the two program reads that follow, so both take place under the new
    // supervisor bit. The value of the first is dropped; it is made for its bus cycle.
    setSR(u16(v));
    (void)read<C, PROG, 2>(reg.pc + 2);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(kSrMove020Cycles<M>);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveToCcr(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    u32 v = srSource<C, M>(opcode);
    if constexpr (C != C68020) doSync(4);
    // Only the low byte of the word reaches the flags: an operand of 0xFF04 sets the CCR from
    // 0x04.
    setCCR(u8(v));
    (void)read<C, PROG, 2>(reg.pc + 2);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(kSrMove020Cycles<M> - 4);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveAnUsp(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    if constexpr (C == C68010) doSync(2);
    prefetch<C, POLL>();
    // Past the privilege test A7 is a supervisor stack pointer, so the user's pointer lies parked
    // in reg.usp and can be written directly. Register number 7 copies the supervisor's A7.
    reg.usp = reg.a[opcode & 7];
    if constexpr (C == C68020) closingSync(2);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMoveUspAn(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    if constexpr (C == C68010) doSync(2);
    prefetch<C, POLL>();
    reg.a[opcode & 7] = reg.usp;
    if constexpr (C == C68020) closingSync(2);
}

namespace {

// The control registers MOVEC reaches: the 68010 has SFC, DFC, USP and VBR; the 68020 adds
// CACR, CAAR, MSP and ISP. The code is compared in all twelve bits.
template <Core C> bool movecKnows(u32 code) {
    // Both MOVEC handlers depend on this filter. Their switches treat whatever is left over as
    // 0x804, so a code admitted here without a case of its own would act on ISP.
    if (code == 0x000 || code == 0x001 || code == 0x800 || code == 0x801) return true;
    return C == C68020 && (code == 0x002 || (code >= 0x802 && code <= 0x804));
}

// An unknown control register: the illegal-instruction exception stacks the MOVEC's address.
template <Core C> void movecRefused(Ruzar& cpu) {
    // The extension word has already been consumed, which puts PC one word past the opcode.
    cpu.reg.pc -= 2;
    cpu.execException<C>(M68kException::IllegalInstruction);
    if constexpr (C == C68020) cpu.closingSync(20);
}

} // namespace

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovecRcRx(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    if constexpr (C == C68010) doSync(4);
    const u32 ext = readI<C, 2>();
    const u32 code = ext & 0xFFF;
    if (!movecKnows<C>(code)) {
        movecRefused<C>(*this);
        return;
    }
    u32 v = 0;
    switch (code) {
        case 0x000: v = reg.sfc; break;
        case 0x001: v = reg.dfc; break;
        case 0x002: v = reg.cacr; break;
        case 0x800: v = reg.usp; break;
        case 0x801: v = reg.vbr; break;
        case 0x802: v = reg.caar; break;
        // While M is set, A7 itself is the master stack pointer and reg.msp is only its parking
        // place, so the live register is read. ISP in the default case mirrors this. The S bit is
        // known to be set here, so A7 cannot be the user's.
        case 0x803: v = reg.sr.m ? reg.a[7] : reg.msp; break;
        default: v = reg.sr.m ? reg.isp : reg.a[7]; break;
    }
    // The top four bits number the general register, data registers first. An extension word of
    // 0x9801 gives rn = 9 and code 0x801, so VBR goes to A1.
    const int rn = int(ext >> 12);
    if (rn < 8) reg.d[rn] = v;
    else reg.a[rn - 8] = v;
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(6);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execMovecRxRc(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    if constexpr (C == C68010) doSync(2);
    const u32 ext = readI<C, 2>();
    const u32 code = ext & 0xFFF;
    if (!movecKnows<C>(code)) {
        movecRefused<C>(*this);
        return;
    }
    const u32 v = readR(int(ext >> 12));
    switch (code) {
        // The function code registers hold three bits: writing 0xD leaves 5.
        case 0x000: reg.sfc = v & 7; break;
        case 0x001: reg.dfc = v & 7; break;
        case 0x002: setCACR(v); break;
        case 0x800: reg.usp = v; break;
        case 0x801: reg.vbr = v; break;
        case 0x802: setCAAR(v); break;
        // The conditional names the register itself, so a write to the stack in use changes A7 at
        // once.
        case 0x803: (reg.sr.m ? reg.a[7] : reg.msp) = v; break;
        default: (reg.sr.m ? reg.isp : reg.a[7]) = v; break;
    }
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(12);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndiccr(u16) {
    if constexpr (C != C68000) {
        // The 68010 and 68020 make no extra read: the refill follows the new flags.
        if constexpr (C == C68020) addrCycles020 = 0;
        else doSync(8);
        const u32 imm = readI<C, 2>() & 0xFF;
        setCCR(u8(logicOp<I>(getCCR(), imm)));
        prefetch<C, POLL>();
        if constexpr (C == C68020) closingSync(12);
        return;
    }
    // The immediate is the word waiting in irc and must be taken before readExt replaces it.
    u32 imm = irc & 0xFF;
    readExt<C, 2>();
    setCCR(u8(logicOp<I>(getCCR(), imm)));
    doSync(8);
    (void)read<C, DATA, 2>(reg.pc + 2);
    prefetch<C, POLL>();
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execAndisr(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    u32 imm = irc;
    readExt<C, 2>();
    if constexpr (C != C68000) {
        ircCopy = irc;   // the 68000 leaves the copy to the refill
        if constexpr (C == C68010) doSync(4);
        // All sixteen bits take part, so this can leave supervisor mode: SR 0x2700 with ANDI
        // 0xDFFF becomes 0x0700.
        setSR(u16(logicOp<I>(getSR(), imm)));
    } else {
        u32 sr = getSR();
        doSync(8);
        setSR(u16(logicOp<I>(sr, imm)));
    }
    (void)read<C, DATA, 2>(reg.pc + 2);
    prefetch<C, POLL>();
    if constexpr (C == C68020) closingSync(12);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execRte(u16) {
    if constexpr (C == C68010) {
        rte010();
        return;
    } else if constexpr (C == C68020) {
        rte020();
        return;
    }
    if (userModeRefused<C>(*this)) return;
    // The 68000's frame has no format word: SR lies at A7 and the PC two bytes above it, six bytes
    // in all.
    u16 sr = u16(read<C, DATA, 2>(reg.a[7]));
    reg.a[7] += 2;
    u32 pc = read<C, DATA, 4>(reg.a[7]);
    reg.a[7] += 4;
    resumeAt<C>(*this, sr, pc);
}

// The 68010 returns from its short frame (format 0) and its bus-fault frame (format 8).
void Ruzar::rte010() {
    constexpr Core C = C68010;
    if (userModeRefused<C>(*this)) return;
    // Everything is read at offsets from this copy, and A7 moves only once the frame has been
    // accepted. A format error therefore leaves the refused frame on the stack.
    const u32 sp = reg.a[7];
    const u16 format = u16(read<C, DATA, 2>(sp + 6));
    u16 sr;
    u32 pc;
    if (format >> 12 == 0x0) {
        sr = u16(read<C, DATA, 2>(sp));
        pc = read<C, DATA, 4>(sp + 2);
        reg.a[7] = sp + 8;
    } else if (format >> 12 == 0x8) {
        sr = u16(read<C, DATA, 2>(sp));
        pc = read<C, DATA, 4>(sp + 2);
        (void)read<C, DATA, 2>(sp + 8);
        (void)read<C, DATA, 4>(sp + 10);
        // A frame whose internal word names a fault the core cannot resume is refused.
        if (read<C, DATA, 2>(sp + 26) & 0x3C00) {
            doSync(4);
            execException(M68kException::FormatError);
            return;
        }
        // The rest is read for its bus cycles and dropped. Execution goes on at the stacked PC,
        // not inside the faulted instruction.
        for (u32 off : { 28u, 14u, 16u, 18u, 20u, 22u, 24u }) (void)read<C, DATA, 2>(sp + off);
        for (u32 off : { 34u, 36u, 38u, 42u, 46u, 50u, 54u }) (void)read<C, DATA, 4>(sp + off);
        reg.a[7] = sp + 58;
    } else {
        // The flags change before the exception is taken, so the SR it stacks shows them. A format
        // word of 0xA000 sets N, 0x2000 clears it; X and C stay.
        reg.sr.n = format >> 15;
        reg.sr.z = 0;
        reg.sr.v = 0;
        doSync(4);
        (void)read<C, DATA, 4>(sp + 2);
        execException(M68kException::FormatError);
        return;
    }
    resumeAt<C>(*this, sr, pc);
}

// The 68020 walks the frame up the stack; a throwaway frame (format 1) hands on to the frame
// on top of the stack its SR selects.
void Ruzar::rte020() {
    constexpr Core C = C68020;
    addrCycles020 = 0;
    if (userModeRefused<C>(*this)) return;
    // pop works on the live A7, not on a copy, so once setSR has switched stacks the next pop
    // comes from the new one.
    auto pop = [this]<int S>() {
        const u32 v = read<C, DATA, S>(reg.a[7]);
        reg.a[7] += S;
        return v;
    };
    u16 sr;
    u32 pc = 0;
    for (;;) {
        // The format word is looked at without popping, so an unknown format leaves A7 on that
        // frame. Throwaway frames passed earlier stay popped.
        const u16 format = u16(read<C, DATA, 2>(reg.a[7] + 6));
        const int kind = format >> 12;
        if (kind != 0x0 && kind != 0x1 && kind != 0x2 && kind != 0xB) {
            execException(M68kException::FormatError);
            closingSync(4);
            return;
        }
        sr = u16(pop.template operator()<2>());
        pc = pop.template operator()<4>();
        (void)pop.template operator()<2>();
        if (kind == 0x1) {
            setSR(sr);
            continue;
        }
        if (kind == 0x2) (void)pop.template operator()<4>();
        if (kind == 0xB) {
            // The fields from offset 8 on, in the order the frame lays them out.
            constexpr int kFields[] = { 2, 2, 2, 2, 4, 2, 2, 4, 4, 4, 4, 4, 4, 2, 4, 2,
                                        4, 4, 4, 4, 4, 4, 4, 4, 4 };
            // These sizes add up to 84 bytes, which with the 8 already popped make the 92 bytes of
            // format B.
            for (int size : kFields) {
                if (size == 4) (void)pop.template operator()<4>();
                else (void)pop.template operator()<2>();
            }
        }
        break;
    }
    // SR may switch A7 to another stack, so it is restored only after the last pop.
    setSR(sr);
    reg.pc = pc;
    fullPrefetch<C, POLL>();
    closingSync(20);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execStop(u16 opcode) {
    if constexpr (C == C68020) addrCycles020 = 0;
    willExecute("execStop", I, M, S, opcode);
    if (refusedInUserMode<C>()) return;
    // The next opcode is fetched once, without an IPL poll: a stopped CPU polls on its own.
    const u16 sr = u16(readExt<C>());
    ircCopy = irc;
    // The new interrupt mask must be in place before the stopped flag is set, since it decides
    // which interrupts can wake the CPU.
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
    // A refusal has returned above, so this hook is not called for a RESET that did not take
    // place.
    didExecute("execReset", I, M, S, opcode);
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTrap(u16 opcode) {
    if constexpr (C == C68020) {
        addrCycles020 = 0;
        // The low four bits are the trap number, which selects one of the vectors 32 to 47: opcode
        // 0x4E43 is TRAP #3 and uses vector 35.
        execException<C>(M68kException::TrapInstruction, opcode & 15);
        closingSync(20);
    } else {
        doSync(4);
        execException<C>(M68kException::TrapInstruction, opcode & 15);
    }
}

template <Core C, Instr I, Mode M, int S> void Ruzar::execTrapv(u16) {
    if constexpr (C == C68020) addrCycles020 = 0;
    // With V clear the instruction is no more than the refill. The additional read at PC + 2
    // belongs to the trapping path.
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


#define SYSTEM_CORES_M(M, F, I, S) RUZAR_INSTANCE_CORES(F, I, M, S)
// For MOVE from CCR and MOVEC, which the 68000 lacks. Their handlers have no 68000 path and must
// not be instantiated for it.
#define SYSTEM_LATER_M(M, F, I, S) \
    RUZAR_INSTANCE_CORE(F, C68010, I, M, S) RUZAR_INSTANCE_CORE(F, C68020, I, M, S)
RUZAR_INSTANCE_CORES(MoveSrRg, MOVEFSR, MODE_DN, 2)
RUZAR_EA_MEM_ALT(SYSTEM_CORES_M, MoveSrEa, MOVEFSR, 2)
SYSTEM_LATER_M(MODE_DN, MoveCcrRg, MOVEFCCR, 2)
RUZAR_EA_MEM_ALT(SYSTEM_LATER_M, MoveCcrEa, MOVEFCCR, 2)
RUZAR_EA_DATA(SYSTEM_CORES_M, MoveToSr, MOVETSR, 2)
RUZAR_EA_DATA(SYSTEM_CORES_M, MoveToCcr, MOVETCCR, 2)
RUZAR_INSTANCE_CORES(MoveAnUsp, MOVEUSP, MODE_IP, 4)
RUZAR_INSTANCE_CORES(MoveUspAn, MOVEUSP, MODE_IP, 4)
SYSTEM_LATER_M(MODE_IP, MovecRcRx, MOVEC, 4)
SYSTEM_LATER_M(MODE_IP, MovecRxRc, MOVEC, 4)
RUZAR_INSTANCE_CORES(Andiccr, ANDICCR, MODE_IM, 1)
RUZAR_INSTANCE_CORES(Andiccr, EORICCR, MODE_IM, 1)
RUZAR_INSTANCE_CORES(Andiccr, ORICCR, MODE_IM, 1)
RUZAR_INSTANCE_CORES(Andisr, ANDISR, MODE_IM, 2)
RUZAR_INSTANCE_CORES(Andisr, EORISR, MODE_IM, 2)
RUZAR_INSTANCE_CORES(Andisr, ORISR, MODE_IM, 2)
RUZAR_INSTANCE_CORES(Rte, RTE, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Stop, STOP, MODE_IP, 2)
RUZAR_INSTANCE_CORES(Reset, RESET, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Trap, TRAP, MODE_IP, 4)
RUZAR_INSTANCE_CORES(Trapv, TRAPV, MODE_IP, 4)

} // namespace ruzar
