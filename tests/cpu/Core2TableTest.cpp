// The decoding tables of the 68020-and-later core: the census of every model, the words each
// instruction takes, the model gates of line F, and the builds of setModel's two passes.
#include "tests/cpu/TableRig.h"
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace ruzar;
using namespace varko::cputest;

namespace {

// Builds the tables of model for a core whose CPU model is cpu (the coprocessor gate reads it).
void build(Ruzar& core, Model model, Model cpu, bool registerDasm = true) {
    // Has to be set before the build: createJumpTable consults it while it registers line F, and a
    // later assignment would leave entries gated by the previous CPU model.
    core.cpuModel = cpu;
    core.createJumpTable<C68020>(model, registerDasm);
}

// Words per Instr that every model decodes, by the registration groups' own totals.
std::map<u32, int> commonWords() {
    std::map<u32, int> w;
    auto cond = [&](Instr first, int count, int words) {
        for (int i = 0; i < count; i++) w[first + i] = words;
    };
    // ADD and SUB groups, 5,246 words each.
    w[ADD] = 1400 + 1008; w[ADDA] = 976; w[ADDI] = 24 + 126; w[ADDQ] = 192 + 128 + 1008; w[ADDX] = 384;
    // Copies the ADD counts, so the line above has to run first; operator[] on a missing key would
    // insert a 0 and pass it on.
    w[SUB] = w[ADD]; w[SUBA] = w[ADDA]; w[SUBI] = w[ADDI]; w[SUBQ] = w[ADDQ]; w[SUBX] = w[ADDX];
    // AND and OR groups, 2,432 words each; EOR 1,352.
    w[AND] = 1272 + 1008; w[ANDI] = 150; w[ANDICCR] = 1; w[ANDISR] = 1;
    w[OR] = w[AND]; w[ORI] = 150; w[ORICCR] = 1; w[ORISR] = 1;
    w[EOR] = 1200; w[EORI] = 150; w[EORICCR] = 1; w[EORISR] = 1;
    // Shifts and rotates: register count, immediate count, memory.
    for (Instr i : { ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR }) w[i] = 192 + 192 + 42;
    // Bits and bit fields.
    w[BTST] = 64 + 360 + 8 + 44;
    // The three that write their operand have 42 memory modes: 8 * 42 = 336 words with the bit
    // number in a register. BTST only reads, which adds the two PC-relative modes and, in the
    // register form, an immediate operand: 8 * 45 = 360 words, and 44 with an immediate bit
    // number.
    w[BCHG] = w[BCLR] = w[BSET] = 64 + 336 + 8 + 42;
    for (Instr i : { BFTST, BFEXTU, BFEXTS, BFFFO }) w[i] = 8 + 28;
    // These write the field back, which rules out the two PC-relative modes: 26 memory words
    // instead of 28.
    for (Instr i : { BFCHG, BFCLR, BFSET, BFINS }) w[i] = 8 + 26;
    // Conditional instructions.
    w[BRA] = w[BSR] = 256;
    cond(BCC, 14, 256);
    cond(DBCC, 16, 8);
    cond(SCC, 16, 50);
    cond(TRAPCC, 16, 3);
    // Compare, check, clear, test and compare-and-swap: 4,109 words.
    w[CAS] = 126; w[CAS2] = 2; w[CHK] = 848; w[CHK2] = 84; w[CLR] = 150; w[CMP] = 1400;
    w[CMPA] = 976; w[CMPI] = 156; w[CMPM] = 192; w[TST] = 175;
    // Negate, multiply, divide, BCD, pack, extend, swap and TAS: 2,896 words.
    w[ABCD] = w[SBCD] = 128; w[DIVS] = w[DIVU] = w[MULS] = w[MULU] = 424; w[DIVL] = w[MULL] = 53;
    w[EXT] = 16; w[EXTB] = 8; w[NBCD] = 50; w[NEG] = w[NEGX] = w[NOT] = 150;
    w[PACK] = w[UNPK] = 128; w[SWAP] = 8; w[TAS] = 50;
    // Data movement: lines 1 to 3 and MOVEQ.
    w[MOVE] = 9726 - 976; w[MOVEA] = 976; w[MOVEQ] = 2048;
    // Special data movement: 1,190 words.
    w[MOVEM] = 140; w[MOVEP] = 256; w[MOVES] = 126; w[MOVEC] = 2; w[MOVEFCCR] = 50;
    w[MOVETCCR] = 53; w[MOVEFSR] = 50; w[MOVETSR] = 53; w[MOVEUSP] = 16; w[LEA] = 224;
    w[PEA] = 28; w[EXG] = 192;
    // Flow and system.
    w[BKPT] = 8; w[LINK] = 16; w[JMP] = w[JSR] = 28; w[TRAP] = 16; w[UNLK] = 8;
    for (Instr i : { NOP, RESET, RTD, RTE, RTR, RTS, STOP, TRAPV }) w[i] = 1;
    // CALLM, RTM and the line-F instructions are left out because they vary with the model;
    // CensusOfEveryModel adds them for each case.
    return w;
}

} // namespace

