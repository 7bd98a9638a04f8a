// The 68010 core against the 68000 core: every opcode word the two decode alike runs on both
// from the same seeded random registers and memory, and the results, the bus transfers with
// their cycle stamps and the cycles must agree, apart from the differences the 68010 is known
// for (each excused below by a rule that says what differs).
#include "tests/cpu/InstrRig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace varko::cputest {
namespace {

using ruzar::Instr;
using ruzar::Mode;

// Operands live in a window of random bytes well away from code, stack and vectors.
constexpr u32 kWindow = 0x100000;
constexpr u32 kWindowSize = 0x10000;

// What may differ between the two cores for one instance, by rule.
enum Excuse : unsigned {
    SAME = 0,
    CYCLES = 1,      // the 68010 takes other times (bus transfers at other stamps, another total)
    BUS = 2,         // the 68010 makes other transfers (for example no read before a write)
    EVERYTHING = 4,  // the instruction works otherwise on the 68010
};

unsigned excuseOf(const ruzar::InstrInfo& info) {
    switch (Instr(info.instr)) {
        // MOVE from SR is privileged on the 68010; it and CLR write their destination without
        // reading it first.
        case ruzar::MOVEFSR: return EVERYTHING;
        case ruzar::CLR: return BUS | CYCLES;
        // RTE reads the frame's format word; JSR stacks and refills in another order.
        case ruzar::RTE: return EVERYTHING;
        case ruzar::JSR: return BUS | CYCLES;
        // The 68010 divides and multiplies in its own times, and DBcc enters loop mode on a
        // one-word loopable instruction two bytes back.
        case ruzar::DIVU: case ruzar::DIVS: case ruzar::MULU: case ruzar::MULS: return BUS | CYCLES;
        default: break;
    }
    if (info.instr >= ruzar::DBCC && info.instr <= ruzar::DBT) return CYCLES | BUS;
    // Scc to memory writes its byte without reading it first on the 68010.
    if (info.instr >= ruzar::SCC && info.instr <= ruzar::ST && info.mode != ruzar::MODE_DN) return CYCLES | BUS;
    // ADDX.L and SUBX.L -(Ay),-(Ax) write the long high word first, then prefetch; the 68000
    // writes the low word, prefetches, then the high word.
    if ((info.instr == ruzar::ADDX || info.instr == ruzar::SUBX) && info.mode == ruzar::MODE_PD && info.size == 4)
        return CYCLES | BUS;
    // ANDI, EORI and ORI to CCR read the word after the immediate once more before the refill.
    if (info.instr == ruzar::ANDICCR || info.instr == ruzar::EORICCR || info.instr == ruzar::ORICCR)
        return CYCLES | BUS;
    // Data movement and JMP, RTS, RTR and NOP take the 68000's times on the 68010; the other
    // families have 68010 times of their own (ADD.L to Dn in 6 cycles rather than 8, a branch not
    // taken in 6, Scc in its own count...): their results and transfers are compared, not when.
    switch (Instr(info.instr)) {
        case ruzar::MOVE: case ruzar::MOVEA: case ruzar::MOVEQ: case ruzar::MOVEM: case ruzar::MOVEP:
        case ruzar::LEA: case ruzar::EXG: case ruzar::SWAP: case ruzar::EXT:
        case ruzar::JMP: case ruzar::RTS: case ruzar::RTR: case ruzar::NOP:
            return SAME;
        default:
            return CYCLES;
    }
}

// One core with the operand window and the vectors, ready to run a word at kCode.
struct Side : CpuRig<> {
    explicit Side(ruzar::Model m) {
        if (m != ruzar::M68000) useModel(m);
        logSyncs = false;
    }
    // Vector n leads into [kHandlers, kHandlers + 256 * 0x100).
    bool inHandler() const { return reg.pc0 >= kHandlers && reg.pc0 < handlerOf(256); }
};

struct Outcome {
    bool pending = false;
    bool exception = false;
    u32 vector = 0;
};

Outcome runOn(Side& s, const u16* code, const ruzar::Registers& regs) {
    for (int i = 0; i < 6; i++) s.poke16(kCode + 2 * u32(i), code[i]);
    s.reg = regs;
    s.startAt(kCode);
    s.clock = 0;
    s.clearLogs();
    Outcome o;
    try {
        s.execute();
    } catch (const std::runtime_error&) {
        o.pending = true;
        return o;
    }
    o.exception = s.inHandler() || (s.flags & ruzar::CPU_HALTED);
    if (o.exception) o.vector = (s.reg.pc0 - kHandlers) / 0x100;
    return o;
}

bool sameRegisters(const ruzar::Registers& a, const ruzar::Registers& b) {
    for (int i = 0; i < 8; i++)
        if (a.d[i] != b.d[i] || a.a[i] != b.a[i]) return false;
    return a.pc == b.pc && a.pc0 == b.pc0 && a.usp == b.usp && a.isp == b.isp &&
           a.sr.c == b.sr.c && a.sr.v == b.sr.v && a.sr.z == b.sr.z && a.sr.n == b.sr.n &&
           a.sr.x == b.sr.x && a.sr.s == b.sr.s && a.sr.mask == b.sr.mask;
}

bool sameTransfers(const std::vector<BusAccess>& a, const std::vector<BusAccess>& b, bool stamps) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        BusAccess x = a[i], y = b[i];
        if (!stamps) x.clock = y.clock = 0;
        if (!(x == y)) return false;
    }
    return true;
}

