// The debugger window (pause, step, symbols, breakpoints, watchpoints and a listing from the PC),
// the CPU-state window and the memory window.
#include "ui/DebugWindows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "machine/Machine.h"
#include "machine/Symbols.h"
#include "ui/MediaPages.h"

namespace varko::debugui {

std::string symbolSuffix(const SymbolTable& symbols, u32 address) {
    u32 offset = 0;
    const std::string name = symbols.nameFor(address, &offset);
    if (name.empty()) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf, " <%s+%u>", name.c_str(), offset);
    return buf;
}

u32 parseHex(const char* text) { return u32(std::strtoul(text, nullptr, 16)); }

DasmLine disassemblyLine(const Cpu68k& cpu, const SymbolTable& symbols, u32 address, u32 pc) {
    char text[Cpu68k::kDasmBufferSize] = {};
    DasmLine l;
    l.address = address;
    l.length = cpu.disassemble(text, address);
    l.breakpoint = cpu.hasBreakpoint(address);
    l.atPc = address == pc;
    char line[300];
    std::snprintf(line, sizeof line, "%s %s $%06X%s  %s", l.breakpoint ? "\xEF\x80\x8D" : "  ", l.atPc ? ">" : " ",
                  address, symbolSuffix(symbols, address).c_str(), text);
    l.text = line;
    return l;
}

std::vector<DasmLine> disassemblyLines(const Cpu68k& cpu, const SymbolTable& symbols, u32 pc, int count) {
    std::vector<DasmLine> lines;
    u32 a = pc;
    for (int i = 0; i < count; ++i) {
        lines.push_back(disassemblyLine(cpu, symbols, a, pc));
        a += lines.back().length < 1 ? 2 : u32(lines.back().length);
    }
    return lines;
}

StepReport reportStep(const Cpu68k& cpu, std::optional<u32> ran) {
    return {true, !ran && cpu.stopped() && !cpu.breakpointHit(), ran.value_or(0), cpu.pc(), cpu.sr()};
}

std::string stepNote(const StepReport& step, u32 pc) {
    if (!step.valid || !step.stillStopped || step.pcAfter != pc) return {};
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "  step: still stopped after %d frames \xE2\x80\x94 no interrupt above the mask of SR $%04X came",
                  Machine::kStopWaitFrames, unsigned(step.sr));
    return buf;
}

bool showsStepRan(const StepReport& step, u32 pc) {
    return step.valid && !step.stillStopped && step.pcAfter == pc && step.ranAt != pc;
}

std::string breakpointLine(const Cpu68k& cpu, const SymbolTable& symbols, u32 address) {
    char text[Cpu68k::kDasmBufferSize] = {};
    cpu.disassemble(text, address);
    char line[300];
    std::snprintf(line, sizeof line, "$%06X%s  %s", address, symbolSuffix(symbols, address).c_str(), text);
    return line;
}

std::string pcSrLine(const Cpu68k& cpu) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "PC = %08X    SR = %04X", cpu.pc(), cpu.sr());
    return buf;
}

std::string registerLine(const Cpu68k& cpu, int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "D%d=%08X   A%d=%08X", i, cpu.reg(i), i, cpu.reg(i + 8));
    return buf;
}

std::string faultLine(const Cpu68k& cpu) {
    const Cpu68k::FaultInfo f = cpu.lastFault();
    if (!f.valid) return {};
    char buf[128];
    std::snprintf(buf, sizeof buf, "last fault: %s at $%08X, PC=$%06X (vector %d)", f.write ? "writing" : "reading",
                  f.address, f.pc, f.vector);
    return buf;
}

const char* haltAdvice(bool noTos) {
    if (noTos)
        return "No TOS image in ROM: the 68000 has nothing to run.\n"
               "Choose a TOS or EmuTOS image on the Configuration window's ROM / TOS page.";
    return "Frozen until reset. Check the machine profile first (some demos halt on Mega ST/STE - faithfully).";
}

