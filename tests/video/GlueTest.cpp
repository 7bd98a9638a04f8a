/*
 * Plays timed writes to the sync and resolution registers into a video rig and checks the line
 * records, display limits, flags and Timer B positions that follow. Results come by two routes:
 * replayGlue works through the logged writes, while liveGlueCatchUp brings the live model up to a
 * given line. Both fill the same fields, so a test that compares them copies the live values
 * before it replays. Writes are placed either by line and cycle or by frame cycle, and the two
 * differ once 60 Hz lines have shortened the frame. Tests named DISABLED_ run in a child process
 * that gets its own environment variable.
 */
#include <vector>

#include <gtest/gtest.h>

#include "tests/machine/ChildProcess.h"
#include "tests/video/VideoRig.h"

namespace {
// One register write at a cycle within a line. isRes picks the resolution register (2 is high),
// otherwise the value goes to sync (2 is 50 Hz, 0 is 60 Hz).
struct Write {
    int line, cycle;
    bool isRes;
    u8 value;
};
// The same writes can give other edges on each machine, so ste and st hold separate records, while
// bytes and tricks must hold for both. The count is mostly half the distance between the edges: 4
// to 376 gives 186. The right border line is the exception, with 204 where half the distance would
// be 202 on the STE. A changed mask alone does not set tricks, as the "60 Hz end" and "stopped"
// rows show.
struct TrickCase {
    const char* name;
    std::vector<Write> writes;
    Shifter::GlueLine ste, st;
    int bytes;
    bool tricks;
};

// Writes go in as listed, so a list has to be in time order.
void play(VideoRig& r, const std::vector<Write>& writes) {
    for (const Write& w : writes) w.isRes ? r.res(w.line, w.cycle, w.value) : r.sync(w.line, w.cycle, w.value);
}

// Line 100 of a 50 Hz low-resolution frame.
const std::vector<TrickCase> kTricks = {
    {"none", {}, {56, 376, 0, 0}, {57, 377, 0, 0}, 160, false},
    {"right border", {{100, 374, false, 0}, {100, 380, false, 2}}, {56, 460, 0, 0x10}, {57, 463, 0, 0x10}, 204, true},
    {"left border", {{100, 2, true, 2}, {100, 8, true, 0}}, {4, 376, -4, 0x1}, {5, 377, -4, 0x1}, 186, true},
    {"60 Hz end", {{100, 100, false, 0}, {100, 400, false, 2}}, {56, 372, 0, 0x8}, {57, 373, 0, 0x8}, 158, false},
    {"stopped", {{100, 100, true, 2}, {100, 500, true, 0}}, {56, 164, 0, 0x4}, {57, 165, 0, 0x4}, 54, false},
};

// Compares field by field so that a failure names the field that moved; the mask is also printed
// in hex, where its bits can be read.
void expectLine(const Shifter::GlueLine& got, const Shifter::GlueLine& want) {
    EXPECT_EQ(got.start, want.start);
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.shift, want.shift);
    EXPECT_EQ(got.mask, want.mask) << std::hex << got.mask;
}
}  // namespace

TEST(Glue, BorderTricksGiveRecordsAndByteCounts) {
    for (MachineType type : {MachineType::Ste, MachineType::St}) {
        for (const TrickCase& c : kTricks) {
            SCOPED_TRACE(testing::Message() << c.name << (type == MachineType::St ? " ST" : " STE"));
            VideoRig r(type);
            play(r, c.writes);
            r.sh.glue_.replayGlue();
            expectLine(r.sh.glue_.glueLines_[100], type == MachineType::St ? c.st : c.ste);
            EXPECT_EQ(r.sh.glue_.glueLineBytes(100), c.bytes);
            EXPECT_EQ(r.sh.glue_.glueTricks_, c.tricks);
            EXPECT_EQ(r.sh.glue_.glueStartLine_, 63);
            EXPECT_EQ(r.sh.glue_.glueEndLine_, 263);
        }
    }
}

TEST(Glue, LeftBorderLineIsReportedAs512Cycles) {
    VideoRig r;
    std::vector<int> reports;
    r.sh.onLineLength_ = [&](int line, int hbl, int len) { reports.insert(reports.end(), {line, hbl, len}); };
    r.res(100, 2, 2);
    r.res(100, 8, 0);
    ASSERT_EQ(reports.size(), 6u);
    EXPECT_EQ(std::vector<int>(reports.begin() + 3, reports.end()), (std::vector<int>{100, 512, 512}));
}

