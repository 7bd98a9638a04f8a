/*
 * Moves the processor's state through an archive in one routine that serves both saving and
 * loading. serialize names each field in a fixed order and branches on ar.loading where a loaded
 * value must be unpacked or checked, so that order is the format itself. The registers travel as
 * one packed record, built before the archive call and taken apart after it when loading. Range
 * checks run once the loaded values sit in the core and the State. clockNear stands apart: it only
 * compares a bus time with the current bus clock.
 */
#include <cstring>

#include "machine/Cpu68k.h"
#include "base/StateArchive.h"
#include "machine/VarkoRuzar.h"

namespace {
// The last group, five 32-bit registers, starts at offset 100 and ends at 120, so a new field
// needs a larger record.
constexpr size_t kRegRecord = 120;
// Loaded clocks and times stay within 2^60 cycles; the IPL windows within a few thousand.
constexpr i64 kMaxTime = i64(1) << 60;
constexpr i64 kMaxWindow = i64(1) << 20;
// Negative times pass here; serialize separately demands that the clock itself be at least zero.
bool bounded(i64 t) { return t >= -kMaxTime && t <= kMaxTime; }

// The register record has a fixed layout of its own, so padding is written as zeros.
void packRegisters(const ruzar::Registers& r, u8* b) {
    // Bytes 18-19 and 97-99 belong to no field, and the caller's buffer starts out uninitialized.
    std::memset(b, 0, kRegRecord);
    std::memcpy(b + 0, &r.pc, 4);
    std::memcpy(b + 4, &r.pc0, 4);
    const u8 sr[10] = {r.sr.t1, r.sr.t0, r.sr.s, r.sr.m, r.sr.x, r.sr.n, r.sr.z, r.sr.v, r.sr.c, r.sr.mask};
    std::memcpy(b + 8, sr, 10);
    std::memcpy(b + 20, r.d, 32);
    std::memcpy(b + 52, r.a, 32);
    std::memcpy(b + 84, &r.usp, 4);
    std::memcpy(b + 88, &r.isp, 4);
    std::memcpy(b + 92, &r.msp, 4);
    b[96] = r.ipl;
    const u32 tail[5] = {r.vbr, r.sfc, r.dfc, r.cacr, r.caar};
    std::memcpy(b + 100, tail, 20);
}

void unpackRegisters(const u8* b, ruzar::Registers& r) {
    std::memcpy(&r.pc, b + 0, 4);
    std::memcpy(&r.pc0, b + 4, 4);
    u8* flags[9] = {&r.sr.t1, &r.sr.t0, &r.sr.s, &r.sr.m, &r.sr.x, &r.sr.n, &r.sr.z, &r.sr.v, &r.sr.c};
    // Any non-zero byte becomes 1, so the flags hold exactly 0 or 1. The mask and the IPL are
    // copied as they stand and get their range check at the end of serialize.
    for (int i = 0; i < 9; ++i) *flags[i] = b[8 + i] ? 1 : 0;
    r.sr.mask = b[17];
    std::memcpy(r.d, b + 20, 32);
    std::memcpy(r.a, b + 52, 32);
    std::memcpy(&r.usp, b + 84, 4);
    std::memcpy(&r.isp, b + 88, 4);
    std::memcpy(&r.msp, b + 92, 4);
    r.ipl = b[96];
    u32 tail[5];
    std::memcpy(tail, b + 100, 20);
    r.vbr = tail[0], r.sfc = tail[1], r.dfc = tail[2], r.cacr = tail[3], r.caar = tail[4];
}
}  // namespace

// Both ends are included: a busTime of 1000 with a span of 8 accepts clocks 992 to 1008, and a
// negative span accepts none.
bool Cpu68k::clockNear(i64 busTime, i64 span) const {
    const i64 b = busClockNow();
    return b >= busTime - span && b <= busTime + span;
}

void Cpu68k::serialize(StateArchive& ar) {
    VarkoRuzar& c = *state_->core;
    State& s = *state_;

    ar.value(c.clock);
    u8 regs[kRegRecord];
    // Packing also runs when loading; unpackRegisters reads the buffer only after the archive
    // call.
    packRegisters(c.reg, regs);
    ar.raw(regs, sizeof regs);
    // irc takes the low half and ird the high half: $4E71 and $60FE travel as $60FE4E71.
    u32 prefetch = u32(c.irc) | u32(c.ird) << 16;
    ar.value(prefetch);
    ar.value(c.iplPin);
    ar.value(c.prevIplPin);
    if (ar.loading) {
        unpackRegisters(regs, c.reg);
        c.irc = u16(prefetch);
        c.ird = u16(prefetch >> 16);
    }
    ar.value(c.iplChangeTime);
    ar.value(c.prevIplChangeTime);
    ar.value(c.iplHoldWindow);
    ar.value(c.iplLatchWindow);
    ar.value(c.addrSpace);
    ar.value(c.ircCopy);
    ar.mark("cpu.flags");
    ar.value(c.flags);
    if (ar.loading) {
        // Bounded so that the clock sums and the interrupt-age differences cannot overflow.
        ar.check(c.clock >= 0 && c.clock <= kMaxTime && bounded(c.iplChangeTime) && bounded(c.prevIplChangeTime) &&
                     c.iplHoldWindow >= 0 && c.iplHoldWindow <= kMaxWindow && c.iplLatchWindow >= 0 &&
                     c.iplLatchWindow <= kMaxWindow,
                 "Ruzar::clock out of bounds");
    }
    // Loop mode belongs to the 68010; a 68000 resumed in it would run a handler it lacks.
    if (ar.loading && (c.flags & ruzar::CPU_LOOPING)) ar.check(false, "Ruzar::flags LOOPING forgé (68000)");

    ar.mark("cpu.cpuMul");
    ar.value(s.cpuMul);
    if (ar.loading) ar.check(s.cpuMul == 1 || s.cpuMul == 2, "Cpu68k::state_->cpuMul hors {1,2}");
    if (ar.loading) refreshPlainBus();
    ar.mark("cpu.clockOffset");
    ar.value(s.clockOffset);
    ar.flag(s.vblLine);
    ar.flag(s.hblLine);
    ar.value(s.iplComputed);
    ar.value(s.iplApplied);
    ar.value(s.iplSince);
    ar.value(s.hblPinAt);
    ar.value(s.vblPinAt);
    ar.value(s.nextPinAt);
    ar.value(quantumStartCore_);
    ar.value(quantumStartBus_);
    ar.value(instrStartCore_);
    ar.value(psgWaitInstr_);
    ar.value(aciaWaitInstr_);
    if (ar.loading) {
        // Two values bounded by 2^60 add up to at most 2^61, well inside an i64.
        ar.check(bounded(s.clockOffset) && bounded(s.iplSince), "Cpu68k::state_->clockOffset out of bounds");
        // Interrupt levels and the mask are three-bit: a level above 7 names no autovector.
        ar.check(c.reg.sr.mask <= 7 && c.reg.ipl <= 7 && c.iplPin <= 7 && c.prevIplPin <= 7 && s.iplComputed >= 0 &&
                     s.iplComputed <= 7 && s.iplApplied >= 0 && s.iplApplied <= 7,
                 "Ruzar::ipl/sr.mask outside [0, 7]");
    }
}