std::vector<HaltLine> haltLines(const Cpu68k& cpu, bool noTos) {
    using K = HaltLine::Kind;
    std::vector<HaltLine> lines;
    if (!cpu.halted()) return lines;
    const std::string halt = "\xEF\x81\xB1 CPU HALTED - double bus/address error", fault = faultLine(cpu);
    // Without a TOS the halt is what must follow, not a crash: the cause and its remedy lead.
    if (noTos) {
        lines.push_back({K::Note, haltAdvice(true)});
        lines.push_back({K::Consequence, halt});
        if (!fault.empty()) lines.push_back({K::Consequence, fault});
        return lines;
    }
    lines.push_back({K::Alarm, halt});
    if (!fault.empty()) lines.push_back({K::Fault, fault});
    lines.push_back({K::Advice, haltAdvice(false)});
    return lines;
}

int clampBase(int base, std::size_t ramSize) {
    if (base < 0) return 0;
    if (std::size_t(base) > ramSize) return int(ramSize);
    return base;
}

std::string hexRow(const std::vector<u8>& ram, int address) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06X:", unsigned(address));
    std::string row = buf;
    for (int i = 0; i < 16; ++i) {
        const std::size_t a = std::size_t(address) + std::size_t(i);
        if (a >= ram.size()) break;
        std::snprintf(buf, sizeof buf, " %02X", ram[a]);
        row += buf;
    }
    return row;
}

}  // namespace varko::debugui

