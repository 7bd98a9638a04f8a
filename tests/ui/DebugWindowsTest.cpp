// The debugger, CPU and memory windows' helpers over a real machine: breakpoints that stop it,
// steps by whole instructions, the listing with its symbols, the register and memory texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "machine/Machine.h"
#include "machine/Symbols.h"
#include "tests/HeadlessImGui.h"
#include "tests/machine/MachineFixture.h"
#include "ui/DebugWindows.h"
#include "tests/TestPaths.h"

using namespace varko::debugui;

namespace {

constexpr u32 kCall = 0xFC0014, kBack = 0xFC001A, kSub = 0xFC001E;

// Runs frames until the CPU stops at a breakpoint or watchpoint; false after `frames` frames.
bool runToHit(Machine& m, int frames) {
    for (int i = 0; i < frames; ++i) {
        m.runFrame();
        if (m.cpu.breakpointHit()) return true;
    }
    return false;
}

std::vector<u8> fileBytes(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST(DebugWindows, BreakpointInTheBootRomStopsThereAndContinuesPastIt) {
    auto m = romMachine(VARKO_BOOT_ROM, MachineType::St);
    // The second instruction of the boot ROM: after the SR move, the stack set-up.
    m->cpu.setBreakpoint(0xFC000C);
    ASSERT_TRUE(runToHit(*m, 2));
    EXPECT_EQ(m->cpu.pc(), 0xFC000Cu);
    EXPECT_EQ(m->cpu.breakpointHitAddr(), 0xFC000Cu);
    EXPECT_FALSE(m->cpu.breakpointHitIsWatch());
    // Continue: the instruction there runs once and the ROM goes on to its idle loop.
    m->cpu.clearBreakpointHit();
    EXPECT_FALSE(runToHit(*m, 3));
    EXPECT_EQ(ramLong(*m, 0x518), 0xB007B007u);
}

TEST(DebugWindows, StepsAdvanceByWholeInstructionsThroughAJsrAbsLong) {
    auto m = romMachine(VARKO_DEBUG_ROM, MachineType::St);
    m->cpu.setBreakpoint(kCall);
    ASSERT_TRUE(runToHit(*m, 1));
    ASSERT_EQ(m->cpu.pc(), kCall);
    const SymbolTable none;
    const auto at = disassemblyLines(m->cpu, none, kCall, 2);
    EXPECT_EQ(at[0].length, 6);   // the opcode and the long address: what a step over skips
    EXPECT_EQ(at[1].address, kBack);

    // Step into the subroutine, through it and back behind the call.
    const u32 sp = m->cpu.reg(15);
    m->stepInstruction();
    EXPECT_EQ(m->cpu.pc(), kSub);
    EXPECT_EQ(m->cpu.reg(15), sp - 4);
    m->stepInstruction();
    EXPECT_EQ(m->cpu.reg(1), 2u);
    m->stepInstruction();
    EXPECT_EQ(m->cpu.pc(), kBack);
    EXPECT_EQ(m->cpu.reg(15), sp);
    m->stepInstruction();
    EXPECT_EQ(m->cpu.reg(2), 3u);
}

TEST(DebugWindows, ListingMarksThePcAndBreakpointsLineAfterLine) {
    auto m = romMachine(VARKO_DEBUG_ROM, MachineType::St);
    m->cpu.setBreakpoint(kCall);
    ASSERT_TRUE(runToHit(*m, 1));
    m->cpu.setBreakpoint(kBack);
    const SymbolTable none;
    const auto lines = disassemblyLines(m->cpu, none, m->cpu.pc(), 24);
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_TRUE(lines[0].atPc && lines[0].breakpoint);
    EXPECT_EQ(lines[0].text.rfind("\xEF\x80\x8D > $FC0014  jsr", 0), 0u) << lines[0].text;
    EXPECT_TRUE(lines[1].breakpoint && !lines[1].atPc);
    EXPECT_EQ(lines[2].text.rfind("     $FC001C  bra", 0), 0u) << lines[2].text;
    for (size_t i = 1; i < lines.size(); ++i) {
        const int step = lines[i - 1].length < 1 ? 2 : lines[i - 1].length;
        EXPECT_EQ(lines[i].address, lines[i - 1].address + u32(step));
    }
    EXPECT_EQ(breakpointLine(m->cpu, none, kBack).rfind("$FC001A  moveq", 0), 0u);
}

TEST(DebugWindows, ProgramSymbolsNameTheListedAddresses) {
    auto m = romMachine(VARKO_DEBUG_ROM, MachineType::St);
    // The program's text segment in RAM at $10000, its symbols relocated to the same place.
    const std::vector<u8> prg = fileBytes(VARKO_SYMBOL_PROGRAM);
    ASSERT_GT(prg.size(), 0x1Cu + 0x32u);
    std::copy(prg.begin() + 0x1C, prg.begin() + 0x1C + 0x32, m->bus.ram.begin() + 0x10000);
    SymbolTable syms;
    ASSERT_TRUE(syms.load(VARKO_SYMBOL_PROGRAM, 0x10000));
    const auto lines = disassemblyLines(m->cpu, syms, 0x10000, 3);
    EXPECT_NE(lines[0].text.find("$010000 <_start+0>  lea"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[1].text.find(" <_start+4>  bsr"), std::string::npos) << lines[1].text;
    EXPECT_EQ(symbolSuffix(syms, 0x10024), " <main+4>");
    EXPECT_EQ(symbolSuffix(syms, 0xFFFF), "");
    EXPECT_EQ(symbolSuffix(SymbolTable{}, 0x10000), "");
}

TEST(DebugWindows, HexTextsOfTheAddressFields) {
    const struct {
        const char* text;
        u32 value;
    } cases[] = {{"FC0030", 0xFC0030}, {"fc0030", 0xFC0030}, {"", 0}, {"zz12", 0}, {"12zz", 0x12}};
    for (const auto& c : cases) EXPECT_EQ(parseHex(c.text), c.value) << c.text;
}

TEST(DebugWindows, CpuWindowTexts) {
    auto m = romMachine(VARKO_DEBUG_ROM, MachineType::St);
    m->cpu.setBreakpoint(kBack);
    ASSERT_TRUE(runToHit(*m, 1));
    EXPECT_EQ(registerLine(m->cpu, 0), "D0=00000001   A0=" + [&] {
        char b[9];
        std::snprintf(b, sizeof b, "%08X", m->cpu.reg(8));
        return std::string(b);
    }());
    EXPECT_EQ(registerLine(m->cpu, 7), "D7=00000000   A7=00008000");
    EXPECT_EQ(pcSrLine(m->cpu), "PC = 00FC001A    SR = 2700");
    EXPECT_EQ(faultLine(m->cpu), "");

    // A reset PC in the bus-error region halts the CPU on a double fault.
    auto h = haltedMachine(MachineType::St);
    h->runFrame();
    ASSERT_TRUE(h->cpu.halted());
    const std::string f = faultLine(h->cpu);
    if (!f.empty()) {
        EXPECT_EQ(f.rfind("last fault: reading at $", 0), 0u) << f;
    }
}

// With no TOS image at all the 68000 halts at once, and the CPU window names that cause, not
// the machine profile that a halting demo may need: the plain note leads, the halt and its fault
// follow in grey as its consequence, and nothing is drawn as an alarm. A halt with a TOS leads
// with the red alarm.
TEST(DebugWindows, AHaltWithNoTosSaysTheTosIsMissing) {
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    ASSERT_TRUE(m.romImage().empty());
    m.cpu.reset();
    testing::internal::CaptureStderr();
    // It runs the empty RAM from address 0 until the end of RAM faults.
    for (int i = 0; i < 100 && !m.cpu.halted(); ++i) m.runFrame();
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m.cpu.halted());
    const std::string advice = haltAdvice(m.romImage().empty());
    EXPECT_EQ(advice.rfind("No TOS image in ROM", 0), 0u) << advice;
    EXPECT_EQ(advice.find("profile"), std::string::npos) << advice;
    EXPECT_NE(std::string(haltAdvice(false)).find("Check the machine profile first"), std::string::npos);

    using K = HaltLine::Kind;
    const std::string halt = "\xEF\x81\xB1 CPU HALTED - double bus/address error";
    const std::vector<HaltLine> noTos = haltLines(m.cpu, true);
    ASSERT_GE(noTos.size(), 2u);
    EXPECT_EQ(noTos[0].kind, K::Note);
    EXPECT_EQ(noTos[0].text, advice);
    EXPECT_EQ(noTos[1].kind, K::Consequence);
    EXPECT_EQ(noTos[1].text, halt);
    for (const HaltLine& l : noTos) EXPECT_NE(l.kind, K::Alarm) << l.text;
    if (!faultLine(m.cpu).empty()) {
        ASSERT_EQ(noTos.size(), 3u);
        EXPECT_EQ(noTos[2].kind, K::Consequence);
        EXPECT_EQ(noTos[2].text.rfind("last fault: reading at $", 0), 0u) << noTos[2].text;
    }
    const std::vector<HaltLine> withTos = haltLines(m.cpu, false);
    ASSERT_FALSE(withTos.empty());
    EXPECT_EQ(withTos.front().kind, K::Alarm);
    EXPECT_EQ(withTos.front().text, halt);
    EXPECT_EQ(withTos.back().kind, K::Advice);
    EXPECT_TRUE(haltLines(Machine(512 * 1024, CpuCore::Ruzar, MachineType::St).cpu, true).empty());
}

TEST(DebugWindows, MemoryWindowBaseAndRows) {
    const size_t ram = 512 * 1024;
    const struct {
        int base, shown;
    } cases[] = {{int(0xFFFFFFF0u), 0}, {0x90000, 0x80000}, {0x7FFF8, 0x7FFF8}, {0x123, 0x123}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(clampBase(c.base, ram), c.shown) << c.base;

    std::vector<u8> mem(ram);
    for (size_t i = 0; i < 16; ++i) mem[ram - 8 + i % 8] = u8(0xA0 + i % 8);
    EXPECT_EQ(hexRow(mem, 0x7FFF8), "07FFF8: A0 A1 A2 A3 A4 A5 A6 A7");
    EXPECT_EQ(hexRow(mem, 0x80008), "080008:");
    EXPECT_EQ(hexRow(mem, 0x80000), "080000:");
    EXPECT_EQ(hexRow(mem, 0x10), "000010: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// A memory window as wide as it says it needs shows every row whole, sixteen bytes and no sideways
// scroll; a narrower one keeps the row and scrolls sideways to the last bytes.
TEST(DebugWindows, MemoryWindowShowsWholeRowsOrScrollsToThem) {
    HeadlessImGui ui;
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    for (const float less : {0.0f, 60.0f}) {
        SCOPED_TRACE(less);
        bool open = true;
        for (int pass = 0; pass < 3; ++pass) {
            ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
            ImGui::NewFrame();
            ImGui::SetNextWindowSize(ImVec2(hexViewerWidth() - less, 250));
            drawHexViewer(&open, m.bus);
            ImGui::Render();
        }
        const ImGuiWindow* w = ImGui::FindWindowByName("Memory (hex)");
        ASSERT_TRUE(w);
        EXPECT_EQ(w->ScrollbarX, less > 0.0f);
        EXPECT_EQ(w->ScrollMax.x > 0.0f, less > 0.0f) << w->ScrollMax.x;
    }
}

// The windows whose own changes the main loop draws at a lower rate while the machine runs: the
// three that show its registers or memory, their child windows, and no other.
TEST(DebugWindows, WindowsThatShowTheLiveMachine) {
    const struct {
        const char* name;
        bool live;
    } cases[] = {{"CPU 68000", true},
                 {"Memory (hex)", true},
                 {"\xEF\x86\x88 Debugger", true},
                 {"\xEF\x86\x88 Debugger/##disasm_1A2B3C4D", true},
                 {"CPU 68000 (copy)", false},
                 {"CPU", false},
                 {"Atari ST Screen", false},
                 {"##Tooltip_00", false},
                 {nullptr, false}};
    for (const auto& c : cases) EXPECT_EQ(showsLiveMachineState(c.name), c.live) << (c.name ? c.name : "null");
}

// The debugger's place lies over the screen's picture: its background hides what lies behind it,
// where the style's own window background lets it show through.
TEST(DebugWindows, DebuggerWindowIsOpaque) {
    HeadlessImGui ui;
    Machine m(512 * 1024, CpuCore::Ruzar, MachineType::St);
    bool open = true, paused = false, step = false, frame = false;
    SymbolTable symbols;
    ASSERT_LT(ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w, 1.0f);
    ImGui::NewFrame();
    drawDebugger({open, paused, step, frame, symbols}, m);
    ImGui::Render();
    const ImGuiWindow* w = ImGui::FindWindowByName("\xEF\x86\x88 Debugger");
    ASSERT_TRUE(w && w->DrawList->VtxBuffer.Size > 0);
    // The first shape a window draws is its background.
    EXPECT_EQ(w->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT, 255u);
}

namespace {
// The debugger window's buttons as one pass drew them: its frames in the button colour, in the
// order drawn.
struct DebuggerPass {
    std::vector<ImRect> buttons;
};
DebuggerPass debuggerPass(DebuggerLinks links, Machine& m, ImVec2 mouse, bool down) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 700));
    drawDebugger(links, m);
    DebuggerPass out;
    ImGui::Render();
    const ImGuiWindow* w = ImGui::FindWindowByName("\xEF\x86\x88 Debugger");
    const ImU32 colours[] = {ImGui::GetColorU32(ImGuiCol_Button), ImGui::GetColorU32(ImGuiCol_ButtonHovered),
                             ImGui::GetColorU32(ImGuiCol_ButtonActive)};
    const ImDrawList* dl = w->DrawList;
    for (int i = 0; i + 3 < dl->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = dl->VtxBuffer[i];
        if (std::find(std::begin(colours), std::end(colours), v.col) == std::end(colours)) continue;
        ImRect r(v.pos, v.pos);
        for (int k = 1; k < 4; ++k) r.Add(dl->VtxBuffer[i + k].pos);
        out.buttons.push_back(r);
        i += 3;
    }
    return out;
}
}  // namespace

// Paused in STOP, the Step button keeps its place through a step out of it (into the VBL
// handler, whose first instruction then heads the listing as the one just run) and through a step
// that finds every level masked (the window then says it gave up): a click at the same place
// steps each time.
TEST(DebugWindows, StepButtonKeepsItsPlaceAndTheWindowSaysWhatTheStepDid) {
    struct Case {
        const char* rom;
        bool wakes;
    };
    for (const Case c : {Case{VARKO_STOPWAIT_ROM, true}, Case{VARKO_STOPWAIT_MASKED_ROM, false}}) {
        SCOPED_TRACE(c.rom);
        HeadlessImGui ui;
        auto m = romMachine(c.rom, MachineType::St);
        for (int i = 0; i < 100 && !m->cpu.stopped(); ++i) m->stepInstruction();
        ASSERT_TRUE(m->cpu.stopped());
        bool open = true, paused = true, step = false, frame = false;
        SymbolTable symbols;
        StepReport report;
        const DebuggerLinks links{open, paused, step, frame, symbols, &report};
        debuggerPass(links, *m, ImVec2(-100, -100), false);
        const DebuggerPass p = debuggerPass(links, *m, ImVec2(-100, -100), false);
        ASSERT_GE(p.buttons.size(), 2u);
        const ImVec2 at = p.buttons[1].GetCenter();   // Continue, then Step (1 instr)
        const u32 handler = ramLong(*m, 0x70);
        for (int click = 0; click < 2; ++click) {
            SCOPED_TRACE(click);
            debuggerPass(links, *m, at, false);
            debuggerPass(links, *m, at, true);
            debuggerPass(links, *m, at, false);
            ASSERT_TRUE(step) << "the click at the Step button's first place missed it";
            step = false;
            testing::internal::CaptureStderr();
            report = reportStep(m->cpu, m->stepInstruction());
            testing::internal::GetCapturedStderr();
            debuggerPass(links, *m, ImVec2(-100, -100), false);
            if (c.wakes && click == 0) {
                // The handler's first instruction ran: it heads the listing above the PC's line.
                EXPECT_EQ(report.ranAt, handler);
                EXPECT_TRUE(showsStepRan(report, m->cpu.pc()));
                EXPECT_EQ(stepNote(report, m->cpu.pc()), "");
            } else if (!c.wakes) {
                EXPECT_FALSE(showsStepRan(report, m->cpu.pc()));
                EXPECT_NE(stepNote(report, m->cpu.pc()).find("step: still stopped after 3 frames"), std::string::npos);
                EXPECT_NE(stepNote(report, m->cpu.pc()).find("SR $2700"), std::string::npos);
            }
        }
        if (c.wakes) {
            EXPECT_FALSE(m->cpu.stopped());   // the handler's RTE ran: back in the loop
        }
    }
}
