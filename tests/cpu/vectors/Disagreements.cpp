#include "tests/cpu/vectors/Disagreements.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace varko::cpuvectors {

int eaMode(std::uint16_t field) {
    int mode = (field >> 3) & 7;
    if (mode < 7) return mode;
    int reg = field & 7;
    return reg <= 4 ? 7 + reg : 12;
}

namespace {

// ---- helpers for predicates and rewrites ----

bool is(const Facts& f, std::string_view group) { return f.group == group; }
bool in(const Facts& f, std::initializer_list<std::string_view> groups) {
    return std::find(groups.begin(), groups.end(), f.group) != groups.end();
}

// The word at addr before the instruction (the test bus starts from zeroed RAM).
std::uint16_t wordAt(const Facts& f, std::uint32_t addr) {
    addr &= 0xFFFFFE;
    for (const MemWord& w : f.initialMemory)
        if (w.addr == addr) return w.value;
    return 0;
}

std::uint32_t opcodeAddress(const Facts& f) { return f.initial.pc - 4; }

// The seven writes that follow the refused access: the 68000's group-0 frame.
bool hasGroupZeroFrame(const Expectation& e) {
    if (!e.addressError || e.fault + 7 > e.bus.size()) return false;
    for (std::size_t i = e.fault; i < e.fault + 7; ++i)
        if (!e.bus[i].write || !e.bus[i].word) return false;
    return true;
}

// Once in the core's order (frame-order below), frame word k of the group-0 frame is
// bus[fault + k]: 0 PC low, 1 PC high, 2 SR, 3 IR, 4 fault address low, 5 high, 6 access word.
Transfer& frameWord(Expectation& e, int k) { return e.bus[e.fault + std::size_t(k)]; }

void setStackedPc(Expectation& e, std::uint32_t pc) {
    frameWord(e, 0).data = pc & 0xFFFF;
    frameWord(e, 1).data = (pc >> 16) & 0xFFFF;
}
std::uint32_t stackedPc(Expectation& e) { return frameWord(e, 1).data << 16 | frameWord(e, 0).data; }
std::uint32_t stackedFault(Expectation& e) { return frameWord(e, 5).data << 16 | frameWord(e, 4).data; }

// Moves the transfers [from, to) by delta cycles.
void shift(Expectation& e, std::size_t from, std::size_t to, std::int64_t delta) {
    for (std::size_t i = from; i < to && i < e.bus.size(); ++i) e.bus[i].at += delta;
}

// The core spends no bus cycle on the refused access: everything after it comes 2 cycles
// sooner.
void noBusCycleBeforeFault(Expectation& e) {
    e.cycles -= 2;
    shift(e, e.fault, e.bus.size(), -2);
}

// Swaps two transfers' contents; each slot keeps its cycle.
void swapSlots(Expectation& e, std::size_t i, std::size_t j) {
    std::swap(e.bus[i], e.bus[j]);
    std::swap(e.bus[i].at, e.bus[j].at);
}

// Moves the transfer at i to position j (i < j), the others moving up; slots keep their cycles.
void moveSlot(Expectation& e, std::size_t i, std::size_t j) {
    for (std::size_t k = i; k < j; ++k) swapSlots(e, k, k + 1);
}

// A long transferred as two word accesses in the order low word (at a), high word (at a - 2)
// is put high word first, for reads or writes in data space before any fault.
void highWordFirst(Expectation& e, bool writes) {
    std::size_t end = e.addressError ? e.fault : e.bus.size();
    for (std::size_t i = 0; i + 1 < end; ++i) {
        Transfer& lo = e.bus[i];
        Transfer& hi = e.bus[i + 1];
        if (lo.write == writes && hi.write == writes && lo.word && hi.word && (lo.fc & 3) == 1 &&
            hi.fc == lo.fc && ((lo.addr - 2) & 0xFFFFFF) == hi.addr) {
            swapSlots(e, i, i + 1);
            ++i;
        }
    }
}

// Puts An back by delta; A7 is USP or SSP by the S bit the instruction began with, and a
// supervisor A7 carries the frame pushed below it along.
void moveAn(const Facts& f, Expectation& e, int reg, std::int32_t delta) {
    if (reg < 7) {
        e.regs.a[reg] += std::uint32_t(delta);
    } else if (f.user()) {
        e.regs.usp += std::uint32_t(delta);
    } else {
        e.regs.ssp += std::uint32_t(delta);
        if (hasGroupZeroFrame(e))
            for (int k = 0; k < 7; ++k) {
                Transfer& w = frameWord(e, k);
                w.addr = (w.addr + std::uint32_t(delta)) & 0xFFFFFF;
            }
    }
}
std::uint32_t finalAn(const Facts& f, const Expectation& e, int reg) {
    if (reg < 7) return e.regs.a[reg];
    return f.user() ? e.regs.usp : e.regs.ssp;
}
std::uint32_t initialAn(const Facts& f, int reg) {
    if (reg < 7) return f.initial.a[reg];
    return f.user() ? f.initial.usp : f.initial.ssp;
}

// The read (fc data or program) that the vector refuses, and which register field names it.
bool faultsOnRead(const Facts& f) { return f.vector.addressError && !f.vector.faultWrite; }

// The (An)+ register whose read the vector refuses: the mode 3 operand, or either of CMPM's.
int postincrementRegister(const Facts& f) {
    auto at = [&f](int r) { return f.vector.faultAddr == (initialAn(f, r) & 0xFFFFFE); };
    if (f.mode == 3 && at(f.reg)) return f.reg;
    if ((f.opcode & 0xF138) == 0xB108) {
        int ay = f.opcode & 7, ax = (f.opcode >> 9) & 7;
        if (at(ay)) return ay;
        if (at(ax)) return ax;
    }
    return -1;
}

// CHK's bound: Dn's low word, the immediate, or the word the vector reads from memory.
bool chkBound(const Facts& f, std::uint16_t& bound) {
    if (f.mode == 0) bound = std::uint16_t(f.initial.d[f.reg]);
    else if (f.mode == 11) bound = std::uint16_t(f.initial.irc);
    else if (f.mode == 1) return false;
    else if (f.mode == 9 || f.mode == 10) {
        // The extension word's refill, then the operand read in program space.
        if (f.vector.bus.size() < 2) return false;
        bound = std::uint16_t(f.vector.bus[1].data);
    } else {
        auto read = std::find_if(f.vector.bus.begin(), f.vector.bus.end(), [](const Transfer& t) {
            return !t.write && ((t.fc & 3) == 1 || t.fc == 0);
        });
        if (read == f.vector.bus.end()) return false;
        bound = std::uint16_t(read->data);
    }
    return true;
}

// Extension words of a MOVEM addressing mode (after the mask).
int movemExtensions(int mode) {
    switch (mode) {
        case 5: case 6: case 7: case 9: case 10: return 1;
        case 8: return 2;
        default: return 0;
    }
}

// ---- the classes ----

// The core writes the 14-byte address-error frame from the top word down, one word below the
// other (PC low, PC high, SR, IR, fault address low, high, access word); the vectors write it
// PC low, SR, PC high, IR, fault low, access word, fault high. Same words at the same
// addresses; and the core spends its 2 idle cycles after the frame, before the vector fetch,
// where the vectors spend them before it, so the frame writes come 2 cycles sooner (the
// vector fetch and the total are the same).
bool frameOrderApplies(const Facts& f) { return hasGroupZeroFrame(f.vector); }
void frameOrderExcuse(const Facts&, Expectation& e) {
    auto first = e.bus.begin() + std::ptrdiff_t(e.fault);
    std::uint32_t top = first->addr;
    std::array<Transfer, 7> frame;
    std::copy(first, first + 7, frame.begin());
    std::stable_sort(frame.begin(), frame.end(), [top](const Transfer& x, const Transfer& y) {
        return ((top - x.addr) & 0xFFFFFF) < ((top - y.addr) & 0xFFFFFF);
    });
    for (std::size_t i = 0; i < 7; ++i) {
        std::int64_t slot = first[std::ptrdiff_t(i)].at;
        first[std::ptrdiff_t(i)] = frame[i];
        first[std::ptrdiff_t(i)].at = slot - 2;
    }
}

const Rule kRules[] = {
    // Runs first: the rules below find the frame words in the core's order.
    {"frame-order", false, frameOrderApplies, frameOrderExcuse},

    // ANDI, EORI and ORI to CCR and to SR make their discarded read in data space, at the
    // word after the next opcode; the vectors read program space at the next opcode.
    {"logic-to-sr-read", false,
     +[](const Facts& f) {
         bool ccr = in(f, {"ANDItoCCR", "EORItoCCR", "ORItoCCR"});
         bool sr = in(f, {"ANDItoSR", "EORItoSR", "ORItoSR"});
         return (ccr || (sr && !f.user())) && !f.vector.addressError && f.vector.bus.size() == 3;
     },
     +[](const Facts& f, Expectation& e) {
         Transfer& t = e.bus[1];
         t.addr = (t.addr + 2) & 0xFFFFFF;
         t.fc = (t.fc & 4) | 1;
         t.data = wordAt(f, t.addr);
     }},

    // MOVE to CCR and MOVE to SR make their discarded program read at the word after the
    // next opcode, not at the next opcode.
    {"move-to-sr-read", false,
     +[](const Facts& f) {
         return (is(f, "MOVEtoCCR") || (is(f, "MOVEtoSR") && !f.user())) &&
                !f.vector.addressError && f.vector.bus.size() >= 2;
     },
     +[](const Facts& f, Expectation& e) {
         Transfer& t = e.bus[e.bus.size() - 2];
         t.addr = (t.addr + 2) & 0xFFFFFF;
         t.data = wordAt(f, t.addr);
     }},

    // JSR pushes the return address (high word first) before the first read at the target;
    // the vectors read the target's first word before the push.
    {"jsr-push-first", false,
     +[](const Facts& f) { return is(f, "JSR") && !f.vector.addressError && f.vector.bus.size() >= 4; },
     +[](const Facts&, Expectation& e) { moveSlot(e, e.bus.size() - 4, e.bus.size() - 2); }},

    // An odd branch, jump or return target, and UNLK's odd frame pointer: the core finds the
    // odd address before any bus cycle and spends none on it, so the exception comes 2 cycles
    // sooner.
    {"odd-target", false,
     +[](const Facts& f) {
         if (!faultsOnRead(f) || !hasGroupZeroFrame(f.vector)) return false;
         if (in(f, {"JMP", "Bcc", "RTS", "RTR", "RTE"})) return (f.vector.faultFc & 3) == 2;
         if (is(f, "UNLINK")) return true;
         return is(f, "JSR") && (f.mode == 2 || f.mode == 7 || f.mode == 8);
     },
     +[](const Facts&, Expectation& e) { noBusCycleBeforeFault(e); }},

    // JSR with a displacement to an odd target stacks the extension word's address (the
    // opcode's address + 2) and finds the odd address before any bus cycle.
    {"odd-jsr-displacement", false,
     +[](const Facts& f) {
         return is(f, "JSR") && faultsOnRead(f) && hasGroupZeroFrame(f.vector) &&
                (f.mode == 5 || f.mode == 6 || f.mode == 9 || f.mode == 10);
     },
     +[](const Facts& f, Expectation& e) {
         noBusCycleBeforeFault(e);
         setStackedPc(e, opcodeAddress(f) + 2);
     }},

    // DBcc with a false condition and an odd target stacks the target + 2 and finds the odd
    // address before any bus cycle.
    {"odd-dbcc-target", false,
     +[](const Facts& f) { return is(f, "DBcc") && faultsOnRead(f) && hasGroupZeroFrame(f.vector); },
     +[](const Facts&, Expectation& e) {
         noBusCycleBeforeFault(e);
         setStackedPc(e, stackedFault(e) + 2);
     }},

    // BSR to an odd target faults before it pushes the return address: no push, A7 as it was,
    // the stacked PC is the opcode's address + 2, the exception 2 cycles sooner.
    {"odd-bsr-target", false,
     +[](const Facts& f) {
         return is(f, "BSR") && faultsOnRead(f) && hasGroupZeroFrame(f.vector) && f.vector.fault == 2 &&
                f.vector.bus[0].write && f.vector.bus[1].write;
     },
     +[](const Facts& f, Expectation& e) {
         // The push was two word writes, 8 cycles.
         e.bus.erase(e.bus.begin(), e.bus.begin() + 2);
         e.fault -= 2;
         e.cycles -= 8;
         shift(e, 0, e.bus.size(), -8);
         moveAn(f, e, 7, 4);
         noBusCycleBeforeFault(e);
         setStackedPc(e, opcodeAddress(f) + 2);
     }},

    // A word or long read through (An)+ that raises an address error leaves An as it was;
    // the vectors advance it.
    {"postincrement-fault", false,
     +[](const Facts& f) { return faultsOnRead(f) && postincrementRegister(f) >= 0; },
     +[](const Facts& f, Expectation& e) {
         int r = postincrementRegister(f);
         moveAn(f, e, r, std::int32_t(initialAn(f, r) - finalAn(f, e, r)));
     }},

    // DIVU, DIVS and CHK: the operand read that faults costs 2 more cycles before the
    // exception (the handler spends them after the refused read).
    {"div-chk-fault-late", false,
     +[](const Facts& f) { return in(f, {"DIVU", "DIVS", "CHK"}) && hasGroupZeroFrame(f.vector); },
     +[](const Facts&, Expectation& e) {
         e.cycles += 2;
         shift(e, e.fault, e.bus.size(), 2);
     }},

    // DIVU and DIVS refill the prefetch queue right after the divisor is fetched and spend
    // the division time after it; the vectors spend it before the prefetch. Only the cycle of
    // the prefetch differs, so only --timing sees it.
    {"div-prefetch-first", true,
     +[](const Facts& f) {
         return in(f, {"DIVU", "DIVS"}) && !f.vector.addressError && !f.vector.bus.empty() &&
                std::none_of(f.vector.bus.begin(), f.vector.bus.end(),
                             [](const Transfer& t) { return t.write; });
     },
     +[](const Facts&, Expectation& e) {
         std::size_t last = e.bus.size() - 1;
         e.bus[last].at = last ? e.bus[last - 1].at + 4 : 2;
     }},

    // ADD and SUB (and ADDI, SUBI, ADDQ, SUBQ) write a long result to memory high word first;
    // the vectors write the low word first.
    {"long-write-order", false,
     +[](const Facts& f) { return in(f, {"ADD.l", "SUB.l"}); },
     +[](const Facts&, Expectation& e) { highWordFirst(e, true); }},

    // ADDX and SUBX -(Ay),-(Ax) read each long high word first; the vectors read the low word
    // first.
    {"predecrement-long-read-order", false,
     +[](const Facts& f) { return in(f, {"ADDX.l", "SUBX.l"}) && (f.opcode & 0x0008); },
     +[](const Facts&, Expectation& e) { highWordFirst(e, false); }},

    // MOVEM raises its address error before any bus cycle of the transfer: the exception
    // comes 2 cycles sooner.
    {"movem-fault-before-transfer", false,
     +[](const Facts& f) { return in(f, {"MOVEM.w", "MOVEM.l"}) && hasGroupZeroFrame(f.vector); },
     +[](const Facts&, Expectation& e) { noBusCycleBeforeFault(e); }},

    // MOVEM ea,list with d8(An,Xn) or d8(PC,Xn) stacks PC - 2 in its address-error frame, 4
    // below the vectors' PC (which adds 2 as for the other modes).
    {"movem-index-frame-pc", false,
     +[](const Facts& f) {
         return in(f, {"MOVEM.w", "MOVEM.l"}) && (f.opcode & 0x0400) && hasGroupZeroFrame(f.vector) &&
                (f.mode == 6 || f.mode == 10);
     },
     +[](const Facts&, Expectation& e) { setStackedPc(e, stackedPc(e) - 4); }},

    // MOVEM.L ea,list reads its discarded word at the start address, before the first
    // register; the vectors read it after the last register.
    {"movem-long-discard-first", false,
     +[](const Facts& f) {
         return is(f, "MOVEM.l") && (f.opcode & 0x0400) && !f.vector.addressError &&
                f.vector.bus.size() >= 2 + std::size_t(movemExtensions(f.mode));
     },
     +[](const Facts& f, Expectation& e) {
         std::size_t first = 1 + std::size_t(movemExtensions(f.mode));
         std::size_t discard = e.bus.size() - 2;
         std::uint32_t start = first < discard ? e.bus[first].addr : e.bus[discard].addr;
         for (std::size_t k = discard; k > first; --k) swapSlots(e, k, k - 1);
         Transfer& t = e.bus[first];
         t.addr = start;
         t.data = wordAt(f, start);
         t.fc = (t.fc & 4) | 1;
     }},

    // The discarded word read of MOVEM.W ea,list is a data-space read in the PC-relative
    // modes too.
    {"movem-pc-discard-space", false,
     +[](const Facts& f) {
         return is(f, "MOVEM.w") && (f.opcode & 0x0400) && (f.mode == 9 || f.mode == 10) &&
                !f.vector.addressError && f.vector.bus.size() >= 2;
     },
     +[](const Facts&, Expectation& e) {
         Transfer& t = e.bus[e.bus.size() - 2];
         t.fc = (t.fc & 4) | 1;
     }},

    // MOVEM.L list,-(An) writes each register high word first, like every other long write.
    {"movem-predecrement-order", false,
     +[](const Facts& f) { return is(f, "MOVEM.l") && !(f.opcode & 0x0400) && f.mode == 4; },
     +[](const Facts&, Expectation& e) { highWordFirst(e, true); }},

    // STOP consumes its immediate: PC moves past it and the next opcode is read into IRC
    // (2 cycles in), all within its 4 cycles.
    {"stop-fetch", false,
     +[](const Facts& f) { return is(f, "STOP") && !f.user() && f.vector.bus.empty(); },
     +[](const Facts& f, Expectation& e) {
         e.regs.pc += 4;
         e.regs.irc = wordAt(f, f.initial.pc);
         e.bus.push_back({2, f.initial.pc & 0xFFFFFF, e.regs.irc, 6, false, true, false});
     }},

    // TRAPV with V set makes its discarded program read in the mode the instruction began in
    // (the vectors already read in supervisor space).
    {"trapv-read-space", false,
     +[](const Facts& f) { return is(f, "TRAPV") && (f.initial.sr & 2) && !f.vector.bus.empty(); },
     +[](const Facts& f, Expectation& e) { e.bus[0].fc = f.user() ? 2 : 6; }},

    // BTST Dn,#imm reads no operand beyond its immediate and takes 8 cycles, not 10.
    {"btst-immediate", false,
     +[](const Facts& f) { return is(f, "BTST") && (f.opcode & 0x0100) && f.mode == 11; },
     +[](const Facts&, Expectation& e) { e.cycles -= 2; }},

    // MOVE.L to -(An) with a misaligned address: the core finds the odd address before any
    // cycle of the write and spends no bus cycle on it.
    {"odd-predecrement-long-write", false,
     +[](const Facts& f) {
         return is(f, "MOVE.l") && ((f.opcode >> 6) & 7) == 4 && f.vector.addressError &&
                f.vector.faultWrite && hasGroupZeroFrame(f.vector);
     },
     +[](const Facts&, Expectation& e) { noBusCycleBeforeFault(e); }},

    // MOVE from memory to abs.L: the core checks the destination address before any cycle of
    // the write and spends no bus cycle on an odd one.
    {"odd-absolute-long-write", false,
     +[](const Facts& f) {
         return in(f, {"MOVE.w", "MOVE.l"}) && ((f.opcode >> 6) & 0x3F) == 0x0F && f.mode >= 2 &&
                f.mode <= 10 && f.vector.faultWrite &&
                hasGroupZeroFrame(f.vector);
     },
     +[](const Facts&, Expectation& e) { noBusCycleBeforeFault(e); }},

    // MOVEA address errors stack the PC without the mode's adjustment: the vectors add 2 for
    // -(An) and subtract 2 for the displacement and index modes.
    {"movea-frame-pc", false,
     +[](const Facts& f) {
         return in(f, {"MOVEA.w", "MOVEA.l"}) && hasGroupZeroFrame(f.vector) &&
                ((f.mode == 4 && is(f, "MOVEA.w")) || f.mode == 5 || f.mode == 6 || f.mode == 9 ||
                 f.mode == 10);
     },
     +[](const Facts& f, Expectation& e) { setStackedPc(e, stackedPc(e) + (f.mode == 4 ? -2u : 2u)); }},

    // CHK with a negative Dn: the core spends 4 cycles on the negative path before the
    // exception; the vectors spend 2 when Dn - bound overflows.
    {"chk-negative-time", false,
     +[](const Facts& f) {
         if (!is(f, "CHK") || f.vector.addressError) return false;
         std::uint16_t dn = std::uint16_t(f.initial.d[(f.opcode >> 9) & 7]);
         std::uint16_t bound = 0;
         if (!chkBound(f, bound) || !(dn & 0x8000)) return false;
         std::uint16_t diff = std::uint16_t(dn - bound);
         return ((dn ^ bound) & (dn ^ diff) & 0x8000) != 0;
     },
     +[](const Facts&, Expectation& e) {
         e.cycles += 2;
         auto first = std::find_if(e.bus.begin(), e.bus.end(), [](const Transfer& t) { return t.write; });
         shift(e, std::size_t(first - e.bus.begin()), e.bus.size(), 2);
     }},

    // MOVE.W to -(An) at an odd address in user mode with C clear: the core's access word
    // has I/N set.
    {"move-predecrement-access-word", false,
     +[](const Facts& f) {
         return is(f, "MOVE.w") && ((f.opcode >> 6) & 7) == 4 && f.user() && !(f.initial.sr & 1) &&
                f.vector.faultWrite &&
                hasGroupZeroFrame(f.vector);
     },
     +[](const Facts&, Expectation& e) { frameWord(e, 6).data |= 0x08; }},
};
}  // namespace