TEST(Core2Table, RegistrationGroupsClaimTheirWordCounts) {
    // The words per group of instructions, counted in a built table.
    TestHost cpu;
    build(cpu, M68020, M68020);
    std::map<u32, int> w;
    for (u32 op = 0; op <= 0xFFFF; op++) w[cpu.getInstrInfo(u16(op)).instr]++;
    auto sum = [&](std::initializer_list<Instr> set) {
        int n = 0;
        for (Instr i : set) n += w[i];
        return n;
    };
    EXPECT_EQ(sum({ ADD, ADDA, ADDI, ADDQ, ADDX }), 5246);
    EXPECT_EQ(sum({ AND, ANDI, ANDICCR, ANDISR }), 2432);
    EXPECT_EQ(sum({ EOR, EORI, EORICCR, EORISR }), 1352);
    EXPECT_EQ(sum({ CAS, CAS2, CHK, CHK2, CLR, CMP, CMPA, CMPI, CMPM, TST }), 4109);
    EXPECT_EQ(sum({ ABCD, SBCD, DIVS, DIVU, DIVL, MULS, MULU, MULL, EXT, EXTB, NBCD, NEG, NEGX,
                    NOT, PACK, UNPK, SWAP, TAS }), 2896);
    EXPECT_EQ(sum({ MOVEM, MOVEP, MOVES, MOVEC, MOVEFCCR, MOVETCCR, MOVEFSR, MOVETSR, MOVEUSP,
                    LEA, PEA, EXG }), 1190);
    EXPECT_EQ(sum({ CALLM, RTM }), 44);
}

TEST(Core2Table, CensusOfEveryModel) {
    ASSERT_FALSE(handlerNames().empty()) << "no handler symbols in the test binary";
    // Defaults left when the CPU model is the model built, and the line-F words by model.
    struct Case { Model model; int illegal, lineF; std::map<u32, int> lineFWords; };
    // The line-F totals in the cases follow from these maps. The coprocessor words add up to 2608,
    // and 4096 - 2608 = 1488 stay LINE_F; the cache words add up to 296, leaving 3800; PFLUSH and
    // PTEST take 48 more, leaving 3752.
    const std::map<u32, int> coprocessor = { { CPBCC, 1024 }, { CPGEN, 512 }, { CPRESTORE, 288 },
                                             { CPSAVE, 272 }, { CPTRAPCC, 48 }, { CPSCC, 400 },
                                             { CPDBCC, 64 } };
    const std::map<u32, int> cache = { { CINV, 128 }, { CPUSH, 128 }, { MOVE16, 40 } };
    std::map<u32, int> lc040 = cache;
    lc040[PFLUSH] = 32;
    lc040[PTEST] = 16;
    std::map<u32, int> m040 = lc040;
    // A further 259 words bring the 68040 to 603, so 4096 - 603 = 3493 stay LINE_F. CPGEN counts
    // 64 here, not the coprocessor map's 512, as this map starts from lc040, which has no
    // coprocessor entries.
    for (auto [instr, words] : std::map<u32, int>{ { CPGEN, 64 }, { 188, 64 }, { 190, 8 }, { 197, 36 },
                                                  { 198, 34 }, { 199, 50 }, { 202, 3 } })
        m040[instr] = words;
    const Case cases[] = {
        { M68EC020, 9925, 1488, coprocessor }, { M68020, 9925, 1488, coprocessor },
        { M68EC030, 9969, 1488, coprocessor }, { M68030, 9969, 1488, coprocessor },
        { M68EC040, 9969, 3800, cache },       { M68LC040, 9969, 3752, lc040 },
        { M68040, 9969, 3493, m040 },
    };
    TestHost cpu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        build(cpu, c.model, c.model);
        const Census census = checkTables(cpu, C68020, true);
        EXPECT_EQ(census.illegal, c.illegal);
        EXPECT_EQ(census.lineA, 4096);
        EXPECT_EQ(census.lineF, c.lineF);
        EXPECT_EQ(census.loops, 11008);
        EXPECT_EQ(census.loop.size(), 249u);

        std::map<u32, int> expected = commonWords();
        // Relies on the order of Model, in which the two 68020 models come before the later ones.
        // The 28 + 16 = 44 words added here are the difference between the 9925 illegal words of
        // the 68020 and the 9969 of the later models.
        if (c.model <= M68020) expected[CALLM] = 28, expected[RTM] = 16;
        for (auto [instr, words] : c.lineFWords) expected[instr] = words;
        std::map<u32, int> seen = census.perInstr;
        // The defaults are checked through their own census counts above. Once they are removed,
        // the maps must match key for key, so an instruction registered by mistake fails just as a
        // missing one does.
        seen.erase(ILLEGAL);
        seen.erase(LINE_A);
        seen.erase(LINE_F);
        EXPECT_EQ(seen, expected);
    }
}

