// The tables of every pair of CPU and disassembler models: a word the disassembler lists as an
// instruction is one the model decodes, and the reverse; setModel's tables are those of the
// builders called directly.
#include "tests/cpu/TableRig.h"
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ruzar;
using namespace varko::cputest;

namespace {

constexpr Model kModels[] = { M68000, M68010, M68EC020, M68020, M68EC030,
                              M68030, M68EC040, M68LC040, M68040 };

bool undecodable(u32 instr) { return instr == ILLEGAL || instr == LINE_A || instr == LINE_F; }

bool undecodableFamily(const std::string& f) { return f == "Illegal" || f == "LineA" || f == "LineF"; }

// The builders as setModel runs them, called directly on a fresh core with the CPU model set
// where the coprocessor gate reads it.
void buildDirectly(Ruzar& core, Model cpu, Model dasm) {
    core.cpuModel = cpu;
    auto build = [&](Model m, bool withDasm) {
        switch (coreOf(m)) {
            case C68000: core.createJumpTable<C68000>(m, withDasm); break;
            case C68010: core.createJumpTable<C68010>(m, withDasm); break;
            case C68020: core.createJumpTable<C68020>(m, withDasm); break;
        }
    };
    build(dasm, true);
    if (cpu != dasm) build(cpu, false);
}

} // namespace

TEST(TableGates, DisassemblerListsExactlyTheWordsItsModelDecodes) {
    ASSERT_FALSE(handlerNames().empty()) << "no handler symbols in the test binary";
    // The disassembler table of (cpu, dasm) against the info table the disassembler model's
    // builder leaves beside that CPU model.
    TestHost core, ref;
    for (Model cpu : kModels) {
        for (Model dasm : kModels) {
            SCOPED_TRACE(std::to_string(cpu) + "/" + std::to_string(dasm));
            ASSERT_TRUE(core.setModel(cpu, dasm));
            ASSERT_TRUE(ref.setModel(cpu, dasm));
            ref.createJumpTable(dasm, dasm);
            int wrong = 0;
            for (u32 op = 0; op <= 0xFFFF; op++) {
                const auto d = handlerNames().of(core.dasmTable[op]);
                ASSERT_TRUE(d) << std::hex << op;
                const u32 instr = ref.getInstrInfo(u16(op)).instr;
                if (undecodableFamily(d->family) != undecodable(instr) || d->instr != instr) {
                    if (wrong++ < 5) ADD_FAILURE() << std::hex << "$" << op << ": dasm" << d->family << " beside Instr " << std::dec << instr;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

namespace {

// Words the table decodes that their handlers refuse without the right extension words, as
// the manual leaves them undefined: cpTRAPcc's opmodes 101 to 111, CINV and CPUSH with the
// scope 00, MOVE16 (Ax)+,(Ay)+ whose second word lacks bit 15.
bool refusedByHandler(u16 op, u32 instr) {
    return (instr == CPTRAPCC && (op & 7) >= 5) || ((instr == CINV || instr == CPUSH) && (op & 0x18) == 0) ||
           (instr == MOVE16 && (op & 0xFFF8) == 0xF620);
}

} // namespace

TEST(TableGates, ListedTextFollowsTheModel) {
    // With zero extension words every instruction of every model lists as an instruction, and
    // every word the model does not decode as a data word.
    TestHost core;
    core.logBus = false;
    for (Model m : kModels) {
        SCOPED_TRACE(m);
        ASSERT_TRUE(core.setModel(m, m));
        core.poke16(0x1002, 0);
        core.poke16(0x1004, 0);
        core.poke16(0x1006, 0);
        core.poke16(0x1008, 0);
        int wrong = 0;
        for (u32 op = 0; op <= 0xFFFF; op++) {
            core.poke16(0x1000, u16(op));
            char line[kDasmLineMax];
            core.disassemble(line, 0x1000);
            const bool data = std::strncmp(line, "dc.w", 4) == 0;
            const u32 instr = core.getInstrInfo(u16(op)).instr;
            if (refusedByHandler(u16(op), instr)) continue;
            if (data != undecodable(instr) && wrong++ < 5)
                ADD_FAILURE() << std::hex << "$" << op << ": " << line;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(TableGates, CallmAndRtmOnlyOnThe68020s) {
    // $06D0 $0012: CALLM #$12,(A0); $06C0: RTM D0.
    for (Model m : kModels) {
        SCOPED_TRACE(m);
        TestHost core;
        ASSERT_TRUE(core.setModel(m, m));
        core.logBus = false;
        core.loadWords(0x1000, { 0x06D0, 0x0012, 0x06C0 });
        const bool has = m == M68EC020 || m == M68020;
        char line[kDasmLineMax];
        core.disassemble(line, 0x1000);
        EXPECT_EQ(std::string(line).rfind("callm", 0) == 0, has) << line;
        core.disassemble(line, 0x1004);
        EXPECT_EQ(std::string(line).rfind("rtm", 0) == 0, has) << line;
        EXPECT_EQ(core.getInstrInfo(0x06D0).instr, u32(has ? CALLM : ILLEGAL));
        EXPECT_EQ(core.getInstrInfo(0x06C0).instr, u32(has ? RTM : ILLEGAL));
    }
}

TEST(TableGates, SetModelBuildsWhatTheBuildersBuild) {
    TestHost viaSetModel, direct;
    for (Model cpu : kModels) {
        for (Model dasm : kModels) {
            SCOPED_TRACE(std::to_string(cpu) + "/" + std::to_string(dasm));
            ASSERT_TRUE(viaSetModel.setModel(cpu, dasm));
            scramble(direct);
            buildDirectly(direct, cpu, dasm);
            const Snapshot a(viaSetModel), b(direct);
            EXPECT_EQ(std::memcmp(a.dasm.data(), b.dasm.data(), a.dasm.size() * sizeof(DasmFn)), 0);
            EXPECT_TRUE(a.exec == b.exec && a.loop == b.loop && a.info == b.info);
        }
    }
}

TEST(TableGates, CreateJumpTableTakesItsArgumentsNotTheStoredModels) {
    // $E8C0 $0000: BFTST D0{0:32}, a 68020 word the 68010 does not decode.
    TestHost fresh;
    fresh.logBus = false;
    fresh.loadWords(0x1000, { 0xE8C0, 0x0000 });
    fresh.createJumpTable(M68020, M68020);
    char line[kDasmLineMax];
    fresh.disassemble(line, 0x1000);
    EXPECT_EQ(std::string(line).rfind("bftst", 0), 0u) << line;

    ASSERT_TRUE(fresh.setModel(M68020, M68020));
    fresh.createJumpTable(M68010, M68010);
    fresh.disassemble(line, 0x1000);
    EXPECT_EQ(std::string(line).rfind("dc.w", 0), 0u) << line;
    EXPECT_EQ(fresh.getInstrInfo(0xE8C0).instr, u32(ILLEGAL));
}
