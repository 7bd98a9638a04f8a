// The CPU object: construction, models, reset, the execute loop and the register accessors.
#include "cpu/Ruzar.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace ruzar {

namespace {

// The function a pointer to a virtual member reaches on an object. In the Itanium C++ ABI of
// GCC and Clang the pointer holds 1 + the byte offset of its slot in the table the object's
// first word points to. Elsewhere nothing is known: null, and the hook is always called.
const void* slotOf(const Ruzar& obj, void (Ruzar::*fn)(int)) {
#if defined(__GNUC__) && defined(__x86_64__)
    struct Rep { std::uintptr_t ptr; std::ptrdiff_t adj; } rep;
    static_assert(sizeof fn == sizeof rep);
    std::memcpy(&rep, &fn, sizeof rep);
    if (!(rep.ptr & 1)) return nullptr;
    const char* table;
    std::memcpy(&table, static_cast<const void*>(&obj), sizeof table);
    const void* target;
    std::memcpy(&target, table + rep.ptr - 1, sizeof target);
    return target;
#else
    (void)obj;
    (void)fn;
    return nullptr;
#endif
}

// Runs one step of the loop and hands the core's own faults to the exception processing;
// every other exception leaves execute() as it was thrown. Returns false after a fault.
template <typename Fn> bool guarded(Ruzar& cpu, Fn fn) {
    try {
        fn();
        return true;
    } catch (const AddressError& e) {
        cpu.processException(e);
    } catch (const BusError& e) {
        cpu.processException(e);
    } catch (const DoubleFault& e) {
        cpu.processException(e);
    }
    return false;
}

} // namespace

Ruzar::Ruzar() : debugger(*this) {
    // Here the object is still a Ruzar: its slot holds the default.
    baseSync_ = slotOf(*this, &Ruzar::sync);
    instrStyle = DasmStyle{ Motorola, MixedCase, { "$", 16, false, false }, 8 };
    dataStyle = DasmStyle{ Motorola, MixedCase, { "", 16, false, false }, 1 };
    // Zeroed, so that no entry a builder skips is ever heap garbage.
    execTable = new ExecFn[65536]();
    loopTable = new ExecFn[65536]();
    infoTable = new InstrInfo[65536]();
    dasmTable = new DasmFn[65536]();
    createJumpTable(M68000, M68000);
}

Ruzar::~Ruzar() {
    delete[] execTable;
    delete[] loopTable;
    delete[] infoTable;
    delete[] dasmTable;
}

namespace {

constexpr const char* kModelNames[] = { "68000", "68010", "68EC020", "68020", "68EC030",
                                        "68030", "68EC040", "68LC040", "68040" };

bool knownModel(Model m) { return m >= M68000 && m <= M68040; }

} // namespace

void Ruzar::findHooks() {
    syncHooked_ = !baseSync_ || slotOf(*this, &Ruzar::sync) != baseSync_;
}

bool Ruzar::setModel(Model cpu, Model dasm) {
    findHooks();
    if (cpu == cpuModel && dasm == dasmModel) return true;
    if (!knownModel(cpu) || !knownModel(dasm)) {
        std::fprintf(stderr, "[cpu] unknown CPU model %d refused: the models run from 0 (68000) to 8 (68040)\n",
                     knownModel(cpu) ? int(dasm) : int(cpu));
        return false;
    }
    cpuModel = cpu;
    dasmModel = dasm;
    createJumpTable(cpu, dasm);
    reg.cacr &= cacrMask();
    // A CPU halted on an instruction its old model refused runs on as the new model.
    flags &= ~(CPU_LOOPING | CPU_HALTED);
    return true;
}

void Ruzar::createJumpTable(Model cpu, Model dasm) {
    auto build = [this](Model model, bool full) {
        switch (coreOf(model)) {
            case C68000: createJumpTable<C68000>(M68000, full); break;
            case C68010: createJumpTable<C68010>(M68010, full); break;
            case C68020: createJumpTable<C68020>(model, full); break;
        }
    };
    // The dasm table belongs to the disassembler model; the CPU model's exec-only run comes last.
    build(dasm, true);
    if (cpu != dasm) build(cpu, false);
}

//
// Reset
//

void Ruzar::reset() {
    findHooks();
    switch (coreOf(cpuModel)) {
        case C68000: reset<C68000>(); break;
        case C68010: reset<C68010>(); break;
        case C68020: reset<C68020>(); break;
    }
}