// The return cycle decides the variant. Going back to low at cycle 4 instead of 8 starts an STE
// line at 16 with shift -8, so (376 - 16) / 2 = 180 bytes, while the ST keeps its ordinary 57 to
// 377.
TEST(Glue, SteLeftVariantAndMediumOverscan) {
    VideoRig ste;
    play(ste, {{100, 2, true, 2}, {100, 4, true, 0}});
    ste.sh.glue_.replayGlue();
    expectLine(ste.sh.glue_.glueLines_[100], {16, 376, -8, 0x200});
    EXPECT_EQ(ste.sh.glue_.glueLineBytes(100), 180);

    VideoRig st(MachineType::St);
    play(st, {{100, 2, true, 2}, {100, 4, true, 0}});
    st.sh.glue_.replayGlue();
    expectLine(st.sh.glue_.glueLines_[100], {57, 377, 0, 0});

    // A switch to medium after the opening keeps start 4 and shift -4 but adds bit 0x40 to the
    // mask.
    VideoRig med;
    play(med, {{100, 0, true, 2}, {100, 12, true, 0}, {100, 20, true, 1}});
    med.sh.glue_.replayGlue();
    expectLine(med.sh.glue_.glueLines_[100], {4, 376, -4, 0x41});

    // Leaving high resolution through medium and reaching low only at cycle 20 also starts at 4,
    // but with shift 13.
    VideoRig hm;
    play(hm, {{100, 2, true, 2}, {100, 8, true, 1}, {100, 20, true, 0}});
    hm.sh.glue_.replayGlue();
    expectLine(hm.sh.glue_.glueLines_[100], {4, 376, 13, 0x200100});
}

TEST(Glue, TopBorderMovesTheFirstLineAndShortensTheLinesBetween) {
    VideoRig r;
    r.syncAt(10 * 512 + 100, 0);
    r.syncAt(20364 + 100, 2);  // lines 11-39 last 508 cycles: line 40 starts at 20,364
    r.sh.glue_.liveGlueCatchUp(50);
    EXPECT_EQ(r.sh.glue_.glueLineStart_[40], 20364);
    EXPECT_EQ(r.sh.glue_.glueLineStart_[11] - r.sh.glue_.glueLineStart_[10], 512);
    EXPECT_EQ(r.sh.glue_.glueLineStart_[12] - r.sh.glue_.glueLineStart_[11], 508);
    r.sh.glue_.replayGlue();
    EXPECT_EQ(r.sh.glue_.glueStartLine_, 34);
    EXPECT_EQ(r.sh.glue_.glueEndLine_, 263);
    EXPECT_EQ(r.sh.glue_.glueFlags_, 0x1u);
    EXPECT_TRUE(r.sh.glue_.glueTricks_);
    expectLine(r.sh.glue_.glueLines_[10], {56, 372, 0, 0x8});
    expectLine(r.sh.glue_.glueLines_[40], {52, 376, 0, 0x2});
    EXPECT_EQ(r.sh.glue_.glueLineBytes(40), 162);
}

TEST(Glue, WritesFollowTheVariableLineStarts) {
    // At frame cycle 20,580 the write falls at cycle 216 of line 40 (after its 164 high-res end),
    // not at cycle 100 of the fixed 512-cycle grid (which would stop the display in the middle).
    for (bool replay : {false, true}) {
        // The loop runs the same writes through the live model alone and then through the replay
        // as well; both must place the write on the variable line.
        VideoRig r;
        r.syncAt(10 * 512 + 100, 0);
        r.resAt(20580, 2);
        r.sh.glue_.liveGlueCatchUp(50);
        if (replay) r.sh.glue_.replayGlue();
        const Shifter::GlueLine& g = r.sh.glue_.glueLines_[40];
        EXPECT_EQ(g.end, 512);
        // 0x34 picks three bits. 0x4 marks a display stopped in the middle and must be clear;
        // 0x10, the right border bit, and 0x20 must be set.
        EXPECT_EQ(g.mask & 0x34, 0x30u);
    }
}

