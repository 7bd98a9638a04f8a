#pragma once
// The debugger, CPU-state and memory windows, with the text helpers they draw from.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Types.h"

class Bus;
class Cpu68k;
class Machine;
class SymbolTable;

namespace varko::debugui {

// " <name+offset>" for the nearest symbol at or below the address, empty when there is none.
std::string symbolSuffix(const SymbolTable& symbols, u32 address);

// The hexadecimal text of an address field; leading garbage or an empty text gives 0.
u32 parseHex(const char* text);

// One line of the disassembly listing: the instruction at `address` with its length in bytes.
struct DasmLine {
    u32 address = 0;
    int length = 0;
    bool breakpoint = false;
    bool atPc = false;
    std::string text;   // as the listing shows it
};
// `count` lines from `pc`; an instruction of length below 1 still advances the listing by 2.
std::vector<DasmLine> disassemblyLines(const Cpu68k& cpu, const SymbolTable& symbols, u32 pc, int count);
// The one line of the instruction at `address`, marked as the listing marks it for that PC.
DasmLine disassemblyLine(const Cpu68k& cpu, const SymbolTable& symbols, u32 address, u32 pc);
// "$%06X<suffix>  <disassembly>", as the breakpoint list shows an entry.
std::string breakpointLine(const Cpu68k& cpu, const SymbolTable& symbols, u32 address);

// The CPU window's texts.
std::string pcSrLine(const Cpu68k& cpu);
std::string registerLine(const Cpu68k& cpu, int i);
std::string faultLine(const Cpu68k& cpu);   // empty without a recorded fault
// What to do about a halted 68000; with no TOS image in ROM that is the cause to mend.
const char* haltAdvice(bool noTos);
// The lines above the registers of a halted 68000, in the order shown: the alarm, the last fault
// and the advice; with no TOS image in ROM, the plain note of that cause first and the halt after
// it as what follows from it, in grey.
struct HaltLine {
    enum class Kind : u8 { Alarm, Fault, Note, Consequence, Advice } kind;
    std::string text;
};
std::vector<HaltLine> haltLines(const Cpu68k& cpu, bool noTos);

// The memory window: the first address shown kept inside [0, RAM size], and one 16-byte row.
int clampBase(int base, std::size_t ramSize);
std::string hexRow(const std::vector<u8>& ram, int address);

// What the last single step did, as the main loop noted it: the instruction it ran, or that the
// CPU stayed stopped with no interrupt to wake it. The window shows it while the PC stays where
// the step left it.
struct StepReport {
    bool valid = false;
    bool stillStopped = false;
    u32 ranAt = 0;     // the instruction the step ran
    u32 pcAfter = 0;   // where it left the PC
    u16 sr = 0;        // the status register it left (its mask kept the interrupts out)
};
// The report of a step that ran the instruction at `ran` (none: it ran none), the CPU as it left it.
StepReport reportStep(const Cpu68k& cpu, std::optional<u32> ran);
// The report's line under the step buttons; empty when it has nothing to say at this PC.
std::string stepNote(const StepReport& step, u32 pc);
// The instruction the step ran, while the PC stays where the step left it.
bool showsStepRan(const StepReport& step, u32 pc);

// What the debugger window reads and raises on the application's side: the window's flag, the
// pause and step requests the main loop serves, the symbol table and the last step's report.
struct DebuggerLinks {
    bool& open;
    bool& paused;
    bool& stepInstruction;
    bool& stepFrame;
    SymbolTable& symbols;
    const StepReport* step = nullptr;   // none: no step to report
};

}  // namespace varko::debugui

// Whether a window of that title (or a child of it) shows the running machine's registers or
// memory: the debugger, the CPU window and the memory window.
bool showsLiveMachineState(const char* windowName);

void drawDebugger(varko::debugui::DebuggerLinks app, Machine& machine);
// The listing's length.
constexpr int kDebuggerListingLines = 24;
// The least width of a debugger window that has its fields beside its listing.
float debuggerWideWidth();
// The listing's lines the last drawn debugger showed whole, the PC's line among them; 0 when the
// PC's line was scrolled out of view or the window was collapsed.
int debuggerListingShown();
// `noTos`: the ROM holds no TOS image at all.
void drawCpuState(bool* open, Cpu68k& cpu, bool& resetRequest, bool noTos);
void drawHexViewer(bool* open, Bus& bus);
// The width of a memory window that shows a whole row of sixteen bytes beside a scroll bar.
float hexViewerWidth();