// The 68000 and 68010 take 40 cycles; the 68020 charges nothing here, and only the 68EC020 cuts
// the first fetch to 24 bits.
template <Core C> void Ruzar::reset() {
    reg = Registers{};
    reg.sr.s = 1;
    reg.sr.mask = 7;
    iplPin = 0;
    addrSpace = PROG;
    fcSource = 0;
    flags = CPU_CHECK_IRQ;

    auto delay = [this](int cycles) {
        if constexpr (C != C68020) doSync(cycles);
        else (void)cycles;
    };
    delay(16);
    // Whatever the vector and first-opcode reads throw (the host's bus error or another
    // failure), the CPU halts: no exception leaves the reset.
    try {
        delay(2);
        reg.a[7] = read16OnReset(0);
        delay(4);
        reg.a[7] = reg.a[7] << 16 | (read16OnReset(2) & 0xFFFE);
        reg.isp = reg.a[7];
        delay(4);
        reg.pc = read16OnReset(4);
        delay(4);
        reg.pc = reg.pc << 16 | (read16OnReset(6) & 0xFFFE);
        delay(4);
        const bool cut = C != C68020 || cpuModel == M68EC020;
        irc = read16OnReset(cut ? reg.pc & 0xFFFFFF : reg.pc);
        delay(2);
        ird = irc;
        reg.pc0 = reg.pc;
        irc = u16(read<C, PROG, 2, 0>(reg.pc + 2));
        ircCopy = irc;
    } catch (const std::exception&) {
        halt();
    }
    debugger.reset();
    cpuDidReset();
}

template void Ruzar::reset<C68000>();
template void Ruzar::reset<C68010>();
template void Ruzar::reset<C68020>();

//
// Execute loop
//

void Ruzar::executeSlow() {
    if (flags & (CPU_HALTED | CPU_TRACE | CPU_TRACE_PENDING)) {
        if (flags & CPU_HALTED) {
            doSync(2);
            return;
        }
        if (flags & CPU_TRACE_PENDING) {
            flags &= ~CPU_LOOPING;
            guarded(*this, [this] { execException(M68kException::Trace); });
            goto debuggerCheck;
        }
        if ((flags & (CPU_TRACE | CPU_STOPPED)) == CPU_TRACE) flags |= CPU_TRACE_PENDING;
    }

    if (flags & CPU_CHECK_IRQ) {
        if (reg.ipl > reg.sr.mask || reg.ipl == 7) {
            flags &= ~CPU_LOOPING;
            if (guarded(*this, [this] { execInterrupt(reg.ipl); })) goto debuggerCheck;
        } else if (reg.ipl == iplPin) {
            flags &= ~CPU_CHECK_IRQ;
        }
    }

    // A level latched during the last instruction counts from the next step on.
    if (latchedIpl >= 0) {
        reg.ipl = u8(latchedIpl);
        latchedIpl = -1;
        flags |= CPU_CHECK_IRQ;
    }

    if (flags & CPU_STOPPED) {
        if (reg.sr.s) {
            pollIpl();
            if (reg.ipl > reg.sr.mask || reg.ipl == 7) flags |= CPU_CHECK_IRQ;
            doSync(2);
        } else {
            // STOP loaded an SR without S: the stop ends in a privilege violation.
            doSync(4);
            flags &= ~CPU_STOPPED;
            reg.pc -= 2;
            guarded(*this, [this] { execException(M68kException::PrivilegeViolation); });
        }
        return;
    }

    if (flags & CPU_LOG) debugger.logInstruction();

    reg.pc += 2;
    // An opcode without a loop twin ends loop mode, and so does a fault: the exception
    // handler's first opcode is no loop instruction.
    {
        ExecFn fn = execTable[ird];
        if (flags & CPU_LOOPING) {
            if (loopTable[ird]) fn = loopTable[ird];
            else flags &= ~CPU_LOOPING;
        }
        if (!guarded(*this, [this, fn] { fn(*this, ird); })) flags &= ~CPU_LOOPING;
    }

debuggerCheck:
    if ((flags & CPU_CHECK_BP) && !(flags & CPU_TRACE_PENDING)) {
        if (debugger.softstopMatches(reg.pc0)) didReachSoftstop(reg.pc0);
        if (debugger.breakpointMatches(reg.pc0)) didReachBreakpoint(reg.pc0);
    }
}