TEST(Core2Table, LoopTableIsThe68000s) {
    TestHost cpu;
    // A new host holds the 68000 tables, so the copy has to be taken before the build replaces
    // them.
    const Snapshot m68000(cpu);
    build(cpu, M68030, M68030);
    for (u32 op = 0; op <= 0xFFFF; op++) ASSERT_EQ(cpu.loopTable[op], m68000.loop[op]) << std::hex << op;
}

TEST(Core2Table, WordsAtTheEdgesOfTheRows) {
    struct Case { u16 op; const char* family; InstrInfo info; };
    // Many rows come in pairs around a boundary. A displacement byte of 0xFF makes 0x60FF a long
    // branch, while 0x60FE keeps the byte size. TRAPcc ends at 0x56FC, with 0x56FD illegal. TST
    // takes an address register as a word (0x4A48) but not as a byte (0x4A08), and BFTST accepts
    // d16(PC) (0xE8FA) where BFCHG (0xEAFA) does not.
    const Case cases[] = {
        { 0x60FF, "Bra", { BRA, MODE_IP, 4 } },           // a long branch now
        { 0x60FE, "Bra", { BRA, MODE_IP, 1 } },
        { 0x61FF, "Bsr", { BSR, MODE_IP, 4 } },
        { 0x66FF, "Bcc", { BNE, MODE_IP, 4 } },
        { 0x56FC, "Trapcc", { TRAPNE, MODE_IP, 1 } },
        { 0x56FA, "Trapcc", { TRAPNE, MODE_IP, 2 } },
        { 0x56FB, "Trapcc", { TRAPNE, MODE_IP, 4 } },
        { 0x56FD, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xE8C0, "BitFieldDn", { BFTST, MODE_DN, 4 } },
        { 0xE8FA, "BitFieldEa", { BFTST, MODE_DIPC, 4 } },
        { 0xEAFA, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xE8D8, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xEFC0, "BitFieldDn", { BFINS, MODE_DN, 4 } },
        { 0x4100, "Chk", { CHK, MODE_DN, 4 } },
        { 0x41BC, "Chk", { CHK, MODE_IM, 2 } },
        { 0x4188, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x00D0, "ChkCmp2", { CHK2, MODE_AI, 1 } },
        { 0x02FB, "ChkCmp2", { CHK2, MODE_IXPC, 2 } },
        { 0x00D8, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0AD0, "Cas", { CAS, MODE_AI, 1 } },
        { 0x0CF9, "Cas", { CAS, MODE_AL, 2 } },
        { 0x0EFC, "Cas2", { CAS2, MODE_IM, 4 } },
        { 0x0AFC, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4A48, "Tst", { TST, MODE_AN, 2 } },
        { 0x4A08, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4A3C, "Tst", { TST, MODE_IM, 1 } },
        { 0x4AFC, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4C3C, "Mull", { MULL, MODE_IM, 4 } },
        { 0x4C7C, "Divl", { DIVL, MODE_IM, 4 } },
        { 0x4C08, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x49C7, "Extb", { EXTB, MODE_DN, 4 } },
        { 0x480F, "Link", { LINK, MODE_IP, 4 } },
        { 0x8148, "PackPd", { PACK, MODE_PD, 2 } },
        { 0x8180, "UnpkDn", { UNPK, MODE_DN, 2 } },
        { 0x06C0, "Rtm", { RTM, MODE_IP, 4 } },
        { 0x06F9, "Callm", { CALLM, MODE_AL, 4 } },
        { 0x06D8, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4E7A, "MovecRcRx", { MOVEC, MODE_IP, 4 } },
        { 0xF000, "CpGen", { CPGEN, MODE_IP, 0 } },
        { 0xF048, "CpDbcc", { CPDBCC, MODE_IP, 0 } },
        { 0xF078, "CpScc", { CPSCC, MODE_AW, 1 } },
        { 0xF07A, "CpTrapcc", { CPTRAPCC, MODE_IP, 2 } },
        { 0xF0C0, "CpBcc", { CPBCC, MODE_IP, 4 } },
        { 0xF110, "CpSave", { CPSAVE, MODE_AI, 2 } },
        { 0xF100, "LineF", { LINE_F, MODE_IP, 0 } },
    };
    TestHost cpu;
    build(cpu, M68020, M68020);
    for (const Case& c : cases) {
        auto exec = handlerNames().of(cpu.execTable[c.op]);
        ASSERT_TRUE(exec) << std::hex << c.op;
        EXPECT_EQ(exec->family, c.family) << std::hex << c.op;
        EXPECT_EQ(cpu.getInstrInfo(c.op), c.info) << std::hex << c.op;
    }
}

