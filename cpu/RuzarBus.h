// Bus access, prefetch and cycle timing. Inline so that every handler carries its own accesses
// with space, size and access flags resolved at compile time. Included by Ruzar.h only.
#pragma once

#include <utility>

namespace ruzar {

// Samples the interrupt pin into reg.ipl at the point of an access marked by POLL. With a nonzero
// iplHoldWindow a new level is taken only once it has stood that many clocks: with a window of 4
// and a change at clock 100, a poll at 103 does not take it into reg.ipl and one at 104 does.
inline void Ruzar::pollIpl() {
    if (iplHoldWindow == 0) {
        reg.ipl = iplPin;
        return;
    }
    if (clock - iplChangeTime >= iplHoldWindow) {
        reg.ipl = iplPin;
        latchedIpl = -1;
    } else if (clock - prevIplChangeTime < iplLatchWindow) {
        // Two changes in quick succession: the newest one counts before the next instruction.
        latchedIpl = iplPin;
    } else {
        // The new level is still too young here, so the poll reports the one that stood before the
        // change.
        reg.ipl = prevIplPin;
        latchedIpl = -1;
    }
}

// An fcSource of 1 or 2 substitutes sfc or dfc; otherwise the code is the supervisor bit times 4
// plus the current space, so s set with addrSpace 2 gives 6.
inline u8 Ruzar::readFC() const {
    if (fcSource == 1) return u8(reg.sfc);
    if (fcSource == 2) return u8(reg.dfc);
    return u8(reg.sr.s * 4 + addrSpace);
}

// Collects the state for an exception frame, with the AE_ flags in F correcting what the core
// holds at the moment of the fault. AE_PROG and AE_DATA overwrite addrSpace itself, and must do so
// before readFC() derives the function code from it.
template <u32 F> StackFrame Ruzar::makeFrame(u32 addr, u32 pc) {
    if (F & AE_PROG) addrSpace = PROG;
    if (F & AE_DATA) addrSpace = DATA;
    u16 fc = readFC();
    StackFrame f;
    // The upper 11 bits come from the opcode, and 0x10 marks a read. With ird 0x3010, function
    // code 5 and neither AE_WRITE nor AE_SET_IN, the word is 0x3015.
    f.accessWord = u16((ird & 0xFFE0) | fc | ((F & AE_WRITE) ? 0 : 0x10) | ((F & AE_SET_IN) ? 0x08 : 0));
    f.faultAddress = addr + ((F & AE_INC_A) ? 2 : 0);
    f.ird = ird;
    f.sr = getSR();
    f.pc = pc + ((F & AE_INC_PC) ? 2 : 0) - ((F & AE_DEC_PC) ? 2 : 0);
    f.functionCode = fc;
    f.specialStatus = u16(fc | ((F & AE_SET_RW) ? 0x100 : 0) | ((F & AE_SET_IF) ? 0x1000 : 0) |
                          ((F & AE_SET_DF) ? 0x2000 : 0));
    return f;
}

template <Core C, AddrSpace AS, int S, u32 F> inline u32 Ruzar::read(u32 addr) {
    // Must be current before the access begins, because readFC() builds the function code from it.
    addrSpace = AS;
    if constexpr (C == C68020) {
        // The 68020 charges its time in the handlers and passes misaligned addresses on.
        u32 a = cpuModel == M68EC020 ? addr & 0xFFFFFF : addr;
        if (flags & CPU_CHECK_WP) [[unlikely]] checkWatchpoint(a, S);
        if constexpr (S == 1) {
            if constexpr ((F & POLL) != 0) pollIpl();
            return read8(a);
        } else if constexpr (S == 2) {
            if constexpr ((F & POLL) != 0) pollIpl();
            return read16(a);
        } else {
            // A long goes out as two word reads, high word first, with the poll just before the
            // last one.
            u32 hi = read16(a);
            if constexpr ((F & POLL) != 0) pollIpl();
            u32 lo = read16(cpuModel == M68EC020 ? (addr + 2) & 0xFFFFFF : addr + 2);
            return hi << 16 | lo;
        }
    } else {
        // The hook cannot come or go inside an access: one test chooses the path for all of it.
        if (syncHooked_) [[unlikely]] return readHooked<C, AS, S, F>(addr);
        return read68k<C, AS, S, F, false>(addr);
    }
}

// Charges its time around the transfer: 2 + 2 cycles for a byte or word, 2 + 4 + 2 for a long. The
// poll comes after the leading sync and before the last transfer, so moving a sync also moves the
// moment the interrupt level is sampled.
template <Core C, AddrSpace AS, int S, u32 F, bool Hooked> inline u32 Ruzar::read68k(u32 addr) {
    syncAs<Hooked>(2);
    if constexpr (S != 1) {
        // Tested on the full address before the watchpoint check and the transfer. Bytes may lie
        // at odd addresses, so they skip the test.
        if (addr & 1) [[unlikely]] addressError<F>(addr);
    }
    u32 a = addr & 0xFFFFFF;
    if (flags & CPU_CHECK_WP) [[unlikely]] checkWatchpoint(a, S);
    u32 result;
    if constexpr (S == 1) {
        if constexpr ((F & POLL) != 0) pollIpl();
        // The span lookup fills result when it succeeds, and read8() is the fallback. A hooked
        // access skips the spans, so it goes through read8() every time.
        if (Hooked || !spans_.read<1>(a, result, reg.sr, clock)) result = read8(a);
    } else if constexpr (S == 2) {
        if constexpr ((F & POLL) != 0) pollIpl();
        if (Hooked || !spans_.read<2>(a, result, reg.sr, clock)) result = read16(a);
    } else {
        u32 hi;
        if (Hooked || !spans_.read<2>(a, hi, reg.sr, clock)) hi = read16(a);
        syncAs<Hooked>(4);
        if constexpr ((F & POLL) != 0) pollIpl();
        u32 lo;
        // Masked after the addition, so a long at 0xFFFFFE takes its low word from address 0.
        const u32 a2 = (addr + 2) & 0xFFFFFF;
        if (Hooked || !spans_.read<2>(a2, lo, reg.sr, clock)) lo = read16(a2);
        result = hi << 16 | lo;
    }
    syncAs<Hooked>(2);
    return result;
}

template <Core C, AddrSpace AS, int S, u32 F> inline void Ruzar::write(u32 addr, u32 val) {
    // Writes count as data accesses whatever AS says.
    addrSpace = DATA;
    if constexpr (C == C68020) {
        u32 a = cpuModel == M68EC020 ? addr & 0xFFFFFF : addr;
        if (flags & CPU_CHECK_WP) [[unlikely]] checkWatchpoint(a, S);
        if constexpr (S == 1) {
            if constexpr ((F & POLL) != 0) pollIpl();
            write8(a, u8(val));
        } else if constexpr (S == 2) {
            if constexpr ((F & POLL) != 0) pollIpl();
            write16(a, u16(val));
        } else {
            u32 a2 = cpuModel != M68EC020 ? addr + 2 : (addr + 2) & 0xFFFFFF;
            // REVERSE changes only the order on the bus, not the result in memory: 0x12345678 to
            // 0x1000 puts 0x5678 at 0x1002 first, then 0x1234 at 0x1000.
            if constexpr ((F & REVERSE) != 0) {
                write16(a2, u16(val));
                if constexpr ((F & POLL) != 0) pollIpl();
                write16(a, u16(val >> 16));
            } else {
                write16(a, u16(val >> 16));
                if constexpr ((F & POLL) != 0) pollIpl();
                write16(a2, u16(val));
            }
        }
    } else {
        if (syncHooked_) [[unlikely]] writeHooked<C, AS, S, F>(addr, val);
        else write68k<C, AS, S, F, false>(addr, val);
    }
}

template <Core C, AddrSpace AS, int S, u32 F, bool Hooked> inline void Ruzar::write68k(u32 addr, u32 val) {
    syncAs<Hooked>(2);
    if constexpr (S != 1) {
        // AE_WRITE is added here so that handlers need not pass it; makeFrame() leaves the 0x10
        // read bit clear for it.
        if (addr & 1) [[unlikely]] addressError<F | AE_WRITE>(addr);
    }
    u32 a = addr & 0xFFFFFF;
    if (flags & CPU_CHECK_WP) [[unlikely]] checkWatchpoint(a, S);
    if constexpr (S == 1) {
        if constexpr ((F & POLL) != 0) pollIpl();
        if (Hooked || !spans_.write<1>(a, val, reg.sr, clock)) write8(a, u8(val));
    } else if constexpr (S == 2) {
        if constexpr ((F & POLL) != 0) pollIpl();
        if (Hooked || !spans_.write<2>(a, val, reg.sr, clock)) write16(a, u16(val));
    } else {
        u32 a2 = (addr + 2) & 0xFFFFFF;
        if constexpr ((F & REVERSE) != 0) {
            if (Hooked || !spans_.write<2>(a2, val & 0xFFFF, reg.sr, clock)) write16(a2, u16(val));
            syncAs<Hooked>(4);
            if constexpr ((F & POLL) != 0) pollIpl();
            if (Hooked || !spans_.write<2>(a, val >> 16, reg.sr, clock)) write16(a, u16(val >> 16));
        } else {
            if (Hooked || !spans_.write<2>(a, val >> 16, reg.sr, clock)) write16(a, u16(val >> 16));
            syncAs<Hooked>(4);
            if constexpr ((F & POLL) != 0) pollIpl();
            if (Hooked || !spans_.write<2>(a2, val & 0xFFFF, reg.sr, clock)) write16(a2, u16(val));
        }
    }
    syncAs<Hooked>(2);
}

// Moves the queue on by one word. On entry irc must hold the word at reg.pc; afterwards ird holds
// that word and irc the one at reg.pc + 2. The copy to ird has to come before the read that
// refills irc.
template <Core C, u32 F> inline void Ruzar::prefetch() {
    ird = irc;
    reg.pc0 = reg.pc;
    irc = u16(read<C, PROG, 2, F>(reg.pc + 2));
    ircCopy = irc;
}

// Loads both queue words from reg.pc, for use when the old contents no longer apply, as in
// Debugger::jump(). Only the second read carries F, so a POLL samples late, after any Delay
// cycles.
template <Core C, u32 F, int Delay> inline void Ruzar::fullPrefetch() {
    irc = u16(read<C, PROG, 2, 0>(reg.pc));
    if constexpr (Delay != 0) doSync(Delay);
    ird = irc;
    reg.pc0 = reg.pc;
    irc = u16(read<C, PROG, 2, F>(reg.pc + 2));
    ircCopy = irc;
}

// A 68020 instruction's one sync at its end: the extra cycles its addressing added, plus the
// instance's constant.
inline void Ruzar::closingSync(int k) { doSync(addrCycles020 + k); }

// Returns true once the privilege violation has been raised, and the handler must then stop
// without doing its work.
template <Core C> inline bool Ruzar::refusedInUserMode() {
    if (reg.sr.s) return false;
    execException<C>(M68kException::PrivilegeViolation);
    if constexpr (C == C68020) closingSync(34);
    return true;
}

// A 68010 loop twin's end in place of the final prefetch: the queue turns round, no word read.
inline void Ruzar::loopEnd() {
    std::swap(ird, irc);
    reg.pc0 = reg.pc;
}

// Hands out the word already waiting in irc and refills the queue behind it, keeping irc equal to
// the word at reg.pc. For a long starting at 0x1002 it joins the words at 0x1002 and 0x1004 and
// leaves reg.pc at 0x1006.
template <Core C, int S> inline u32 Ruzar::readExt() {
    u32 result = irc;
    reg.pc += 2;
    irc = u16(read<C, PROG, 2, 0>(reg.pc));
    if constexpr (S == 4) {
        result = result << 16 | irc;
        reg.pc += 2;
        irc = u16(read<C, PROG, 2, 0>(reg.pc));
    }
    return result;
}

template <Core C, int S> inline u32 Ruzar::readI() {
    u32 result;
    if constexpr (S == 1) {
        // A byte immediate occupies a whole extension word and sits in its low half, so 0x0012
        // yields 0x12 and a full word is still consumed.
        result = irc & 0xFF;
        readExt<C, 2>();
    } else {
        result = readExt<C, S>();
    }
    // readExt() leaves ircCopy alone, so it is brought up to date here.
    ircCopy = irc;
    return result;
}

} // namespace ruzar