void Ruzar::execute(i64 cycles) {
    findHooks();
    i64 end = clock + cycles;
    while (clock < end) execute();
}

void Ruzar::executeUntil(i64 cycle) {
    findHooks();
    while (clock < cycle) execute();
}

void Ruzar::checkWatchpoint(u32 addr, int size) {
    if (debugger.watchpointMatches(addr, size)) didReachWatchpoint(addr);
}

//
// Registers
//

u8 Ruzar::getCCR() const {
    const StatusRegister& f = reg.sr;
    return u8(f.x << 4 | f.n << 3 | f.z << 2 | f.v << 1 | f.c);
}

void Ruzar::setCCR(u8 val) {
    reg.sr.c = val & 1;
    reg.sr.v = (val >> 1) & 1;
    reg.sr.z = (val >> 2) & 1;
    reg.sr.n = (val >> 3) & 1;
    reg.sr.x = (val >> 4) & 1;
}

u16 Ruzar::getSR() const {
    const StatusRegister& f = reg.sr;
    return u16(f.t1 << 15 | f.t0 << 14 | f.s << 13 | f.m << 12 | f.mask << 8 | getCCR());
}

void Ruzar::setSR(u16 val) {
    reg.sr.mask = (val >> 8) & 7;
    if (val & 0x8000) {
        flags |= CPU_TRACE | CPU_CHECK_IRQ;
    } else {
        flags &= ~CPU_TRACE;
        flags |= CPU_CHECK_IRQ;
    }
    setCCR(u8(val));
    reg.sr.t1 = (val >> 15) & 1;
    bool s = (val >> 13) & 1;
    if (s != bool(reg.sr.s)) setSupervisorMode(s);
    if (cpuModel >= M68EC020) {
        reg.sr.t0 = (val >> 14) & 1;
        bool m = (val >> 12) & 1;
        if (m != bool(reg.sr.m)) setMasterMode(m);
    }
}

namespace {
u32& stackSlot(Registers& r, bool s, bool m) { return !s ? r.usp : m ? r.msp : r.isp; }
} // namespace

void Ruzar::setSupervisorMode(bool s) {
    if (s == bool(reg.sr.s)) return;
    stackSlot(reg, reg.sr.s, reg.sr.m) = reg.a[7];
    reg.sr.s = s;
    reg.a[7] = stackSlot(reg, reg.sr.s, reg.sr.m);
}

void Ruzar::setMasterMode(bool m) {
    if (m == bool(reg.sr.m)) return;
    if (reg.sr.s) {
        stackSlot(reg, true, reg.sr.m) = reg.a[7];
        reg.sr.m = m;
        reg.a[7] = stackSlot(reg, true, reg.sr.m);
    } else {
        reg.usp = reg.a[7];
        reg.sr.m = m;
    }
}

void Ruzar::setSupervisorFlags(bool s, bool m) {
    stackSlot(reg, reg.sr.s, reg.sr.m) = reg.a[7];
    reg.sr.s = s;
    reg.sr.m = m;
    reg.a[7] = stackSlot(reg, reg.sr.s, reg.sr.m);
}

void Ruzar::setCACR(u32 val) {
    reg.cacr = val & cacrMask();
    didChangeCACR(val);
}

void Ruzar::setCAAR(u32 val) {
    reg.caar = val;
    didChangeCAAR(val);
}

void Ruzar::halt() {
    flags |= CPU_HALTED;
    reg.pc = reg.pc0;
    cpuDidHalt();
}

//
// Model queries
//

u32 Ruzar::addrMask() const { return (cpuModel <= M68EC020) ? 0x00FFFFFF : 0xFFFFFFFF; }

u32 Ruzar::cacrMask() const {
    switch (cpuModel) {
        case M68EC020: case M68020: return 0x0003;
        case M68EC030: case M68030: return 0x3F13;
        default: return 0xFFFF;
    }
}

bool Ruzar::hasCPI() const { return cpuModel >= M68EC020 && cpuModel <= M68030; }
bool Ruzar::hasMMU() const { return cpuModel == M68030 || cpuModel == M68LC040 || cpuModel == M68040; }
bool Ruzar::hasFPU() const { return cpuModel == M68040; }