TEST(Core2Table, LineFGatesByModelAndCpuModel) {
    struct Case { Model model, cpu; u16 op; InstrInfo info; };
    // Model and CPU model vary separately to show which of the two opens a word. With a 68030
    // table, 0xF03D is CPGEN even beside a 68000 CPU, but 0xF200 falls back to LINE_F, being a
    // coprocessor word. With a 68040 table beside a 68020 CPU, words the 68040 does not claim,
    // such as 0xF2A0, keep their coprocessor entry.
    const Case cases[] = {
        { M68EC020, M68000, 0xF000, { LINE_F, MODE_IP, 0 } },   // the coprocessors follow the CPU
        { M68EC020, M68EC040, 0xF000, { LINE_F, MODE_IP, 0 } },
        { M68030, M68030, 0xF000, { CPGEN, MODE_DN, 0 } },      // the 68030 MMU group
        { M68030, M68030, 0xF03C, { CPGEN, MODE_IM, 0 } },
        { M68030, M68030, 0xF03D, { CPGEN, MODE_IP, 0 } },
        { M68030, M68030, 0xF200, { CPGEN, MODE_IP, 0 } },      // cpGEN of coprocessor 1
        { M68030, M68000, 0xF03D, { CPGEN, MODE_IP, 0 } },
        { M68030, M68000, 0xF200, { LINE_F, MODE_IP, 0 } },
        { M68EC030, M68EC030, 0xF000, { CPGEN, MODE_IP, 0 } },
        { M68EC040, M68EC040, 0xF400, { CINV, MODE_AI, 0 } },
        { M68EC040, M68EC040, 0xF420, { CPUSH, MODE_AI, 0 } },
        { M68EC040, M68EC040, 0xF620, { MOVE16, MODE_IP, 0 } },
        { M68EC040, M68EC040, 0xF500, { LINE_F, MODE_IP, 0 } },
        { M68LC040, M68LC040, 0xF518, { PFLUSH, MODE_AI, 0 } },
        { M68LC040, M68LC040, 0xF568, { PTEST, MODE_AI, 0 } },
        { M68LC040, M68LC040, 0xF558, { LINE_F, MODE_IP, 0 } },
        { M68040, M68040, 0xF2C0, { 188, MODE_IP, 4 } },
        { M68040, M68040, 0xF2A0, { LINE_F, MODE_IP, 0 } },
        { M68040, M68040, 0xF27C, { 202, MODE_IP, 0 } },
        { M68040, M68040, 0xF23F, { CPGEN, MODE_IP, 0 } },
        { M68040, M68020, 0xF2A0, { CPBCC, MODE_IP, 2 } },      // the coprocessor entry stays
        { M68040, M68020, 0xF27D, { CPTRAPCC, MODE_IP, 2 } },
        { M68040, M68020, 0xF400, { CINV, MODE_AI, 0 } },
        { M68040, M68020, 0xF628, { CPGEN, MODE_IP, 0 } },
        { M68040, M68020, 0xF000, { CPGEN, MODE_IP, 0 } },
    };
    TestHost cpu;
    for (const Case& c : cases) {
        // Each row rebuilds the same host, so a build has to replace what the one before it left:
        // 0xF200 is CPGEN in the 68030/68030 row and must be LINE_F again in the later 68030/68000
        // row.
        build(cpu, c.model, c.cpu);
        EXPECT_EQ(cpu.getInstrInfo(c.op), c.info) << c.model << "/" << c.cpu << " " << std::hex << c.op;
    }
}