// Expects the opposite of the test above for the same writes, so it can pass only with the
// variable set by its parent test. GoogleTest skips DISABLED_ names in a normal run.
TEST(Glue, DISABLED_FixedGridWithoutAttributionChild) {
    VideoRig r;
    r.syncAt(10 * 512 + 100, 0);
    r.resAt(20580, 2);  // cycle 100 of line 40 on the fixed grid: the display stops in the middle
    r.sh.glue_.liveGlueCatchUp(50);
    EXPECT_EQ(r.sh.glue_.glueLines_[40].end, 164);
    EXPECT_EQ(r.sh.glue_.glueLines_[40].mask & 0x34, 0x4u);
    EXPECT_EQ(r.sh.timerBFrameCycleForLine(40, false), -1);
}

// The setting goes to a separate process, which leaves the other tests here on the default line
// starts.
TEST(Glue, FixedGridWithoutAttribution) {
    EXPECT_EQ(runTestInChild("Glue.DISABLED_FixedGridWithoutAttributionChild", {{"VARKO_LINELEN_ATTR", "0"}}), 0);
}

// Lines 10-39 at 60 Hz last 508 cycles, so the 50 Hz write at frame cycle 20,464 sits 120 cycles
// behind the fixed grid: one line earlier there than on the variable lines.
TEST(Glue, DISABLED_VarlineTraceComparesTheFixedAndVariableGridsChild) {
    VideoRig r;
    r.syncAt(10 * 512 + 100, 0);
    r.syncAt(20464, 2);
    // The trace is printed during the replay, so the capture has to begin before it.
    testing::internal::CaptureStderr();
    r.sh.glue_.replayGlue();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[attr] "), std::string::npos) << err;
    EXPECT_NE(err.find("[varline] frq=02 fc=20464 : fixed=L39/c496  var=L40/c104\n"), std::string::npos) << err;
    // The first write, at 10 * 512 + 100 = 5,220, lands on the same line and cycle in both grids
    // and so gets no trace line.
    EXPECT_EQ(err.find("fc=5220 :"), std::string::npos) << err;
    EXPECT_NE(err.find("[varline] 1/2 writes misattributed (fixed!=variable) | final drift=-120 cyc\n"),
              std::string::npos)
        << err;
}

TEST(Glue, VarlineTraceComparesTheFixedAndVariableGrids) {
    EXPECT_EQ(runTestInChild("Glue.DISABLED_VarlineTraceComparesTheFixedAndVariableGridsChild", {{"VARKO_VARLINE_TRACE", "1"}}),
              0);
}

// A 60 Hz write at cycle 30 still shortens its own line to 508, unlike one at cycle 100, and a 50
// Hz write at cycle 34 restores 512.
TEST(Glue, A60HzWriteEarlyInTheLineShortensIt) {
    VideoRig r;
    std::vector<int> reports;
    r.sh.onLineLength_ = [&](int line, int hbl, int len) { reports.insert(reports.end(), {line, hbl, len}); };
    r.sync(10, 30, 0);
    EXPECT_EQ(reports, (std::vector<int>{10, 508, 508}));
    r.sh.glue_.liveGlueCatchUp(12);
    EXPECT_EQ(r.sh.glue_.glueLineStart_[11] - r.sh.glue_.glueLineStart_[10], 508);
    reports.clear();
    r.syncAt(r.sh.glue_.glueLineStart_[12] + 34, 2);
    EXPECT_EQ(reports, (std::vector<int>{12, 512, 512}));
}