namespace {

using namespace varko::debugui;

constexpr const char* kPause = "\xEF\x81\x8C";    // U+F04C
constexpr const char* kPlay = "\xEF\x81\x8B";     // U+F04B
constexpr const char* kStep = "\xEF\x81\x91";     // U+F051
constexpr const char* kCross = "\xEF\x80\x8D";    // U+F00D

std::string glyph(const char* icon, const char* text) { return std::string(icon) + text; }
// The window titles; a child window's draw list names its parent's title, a slash and its own.
constexpr const char* kDebuggerTitle = "\xEF\x86\x88 Debugger";   // U+F188
constexpr const char* kCpuTitle = "CPU 68000";
constexpr const char* kMemoryTitle = "Memory (hex)";

// The symbol, breakpoint and watchpoint fields keep at least this many rows above the listing,
// and scroll there when the window has no room for all of them.
constexpr int kToolRowsLeast = 3;
int s_listingShown = 0;

float toolRowsLeast() { return kToolRowsLeast * ImGui::GetFrameHeightWithSpacing(); }

// The fields' widest row, the symbol file's path, its base and its button, and room for a
// scroll bar beside them.
float toolsWidth() {
    const ImGuiStyle& st = ImGui::GetStyle();
    return 220.0f + 80.0f + ImGui::CalcTextSize("Load").x + 2.0f * st.FramePadding.x + 2.0f * st.ItemSpacing.x +
           st.ScrollbarSize;
}

// The greyed heading and the bordered listing of `lines` lines.
float listingHeight(int lines) {
    const ImGuiStyle& st = ImGui::GetStyle();
    return ImGui::GetTextLineHeightWithSpacing() + float(lines) * ImGui::GetTextLineHeightWithSpacing() +
           2.0f * (st.WindowPadding.y + st.ChildBorderSize);
}

// An address field with its Add and Clear all buttons; true when an address was confirmed.
bool addressField(const char* id, const char* hint, char* buf, std::size_t size, const char* add,
                  const char* clear, bool& clearAll) {
    ImGui::SetNextItemWidth(120);
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue;
    bool confirmed = hint ? ImGui::InputTextWithHint(id, hint, buf, size, flags) : ImGui::InputText(id, buf, size, flags);
    ImGui::SameLine();
    confirmed |= ImGui::Button(add);
    ImGui::SameLine();
    clearAll = ImGui::Button(clear);
    return confirmed && buf[0] != '\0';
}

// A bordered list of breakpoint or watchpoint addresses, each under the ID base + i with a cross
// button that removes it; a removal ends the list for this pass.
template <class At, class Remove, class Line>
void guardList(const char* id, float height, int idBase, int count, At at, Remove remove, Line line) {
    ImGui::BeginChild(id, ImVec2(0, height), ImGuiChildFlags_Borders);
    for (int i = 0; i < count; ++i) {
        u32 a = 0;
        if (!at(i, a)) continue;
        ImGui::PushID(idBase + i);
        const bool removed = IconSmallButton(kCross, "Remove");
        ImGui::PopID();
        if (removed) {
            remove(a);
            break;
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(line(a).c_str());
    }
    ImGui::EndChild();
}

}  // namespace

bool showsLiveMachineState(const char* windowName) {
    if (!windowName) return false;
    const std::string_view name(windowName);
    for (std::string_view title : {kDebuggerTitle, kCpuTitle, kMemoryTitle})
        if (name.substr(0, title.size()) == title && (name.size() == title.size() || name[title.size()] == '/'))
            return true;
    return false;
}

void drawDebugger(DebuggerLinks app, Machine& machine) {
    static char symPath[512];
    static char symBaseBuf[16];
    static char symBp[64];
    static char bpBuf[16];
    static char wpBuf[16];
    Cpu68k& cpu = machine.cpu;
    const SymbolTable& symbols = app.symbols;

    ImGui::SetNextWindowSize(ImVec2(480, 560), ImGuiCond_FirstUseEver);
    // Opaque: moved over the screen's picture, it must not let the picture show through its listing.
    ImGui::SetNextWindowBgAlpha(1.0f);
    s_listingShown = 0;
    if (!ImGui::Begin(kDebuggerTitle, &app.open)) {
        ImGui::End();
        return;
    }

    // The buttons keep their row whatever the lines under them say: one line of state, the
    // buttons, then one line of notes, there in every state, so that a click lands where the
    // last one did.
    if (app.paused) {
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s PAUSED  \xE2\x80\x94  PC=$%06X%s", kPause, cpu.pc(),
                           symbolSuffix(symbols, cpu.pc()).c_str());
        if (ImGui::Button(glyph(kPlay, " Continue").c_str())) {
            cpu.clearBreakpointHit();
            app.paused = false;
        }
        ImGui::SameLine();
        if (ImGui::Button(glyph(kStep, " Step (1 instr)").c_str())) app.stepInstruction = true;
        ImGui::SameLine();
        if (ImGui::Button(glyph(kStep, " Step (1 frame)").c_str())) app.stepFrame = true;
    } else {
        ImGui::TextColored(ImVec4(0.4f, 1.0f, 0.5f, 1.0f), "%s Running", kPlay);
        if (ImGui::Button(glyph(kPause, " Pause").c_str())) app.paused = true;
    }
    const StepReport step = app.step ? *app.step : StepReport();
    const std::string gaveUp = app.paused ? stepNote(step, cpu.pc()) : std::string();
    int notes = 0;
    if (app.paused && cpu.breakpointHit() && cpu.breakpointHitIsWatch()) {
        ImGui::TextColored(ImVec4(0.55f, 0.85f, 1.0f, 1.0f), "  watchpoint: access $%06X%s", cpu.breakpointHitAddr(),
                           symbolSuffix(symbols, cpu.breakpointHitAddr()).c_str());
        ++notes;
    }
    if (!gaveUp.empty()) {
        ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.2f, 1.0f), "%s", gaveUp.c_str());
        ++notes;
    } else if (app.paused && cpu.stopped()) {
        ImGui::TextColored(ImVec4(0.55f, 0.85f, 1.0f, 1.0f), "  stopped, waiting for an interrupt");
        ++notes;
    }
    if (notes == 0) ImGui::Dummy(ImVec2(1.0f, ImGui::GetTextLineHeight()));

    ImGui::Separator();
    // A wide window has its fields beside the listing, which takes the whole height under the run
    // state; a narrow one has them above it, scrolling in what the listing leaves, at least a few
    // rows of them.
    const float separator = ImGui::GetStyle().ItemSpacing.y + 1.0f;
    const bool wide = ImGui::GetWindowWidth() >= debuggerWideWidth();
    static float toolsContent = 0.0f;
    if (wide) {
        ImGui::BeginChild("##dbgtools", ImVec2(toolsWidth(), 0));
    } else {
        float tools = std::max(toolRowsLeast(), ImGui::GetContentRegionAvail().y - separator -
                                                    listingHeight(kDebuggerListingLines));
        if (toolsContent > 0.0f) tools = std::min(tools, toolsContent);
        ImGui::BeginChild("##dbgtools", ImVec2(0, tools));
    }
    ImGui::Text("Symbols (%zu)", app.symbols.syms.size());
    ImGui::SetNextItemWidth(220);
    ImGui::InputTextWithHint("##sympath", ".sym or .TOS path", symPath, sizeof symPath);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80);
    ImGui::InputTextWithHint("##symbase", "hex base", symBaseBuf, sizeof symBaseBuf,
                             ImGuiInputTextFlags_CharsHexadecimal);
    ImGui::SameLine();
    if (ImGui::Button("Load") && symPath[0] != '\0') app.symbols.load(symPath, parseHex(symBaseBuf));
    ImGui::SetNextItemWidth(220);
    bool symConfirm = ImGui::InputTextWithHint("##symbp", "symbol name", symBp, sizeof symBp,
                                               ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    symConfirm |= ImGui::Button("Symbol BP");
    u32 symAddress = 0;
    if (symConfirm && symBp[0] != '\0' && app.symbols.lookup(symBp, symAddress)) {
        cpu.setBreakpoint(symAddress);
        symBp[0] = '\0';
    }

    ImGui::Separator();
    ImGui::Text("Breakpoints (%d)", cpu.breakpointCount());
    bool clearAll = false;
    if (addressField("##bpaddr", nullptr, bpBuf, sizeof bpBuf, "Add", "Clear all", clearAll)) {
        cpu.setBreakpoint(parseHex(bpBuf));
        bpBuf[0] = '\0';
    }
    if (clearAll) cpu.clearAllBreakpoints();
    guardList("##bplist", 120, 0, cpu.breakpointCount(), [&cpu](int i, u32& a) { return cpu.breakpointByIndex(i, a); },
              [&cpu](u32 a) { cpu.clearBreakpoint(a); },
              [&](u32 a) { return breakpointLine(cpu, symbols, a); });

    ImGui::Separator();
    ImGui::Text("Watchpoints (%d)", cpu.watchpointCount());
    if (addressField("##wpaddr", "hex address", wpBuf, sizeof wpBuf, "Add##wp", "Clear all##wp", clearAll)) {
        cpu.setWatchpoint(parseHex(wpBuf));
        wpBuf[0] = '\0';
    }
    if (clearAll) cpu.clearAllWatchpoints();
    guardList("##wplist", 80, 1000, cpu.watchpointCount(), [&cpu](int i, u32& a) { return cpu.watchpointByIndex(i, a); },
              [&cpu](u32 a) { cpu.clearWatchpoint(a); },
              [&symbols](u32 a) {
                  char line[200];
                  std::snprintf(line, sizeof line, "$%06X%s", a, symbolSuffix(symbols, a).c_str());
                  return std::string(line);
              });
    toolsContent = ImGui::GetCursorPosY();
    ImGui::EndChild();

    if (wide) {
        ImGui::SameLine();
        ImGui::BeginGroup();
    } else {
        ImGui::Separator();
    }
    // Beside the fields the heading wraps where the listing's column ends.
    if (wide) ImGui::PushTextWrapPos(ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x - ImGui::GetWindowPos().x);
    ImGui::TextDisabled("Disassembly (click = toggle a breakpoint)");
    if (wide) ImGui::PopTextWrapPos();
    ImGui::BeginChild("##disasm", ImVec2(0, 0), ImGuiChildFlags_Borders);
    {
        // The lines in view, whole: line i spans [i * row, i * row + font size] in the child.
        const float row = ImGui::GetTextLineHeightWithSpacing(), top = ImGui::GetScrollY();
        const float bottom = top + ImGui::GetWindowHeight() - 2.0f * ImGui::GetStyle().WindowPadding.y;
        int shown = 0;
        for (int i = 0; i < kDebuggerListingLines; ++i)
            shown += float(i) * row >= top - 0.5f && float(i) * row + ImGui::GetFontSize() <= bottom + 0.5f;
        s_listingShown = top < 0.5f ? shown : 0;
    }
    // After a step the instruction it ran heads the listing, greyed, above the PC's line.
    std::vector<DasmLine> lines;
    const bool ran = app.paused && showsStepRan(step, cpu.pc());
    if (ran) {
        lines.push_back(disassemblyLine(cpu, symbols, step.ranAt, cpu.pc()));
        lines.back().text += "   (just run)";
    }
    for (DasmLine& l : disassemblyLines(cpu, symbols, cpu.pc(), kDebuggerListingLines - int(ran)))
        lines.push_back(std::move(l));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const DasmLine& l = lines[i];
        ImGui::PushID(int(i));
        bool coloured = true;
        if (l.breakpoint) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.5f, 0.4f, 1.0f));
        else if (l.atPc) ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.4f, 1.0f, 0.5f, 1.0f));
        else if (ran && i == 0) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        else coloured = false;
        if (ImGui::Selectable(l.text.c_str(), l.atPc)) {
            if (l.breakpoint) cpu.clearBreakpoint(l.address);
            else cpu.setBreakpoint(l.address);
        }
        if (coloured) ImGui::PopStyleColor();
        ImGui::PopID();
    }
    ImGui::EndChild();
    if (wide) ImGui::EndGroup();
    ImGui::End();
}