TEST(Core2Table, ExecOnlyFormKeepsDasm) {
    TestHost cpu;
    build(cpu, M68020, M68020);
    const Snapshot full(cpu);
    // Removes the full build's entries, which would otherwise let the comparisons below pass
    // without the second build having written anything.
    scramble(cpu);
    build(cpu, M68020, M68020, false);
    const Snapshot execOnly(cpu);
    EXPECT_TRUE(execOnly.exec == full.exec && execOnly.loop == full.loop && execOnly.info == full.info);
    for (u32 op = 0; op <= 0xFFFF; op++) ASSERT_EQ(cpu.dasmTable[op], sentinelDasm) << std::hex << op;
}

TEST(Core2Table, SetModelSplitsTheTablesBetweenTheModels) {
    // A 68020 disassembler beside a 68040 CPU: CALLM and RTM list, the CPU takes them as ILLEGAL;
    // the FPU's words run as the 68040's and list as LINE-F, as the coprocessor interface follows
    // the CPU model.
    TestHost cpu;
    cpu.logBus = false;
    ASSERT_TRUE(cpu.setModel(M68040, M68020));
    EXPECT_EQ(handlerNames().of(cpu.dasmTable[0x06F9])->family, "Callm");
    EXPECT_EQ(handlerNames().of(cpu.dasmTable[0x06C0])->family, "Rtm");
    // The info record goes with the CPU's tables: 0x06F9 lists as Callm, yet its record says
    // ILLEGAL, in step with the exec entry.
    EXPECT_EQ(cpu.getInstrInfo(0x06F9), (InstrInfo{ ILLEGAL, MODE_IP, 0 }));
    EXPECT_EQ(handlerNames().of(cpu.execTable[0x06F9])->family, "Illegal");
    EXPECT_EQ(cpu.getInstrInfo(0xF2C0), (InstrInfo{ 188, MODE_IP, 4 }));
    EXPECT_EQ(handlerNames().of(cpu.dasmTable[0xF2C0])->family, "LineF");

    // And the reverse: a 68040 disassembler beside a 68020 CPU.
    ASSERT_TRUE(cpu.setModel(M68020, M68040));
    // This runs on the same host, so the second setModel also has to undo the first: 0x06F9
    // changes from Callm to Illegal in the disassembly table and the other way round in the exec
    // table.
    EXPECT_EQ(handlerNames().of(cpu.dasmTable[0x06F9])->family, "Illegal");
    EXPECT_EQ(handlerNames().of(cpu.execTable[0x06F9])->family, "Callm");
    // 0xF2C0 lies both in the 68040's block and in the coprocessor range. The disassembly table
    // lists the 68040's FBcc, while the CPU's tables, built for the 68020, do not get that block
    // and hold CPBCC.
    EXPECT_EQ(handlerNames().of(cpu.dasmTable[0xF2C0])->family, "FBcc");
    EXPECT_EQ(cpu.getInstrInfo(0xF2C0), (InstrInfo{ CPBCC, MODE_IP, 4 }));
}