std::span<const Rule> disagreementRules() { return kRules; }

namespace {

// The words before the instruction with the writes of bus made on them, for the addresses
// of the initial memory, of extra and of every write.
std::vector<MemWord> replay(const Facts& f, std::span<const MemWord> extra,
                            const std::vector<Transfer>& bus) {
    std::vector<MemWord> words(f.initialMemory.begin(), f.initialMemory.end());
    auto slot = [&words](std::uint32_t addr) -> std::uint16_t& {
        for (MemWord& w : words)
            if (w.addr == addr) return w.value;
        words.push_back({addr, 0});
        return words.back().value;
    };
    for (const MemWord& w : extra) slot(w.addr);
    for (const Transfer& t : bus) {
        if (!t.write) continue;
        std::uint16_t& w = slot(t.addr & 0xFFFFFE);
        if (t.word) w = std::uint16_t(t.data);
        else if (t.addr & 1) w = std::uint16_t((w & 0xFF00) | (t.data & 0xFF));
        else w = std::uint16_t((w & 0x00FF) | (t.data & 0xFF) << 8);
    }
    return words;
}

}  // namespace

void settleMemory(const Facts& f, Expectation& e) {
    // A word the rewrite leaves as the vector's own writes leave it keeps the vector's final
    // value; only the words the rewritten writes change differently take their new value.
    std::vector<MemWord> before = replay(f, f.vector.memory, f.vector.bus);
    std::vector<MemWord> after = replay(f, f.vector.memory, e.bus);
    std::vector<MemWord> settled = f.vector.memory;
    auto find = [](std::vector<MemWord>& words, std::uint32_t addr) {
        return std::find_if(words.begin(), words.end(), [addr](const MemWord& w) { return w.addr == addr; });
    };
    for (const MemWord& w : after) {
        auto old = find(before, w.addr);
        if (old != before.end() && old->value == w.value) continue;
        auto have = find(settled, w.addr);
        if (have != settled.end()) have->value = w.value;
        else settled.push_back(w);
    }
    e.memory = std::move(settled);
}

}  // namespace varko::cpuvectors