u16 Ruzar::availabilityMask(Instr i) {
    if (i < MOVEFCCR || i > 248) return 0x1FF;
    if (i == MOVEFCCR) return 0x1FE;
    if (i <= UNLK) return 0x1FF;
    if (i <= RTD) return 0x1FE;
    if (i <= BFTST) return 0x1FC;
    if (i == CALLM) return 0x00C;
    if (i <= INSTR_146) return 0x1FC;
    if (i <= CPDBCC) return 0x1FF;
    if (i <= CPTRAPCC) return 0x03C;
    if (i <= PACK) return 0x1FC;
    if (i == RTM) return 0x00C;
    if (i <= UNPK) return 0x1FC;
    if (i <= MOVE16) return 0x1C0;
    if (i <= PTEST) return 0x1A0;
    if (i <= 219) return 0x100;
    return 0x000;
}

u16 Ruzar::availabilityMask(Instr i, Mode m, int size) {
    if (i >= MOVEFCCR && i <= 248) {
        if (i == TST && (m == MODE_AN || m >= MODE_DIPC)) return 0x1FC;
        return availabilityMask(i);
    }
    if (i > 248) return 0x1FF;
    if ((i >= BCC && i <= BVS) || i == BRA || i == BSR || i == CHK || i == LINK)
        return size == 4 ? 0x1FC : 0x1FF;
    if (i == CMPI && (m == MODE_DIPC || m == MODE_IXPC)) return 0x1FE;
    return 0x1FF;
}

u16 Ruzar::availabilityMask(Instr i, Mode m, int size, u16 ext) {
    if (i < MOVEFCCR || i > 248) return 0x1FF;
    u16 mask = availabilityMask(i, m, size);
    if (i == MOVEC) {
        switch (ext & 0xFFF) {
            case 0x000: case 0x001: case 0x800: case 0x801: return mask & 0x1FE;
            case 0x002: case 0x803: case 0x804: return mask & 0x1FC;
            case 0x802: return mask & 0x03C;
            case 0x003: case 0x004: case 0x005: case 0x006: case 0x007:
            case 0x805: case 0x806: case 0x807: return mask & 0x1C0;
            default: return mask;
        }
    }
    if (i == MOVES && (ext & 0x7FF)) return 0;
    return mask;
}

bool Ruzar::isAvailable(Model model, Instr i) { return availabilityMask(i) >> model & 1; }
bool Ruzar::isAvailable(Model model, Instr i, Mode m, int size) {
    return availabilityMask(i, m, size) >> model & 1;
}
bool Ruzar::isAvailable(Model model, Instr i, Mode m, int size, u16 ext) {
    return availabilityMask(i, m, size, ext) >> model & 1;
}

//
// Address register updates
//

using detail::anStep;

void Ruzar::updateAn(Mode m, int size, int n) { updateAnPI(m, size, n); updateAnPD(m, size, n); }
void Ruzar::updateAnPI(Mode m, int size, int n) { if (m == MODE_PI) reg.a[n] += anStep(size, n); }
void Ruzar::updateAnPD(Mode m, int size, int n) { if (m == MODE_PD) reg.a[n] -= anStep(size, n); }
void Ruzar::undoAn(Mode m, int size, int n) { undoAnPI(m, size, n); undoAnPD(m, size, n); }
void Ruzar::undoAnPI(Mode m, int size, int n) { if (m == MODE_PI) reg.a[n] -= anStep(size, n); }
void Ruzar::undoAnPD(Mode m, int size, int n) { if (m == MODE_PD) reg.a[n] += anStep(size, n); }

int Ruzar::baseDispWords(u16 ext) const {
    switch ((ext >> 4) & 3) { case 2: return 1; case 3: return 2; default: return 0; }
}

int Ruzar::outerDispWords(u16 ext) const {
    switch (ext & 3) { case 2: return 1; case 3: return 2; default: return 0; }
}

bool Ruzar::isValidExt(Instr i, Mode, u16, u32 ext) const {
    switch (i) {
        case BFCHG: case BFCLR: case BFSET: case BFTST: return (ext & 0xF000) == 0;
        case BFEXTS: case BFEXTU: case BFFFO: case BFINS: return (ext & 0x8000) == 0;
        case CAS: return (ext & 0xFE38) == 0;
        case CAS2: return (ext & 0x0E380E38) == 0;
        case CHK2: return (ext & 0x07FF) == 0;
        case INSTR_146: return (ext & 0x0FFF) == 0;
        default: return (ext & 0x83F8) == 0;
    }
}

} // namespace ruzar