float debuggerWideWidth() {
    const ImGuiStyle& st = ImGui::GetStyle();
    // The listing's lines: their marks and address, and an instruction of common length.
    const float listing = ImGui::CalcTextSize("  > $FC0000  cmpa.l  #$10640, A0").x + 2.0f * (st.WindowPadding.x + st.ChildBorderSize);
    return 2.0f * st.WindowPadding.x + toolsWidth() + st.ItemSpacing.x + listing;
}

int debuggerListingShown() { return s_listingShown; }

void drawCpuState(bool* open, Cpu68k& cpu, bool& resetRequest, bool noTos) {
    if (!ImGui::Begin(kCpuTitle, open)) {
        ImGui::End();
        return;
    }
    if (IconButton("\xEF\x80\x91", "Reset (hardware RESET)")) resetRequest = true;   // U+F011
    ImGui::Separator();
    if (cpu.halted()) {
        // Wrapped: the window is often narrower than the advice.
        ImGui::PushTextWrapPos(0.0f);
        for (const HaltLine& line : haltLines(cpu, noTos)) {
            using K = HaltLine::Kind;
            switch (line.kind) {
            case K::Alarm: ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.3f, 1.0f), "%s", line.text.c_str()); break;
            case K::Fault: ImGui::TextColored(ImVec4(1.0f, 0.55f, 0.35f, 1.0f), "%s", line.text.c_str()); break;
            case K::Note: ImGui::TextUnformatted(line.text.c_str()); break;
            case K::Consequence:
            case K::Advice: ImGui::TextDisabled("%s", line.text.c_str()); break;
            }
        }
        ImGui::PopTextWrapPos();
        ImGui::Separator();
    }
    ImGui::TextUnformatted(pcSrLine(cpu).c_str());
    ImGui::Separator();
    for (int i = 0; i < 8; ++i) ImGui::TextUnformatted(registerLine(cpu, i).c_str());
    ImGui::End();
}