TEST(CoreDiff, The68010RunsWhatItSharesWithThe68000AsThe68000Does) {
    Side m0(ruzar::M68000), m1(ruzar::M68010);
    std::mt19937 rng(0x68010);
    for (u32 a = 0; a < kWindowSize; a++) {
        const u8 v = u8(rng());
        m0.poke8(kWindow + a, v);
        m1.poke8(kWindow + a, v);
    }

    int compared = 0, pending = 0, exceptions = 0;
    std::map<u32, int> failuresPerInstr;
    std::map<u32, std::string> firstFailure;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        const ruzar::InstrInfo info = m0.getInstrInfo(u16(op));
        if (info != m1.getInstrInfo(u16(op))) continue;
        if (info.instr == ruzar::ILLEGAL || info.instr == ruzar::LINE_A || info.instr == ruzar::LINE_F) continue;
        const unsigned excuse = excuseOf(info);
        if (excuse & EVERYTHING) continue;
        for (int seed = 0; seed < 2; seed++) {
            u16 code[6] = { u16(op) };
            for (int i = 1; i < 6; i++) code[i] = u16(rng());
            ruzar::Registers r;
            for (int i = 0; i < 8; i++) {
                r.d[i] = u32(rng());
                // Mostly even addresses inside the window, now and then an odd one.
                r.a[i] = kWindow + 0x100 + (u32(rng()) % (kWindowSize - 0x200) & ((rng() & 7) ? ~1u : ~0u));
            }
            const bool super = rng() & 1;
            r.sr.s = super;
            r.sr.mask = 7;
            const u8 ccr = u8(rng());
            r.sr.c = ccr & 1; r.sr.v = ccr >> 1 & 1; r.sr.z = ccr >> 2 & 1; r.sr.n = ccr >> 3 & 1; r.sr.x = ccr >> 4 & 1;
            r.isp = kSsp;
            r.usp = kUsp;
            r.a[7] = super ? kSsp : kUsp;

            const Outcome o0 = runOn(m0, code, r);
            const Outcome o1 = runOn(m1, code, r);
            EXPECT_FALSE(o0.pending) << std::hex << op;
            std::string what;
            if (o1.pending) {
                pending++;
            } else if (o0.exception || o1.exception) {
                // The 68010 stacks another frame (a format word beside SR and PC): only the
                // exception taken is compared.
                exceptions++;
                if (o0.exception != o1.exception || o0.vector != o1.vector) what = "exception taken";
            } else {
                compared++;
                if (!sameRegisters(m0.reg, m1.reg)) what = "registers";
                else if (m0.ird != m1.ird || m0.irc != m1.irc) what = "prefetch queue";
                else if (!(excuse & BUS) && !sameTransfers(m0.busLog, m1.busLog, !(excuse & CYCLES))) what = "bus transfers";
                else if (!(excuse & CYCLES) && m0.clock != m1.clock) what = "cycles";
            }
            if (!what.empty()) {
                if (failuresPerInstr[info.instr]++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "opcode $%04X mode %u size %u: %s", op, info.mode, info.size,
                                  what.c_str());
                    firstFailure[info.instr] = text;
                }
            }
            // Keep the two memories alike for the next run whatever happened.
            for (const BusAccess& w : m0.busLog)
                if (w.write) { m1.poke8(w.addr, m0.peek8(w.addr)); m1.poke8(w.addr + 1, m0.peek8(w.addr + 1)); }
            for (const BusAccess& w : m1.busLog)
                if (w.write) { m0.poke8(w.addr, m1.peek8(w.addr)); m0.poke8(w.addr + 1, m1.peek8(w.addr + 1)); }
        }
    }
    for (const auto& [instr, n] : failuresPerInstr)
        ADD_FAILURE() << "Instr " << instr << ": " << n << " disagreements, first " << firstFailure[instr];
    EXPECT_EQ(pending, 0);
    std::printf("[coredifftest] %d runs compared, %d with an exception, %d refused by the 68010\n",
                compared, exceptions, pending);
    EXPECT_GT(compared + pending, 10000);
}

}  // namespace
}  // namespace varko::cputest