TEST(Glue, VerticalDecisions) {
    struct Case {
        const char* name;
        std::vector<Write> writes;
        int first, end;
        u32 flags;
    };
    const Case cases[] = {
        {"no display", {{45, 100, false, 0}}, 63, 234, 0x18},
        {"bottom border", {{261, 100, false, 0}}, 63, 310, 0x2},
        {"top border at 500", {{33, 500, false, 0}, {40, 100, false, 2}}, 34, 263, 0x1},
        {"too late at 501", {{33, 501, false, 0}, {40, 100, false, 2}}, 63, 263, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig r;
        // Later lines keep their nominal 512-cycle grid: place the writes on the live line starts.
        for (const Write& w : c.writes) {
            r.sh.glue_.liveGlueCatchUp(w.line);
            r.syncAt(r.sh.glue_.glueLineStart_[w.line] + w.cycle, w.value);
        }
        r.sh.glue_.liveGlueCatchUp(300);
        // Copied now because replayGlue writes the same fields.
        const int end = r.sh.glue_.glueEndLine_, first = r.sh.glue_.glueStartLine_;
        const u32 flags = r.sh.glue_.glueFlags_;
        r.sh.glue_.replayGlue();
        EXPECT_EQ(r.sh.glue_.glueStartLine_, c.first);
        EXPECT_EQ(r.sh.glue_.glueEndLine_, c.end);
        EXPECT_EQ(first, r.sh.glue_.glueStartLine_) << "the live model agrees with the replay";
        EXPECT_EQ(end, r.sh.glue_.glueEndLine_);
        EXPECT_EQ(flags, r.sh.glue_.glueFlags_);
        EXPECT_EQ(r.sh.glue_.glueFlags_, c.flags);
    }
}

TEST(Glue, NoDisplayFrameFetchesAndCountsNothing) {
    VideoRig r;
    r.sync(45, 100, 0);
    for (int line : {63, 100, 200}) {
        EXPECT_FALSE(r.sh.liveLineDisplayed(line));
        EXPECT_EQ(r.sh.glue_.glueLineBytes(line), 0);
    }
}

TEST(Glue, LiveFirstLineFollowsEarly60HzWrites) {
    for (i64 at : {32255, 32256}) {
        VideoRig r;
        r.syncAt(at, 0);
        EXPECT_EQ(r.sh.glue_.liveStart_, at == 32255 ? 34 : 63);
        const size_t logged = r.sh.glue_.syncWrites_.size();
        r.syncAt(at + 100, 0);  // the same 60/50 Hz bit again is not logged
        EXPECT_EQ(r.sh.glue_.syncWrites_.size(), logged);
    }
}

TEST(Glue, LateHighResolutionWriteEmptiesTheNextLineUntilUndone) {
    VideoRig r;
    r.res(100, 470, 2);
    r.sh.glue_.liveGlueCatchUp(101);
    EXPECT_EQ(r.sh.glue_.glueExtraLines_, 1);
    EXPECT_EQ(r.sh.glue_.glueLines_[101].mask & 0x3800, 0x3800u);
    r.res(100, 490, 0);
    r.sh.glue_.liveGlueCatchUp(101);
    EXPECT_EQ(r.sh.glue_.glueExtraLines_, 0);
    EXPECT_EQ(r.sh.glue_.glueLines_[101].mask & 0x3800, 0u);
}

// Without writes, the low-resolution events come 24 cycles after the display edges: 376 + 24 = 400
// and 56 + 24 = 80 at 50 Hz, 396 and 76 at 60 Hz. The flag selects the start edge, and a frame
// cycle of -1 is the answer for a line with no timing of its own.
TEST(TimerB, NominalPositionsWithoutWrites) {
    struct Case {
        u8 sync, shift;
        int end, start, first, last;
    };
    const Case cases[] = {{2, 0, 400, 80, 63, 262}, {0, 0, 396, 76, 34, 233}, {2, 2, 184, 24, 34, 433}};
    for (const Case& c : cases) {
        VideoRig r(MachineType::Ste, c.sync, c.shift);
        EXPECT_EQ(r.sh.timerBPosForLine(100, false), c.end);
        EXPECT_EQ(r.sh.timerBPosForLine(100, true), c.start);
        EXPECT_EQ(r.sh.timerBFrameCycleForLine(100, false), -1);
        EXPECT_TRUE(r.sh.liveLineDisplayed(c.first));
        EXPECT_TRUE(r.sh.liveLineDisplayed(c.last));
        EXPECT_FALSE(r.sh.liveLineDisplayed(c.first - 1));
        EXPECT_FALSE(r.sh.liveLineDisplayed(c.last + 1));
    }
}

// The opened line ends at 460, so its event moves to 460 + 24 = 484, and the next line is back at
// 400.
TEST(TimerB, RightBorderMovesTheEventAndBottomBorderLinesCount) {
    VideoRig r;
    r.sync(100, 374, 0);
    r.sync(100, 380, 2);
    EXPECT_EQ(r.sh.timerBPosForLine(100, false), 484);
    EXPECT_EQ(r.sh.timerBFrameCycleForLine(100, false), 100 * 512 + 484);
    EXPECT_EQ(r.sh.timerBPosForLine(101, false), 400);

    VideoRig b;
    b.sync(261, 100, 0);
    EXPECT_TRUE(b.sh.liveLineDisplayed(263));
    EXPECT_TRUE(b.sh.liveLineDisplayed(309));
    EXPECT_FALSE(b.sh.liveLineDisplayed(310));
}