float hexViewerWidth() {
    const ImGuiStyle& st = ImGui::GetStyle();
    // A row of the widest digit of the font.
    char digit = '0';
    for (const char c : std::string_view("0123456789ABCDEF"))
        if (ImGui::CalcTextSize(&c, &c + 1).x > ImGui::CalcTextSize(&digit, &digit + 1).x) digit = c;
    std::string row = std::string(6, digit) + ":";
    for (int i = 0; i < 16; ++i) row += std::string(" ") + digit + digit;
    return ImGui::CalcTextSize(row.c_str()).x + 2.0f * st.WindowPadding.x + st.ScrollbarSize;
}

void drawHexViewer(bool* open, Bus& bus) {
    static int base = 0;
    // A window narrower than a row scrolls sideways rather than losing the last bytes.
    if (!ImGui::Begin(kMemoryTitle, open, ImGuiWindowFlags_HorizontalScrollbar)) {
        ImGui::End();
        return;
    }
    const int step = 16, stepFast = 256;
    // As wide as its eight digits and its - and + buttons: a narrow window keeps its label in view.
    const ImGuiStyle& st = ImGui::GetStyle();
    ImGui::SetNextItemWidth(ImGui::CalcTextSize("00000000").x + 4.0f * st.FramePadding.x +
                            2.0f * (ImGui::GetFrameHeight() + st.ItemInnerSpacing.x));
    ImGui::InputScalar("Base address", ImGuiDataType_S32, &base, &step, &stepFast, "%08X",
                       ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_EnterReturnsTrue);
    // Keys go back to the emulated machine once the field is left.
    if (ImGui::IsItemDeactivated()) ImGui::SetWindowFocus(nullptr);
    base = clampBase(base, bus.ram.size());
    for (int r = 0; r < 16; ++r) ImGui::TextUnformatted(hexRow(bus.ram, base + 16 * r).c_str());
    ImGui::End();
}
