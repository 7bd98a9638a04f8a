// The opcode words of the data-movement and ADD/SUB families in the 68000 tables.
#include "tests/cpu/TestHost.h"

#include <gtest/gtest.h>

using namespace ruzar;
using varko::cputest::TestHost;

namespace {

const TestHost& cpu() {
    static const TestHost host;
    return host;
}

int illegalWords(u32 first, u32 last) {
    int n = 0;
    for (u32 op = first; op <= last; op++) n += cpu().getInstrInfo(u16(op)).instr == ILLEGAL;
    return n;
}

} // namespace

TEST(DataTable, WordsAndTheirInstances) {
    struct Case { u16 op; InstrInfo info; };
    const Case cases[] = {
        { 0x1008, { ILLEGAL, MODE_IP, 0 } },     // MOVE.B A0,D0
        { 0x3148, { MOVE, MODE_AN, 2 } },        // MOVE.W A0,d16(A0)
        { 0x11BC, { MOVE, MODE_IM, 1 } },        // MOVE.B #imm,d8(A0,Xn)
        { 0x21FB, { MOVE, MODE_IXPC, 4 } },      // MOVE.L d8(PC,Xn),abs.W
        { 0x33F9, { MOVE, MODE_AL, 2 } },        // MOVE.W abs.L,abs.L
        { 0x35C0, { ILLEGAL, MODE_IP, 0 } },     // destination mode 7, register 2
        { 0x13FD, { ILLEGAL, MODE_IP, 0 } },     // source mode 7, register 5
        { 0x1040, { ILLEGAL, MODE_IP, 0 } },     // no byte MOVEA
        { 0x3048, { MOVEA, MODE_AN, 2 } },
        { 0x207C, { MOVEA, MODE_IM, 4 } },
        { 0x0108, { MOVEP, MODE_DI, 2 } },       // MOVEP.W d16(A0),D0
        { 0x0F4F, { MOVEP, MODE_DI, 4 } },       // MOVEP.L d16(A7),D7
        { 0x01C8, { MOVEP, MODE_DI, 4 } },       // MOVEP.L D0,d16(A0)
        { 0x41D0, { LEA, MODE_AI, 4 } },
        { 0x41FB, { LEA, MODE_IXPC, 4 } },
        { 0x41D8, { ILLEGAL, MODE_IP, 0 } },     // LEA (A0)+
        { 0x41FC, { ILLEGAL, MODE_IP, 0 } },     // LEA #imm
        { 0x4840, { SWAP, MODE_DN, 2 } },
        { 0x4850, { PEA, MODE_AI, 4 } },
        { 0x4860, { ILLEGAL, MODE_IP, 0 } },     // PEA -(A0)
        { 0x4887, { EXT, MODE_DN, 2 } },
        { 0x48C0, { EXT, MODE_DN, 4 } },
        { 0x48A7, { MOVEM, MODE_PD, 2 } },
        { 0x48D8, { ILLEGAL, MODE_IP, 0 } },     // MOVEM list,(An)+
        { 0x48FA, { ILLEGAL, MODE_IP, 0 } },     // MOVEM list,d16(PC)
        { 0x4CDF, { MOVEM, MODE_PI, 4 } },
        { 0x4CE0, { ILLEGAL, MODE_IP, 0 } },     // MOVEM -(An),list
        { 0x4CBB, { MOVEM, MODE_IXPC, 2 } },
        { 0x7000, { MOVEQ, MODE_IM, 4 } },
        { 0x7EFF, { MOVEQ, MODE_IM, 4 } },
        { 0x7100, { ILLEGAL, MODE_IP, 0 } },
        { 0xC140, { EXG, MODE_IP, 4 } },
        { 0xC148, { EXG, MODE_IP, 4 } },
        { 0xC188, { EXG, MODE_IP, 4 } },
        { 0xC180, { ILLEGAL, MODE_IP, 0 } },
        { 0xD008, { ILLEGAL, MODE_IP, 0 } },     // ADD.B A0,D0
        { 0xD048, { ADD, MODE_AN, 2 } },
        { 0xD010, { ADD, MODE_AI, 1 } },
        { 0xDE17, { ADD, MODE_AI, 1 } },
        { 0xD03D, { ILLEGAL, MODE_IP, 0 } },
        { 0x9E7C, { SUB, MODE_IM, 2 } },
        { 0x9139, { SUB, MODE_AL, 1 } },
        { 0x913C, { ILLEGAL, MODE_IP, 0 } },     // SUB Dn,#imm
        { 0xD1BA, { ILLEGAL, MODE_IP, 0 } },     // ADD Dn,d16(PC)
    };
    for (const Case& c : cases) EXPECT_EQ(cpu().getInstrInfo(c.op), c.info) << std::hex << c.op;
    // Register fields share one instance.
    EXPECT_EQ(cpu().execTable[0xD010], cpu().execTable[0xDE17]);
    EXPECT_EQ(cpu().execTable[0x7000], cpu().execTable[0x7EFF]);
    EXPECT_NE(cpu().execTable[0xD010], cpu().execTable[0x9010]);
}

// The MOVE lines, line 7 and the ADD and SUB lines leave exactly the words without an encoding ILLEGAL.
TEST(DataTable, IllegalWordsPerLine) {
    EXPECT_EQ(illegalWords(0x1000, 0x1FFF), 1446);
    EXPECT_EQ(illegalWords(0x2000, 0x2FFF), 558);
    EXPECT_EQ(illegalWords(0x3000, 0x3FFF), 558);
    EXPECT_EQ(illegalWords(0x7000, 0x7FFF), 2048);
    EXPECT_EQ(illegalWords(0x9000, 0x9FFF), 328);
    EXPECT_EQ(illegalWords(0xD000, 0xDFFF), 328);
}
