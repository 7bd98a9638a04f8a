// The CPU object: construction, the host hooks it finds, the model set-up and the model queries.
#include "cpu/Ruzar.h"

#include <cstdint>
#include <cstring>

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
    // A halted CPU stays halted across a model change: only a reset starts it again.
    flags &= ~CPU_LOOPING;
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

} // namespace ruzar
