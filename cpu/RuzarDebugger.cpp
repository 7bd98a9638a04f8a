// Guard lists, software traps, stepping and the instruction log.
#include "cpu/RuzarDebugger.h"

#include "cpu/Ruzar.h"
#include "cpu/dasm/StrWriter.h"

namespace ruzar {

//
// Guards
//

bool Guard::eval(u32 a, int size) {
    // In range when a <= addr < a + size, the end taken modulo 2^32.
    if (!(a <= addr && addr < u32(a + u32(size))) || !enabled) return false;
    // A hit with ignores left is swallowed and uses one up, so a count of 2 lets two hits pass and
    // reports the third. Evaluating a guard therefore changes it and must happen once per event.
    if (ignoreCount == 0) return true;
    ignoreCount--;
    return false;
}

// Starts with one slot to match capacity_, which must never be 0 because setAt() grows by
// doubling.
Guards::Guards(Ruzar& cpu) : cpu_(cpu), guards_(new Guard[1]) {}

Guards::~Guards() = default;

Guard* Guards::guardNr(long nr) const {
    // The pointer leads into the array itself: it dangles once setAt() grows the list, and may
    // show another guard after remove().
    return (nr >= 0 && nr < count_) ? &guards_[nr] : nullptr;
}

Guard* Guards::guardAt(u32 addr) const {
    for (i32 i = 0; i < count_; i++)
        if (guards_[i].addr == addr) return &guards_[i];
    return nullptr;
}

std::optional<u32> Guards::guardAddr(long nr) const {
    if (Guard* g = guardNr(nr)) return g->addr;
    return std::nullopt;
}

void Guards::setAt(u32 addr, long ignore) {
    // An address already in the list is left as it is, including its enabled state and ignore
    // count.
    if (guardAt(addr)) return;
    if (count_ == capacity_) {
        std::unique_ptr<Guard[]> grown(new Guard[capacity_ * 2]);
        for (i32 i = 0; i < count_; i++) grown[i] = guards_[i];
        guards_ = std::move(grown);
        capacity_ *= 2;
    }
    guards_[count_++] = Guard{ addr, true, i32(ignore) };
    setNeedsCheck(true);
}

void Guards::remove(long nr) {
    if (nr < 0 || nr >= count_) return;
    // Closing the gap keeps insertion order, but every guard behind nr gets a number one lower.
    for (i32 i = i32(nr); i + 1 < count_; i++) guards_[i] = guards_[i + 1];
    count_--;
    guards_[count_] = Guard{};
    // The check stays on while guards remain, even if all of them are disabled, so enabling one
    // later needs no flag update.
    setNeedsCheck(count_ != 0);
}

void Guards::removeAt(u32 addr) {
    for (i32 i = 0; i < count_; i++) {
        if (guards_[i].addr == addr) {
            // remove() shifts the array and updates the flag, so the loop must not go on after it.
            remove(i);
            return;
        }
    }
    setNeedsCheck(count_ != 0);
}

void Guards::replace(long nr, u32 addr) {
    // Refusing an address that is already taken keeps addresses unique. The moved guard keeps its
    // enabled state and ignore count.
    if (nr < 0 || nr >= count_ || guardAt(addr)) return;
    guards_[nr].addr = addr;
}

bool Guards::isEnabled(long nr) const {
    Guard* g = guardNr(nr);
    return g && g->enabled;
}

// Not the plain opposite of isEnabled(): both are false for a number that does not exist.
bool Guards::isDisabled(long nr) const {
    Guard* g = guardNr(nr);
    return g && !g->enabled;
}

bool Guards::isEnabledAt(u32 addr) const {
    Guard* g = guardAt(addr);
    return g && g->enabled;
}

bool Guards::isDisabledAt(u32 addr) const {
    Guard* g = guardAt(addr);
    return g && !g->enabled;
}

void Guards::setEnable(long nr, bool value) {
    if (Guard* g = guardNr(nr)) g->enabled = value;
}

void Guards::setEnableAt(u32 addr, bool value) {
    if (Guard* g = guardAt(addr)) g->enabled = value;
}

void Guards::setEnableAll(bool value) {
    for (i32 i = 0; i < count_; i++) guards_[i].enabled = value;
}

void Guards::ignore(long nr, long count) {
    if (Guard* g = guardNr(nr)) g->ignoreCount = i32(count);
}

bool Guards::eval(u32 addr, int size) {
    // Stops at the first guard that fires, so guards behind it do not use up an ignore on this
    // event.
    for (i32 i = 0; i < count_; i++)
        if (guards_[i].eval(addr, size)) return true;
    return false;
}

namespace {
void setFlag(Ruzar& cpu, i32 bit, bool value) {
    if (value) cpu.flags |= bit; else cpu.flags &= ~bit;
}
} // namespace

void Breakpoints::setNeedsCheck(bool value) { setFlag(cpu_, CPU_CHECK_BP, value); }
// The bus accesses test this bit before calling checkWatchpoint(), so an empty list costs them no
// search.
void Watchpoints::setNeedsCheck(bool value) { setFlag(cpu_, CPU_CHECK_WP, value); }
void Catchpoints::setNeedsCheck(bool value) { setFlag(cpu_, CPU_CATCHPOINTS, value); }

//
// Software traps
//

u16 SoftwareTraps::create(u16 instruction) {
    u32 key = 0xA000;
    while (key <= 0xAFFF && traps.count(u16(key))) key++;
    // The scan runs one past the range, to 0xB000, only when no word is free.
    if (key > 0xAFFF) {
        std::fprintf(stderr, "[cpu] software trap refused: every LINE-A word $A000-$AFFF is taken\n");
        return 0;
    }
    return create(u16(key), instruction);
}

u16 SoftwareTraps::create(u16 key, u16 instruction) {
    // An entry already under this key is replaced.
    traps[key] = SoftwareTrap{ instruction };
    return key;
}

u16 SoftwareTraps::resolve(u16 key) const {
    auto it = traps.find(key);
    // A word without a trap resolves to itself.
    return it == traps.end() ? key : it->second.replacement;
}

//
// Debugger
//

Debugger::Debugger(Ruzar& cpu)
    : breakpoints(cpu), watchpoints(cpu), catchpoints(cpu), cpu_(cpu) {}

void Debugger::reset() {
    setFlag(cpu_, CPU_CHECK_BP, breakpoints.elements() != 0);
    setFlag(cpu_, CPU_CHECK_WP, watchpoints.elements() != 0);
}

void Debugger::stepInto() {
    // A negative value matches any address in softstopMatches(), so the next check stops.
    softStop = -1;
    cpu_.flags |= CPU_CHECK_BP;
}

void Debugger::stepOver() {
    // The disassembler decodes the instruction's extension words, so its length is the step.
    char line[kDasmLineMax];
    // Held in 64 bits so that no address, not even 0xFFFFFFFF, can be mistaken for the -1 of
    // stepInto(). A 4-byte instruction at 0x1000 gives a stop at 0x1004.
    softStop = i64(cpu_.reg.pc) + cpu_.disassemble(line, cpu_.reg.pc);
    cpu_.flags |= CPU_CHECK_BP;
}

bool Debugger::softstopMatches(u32 addr) {
    if (!softStop || (*softStop != i64(addr) && *softStop >= 0)) return false;
    // The stop is used up by its first match, and the check bit returns to what the breakpoint
    // list alone calls for.
    softStop.reset();
    setFlag(cpu_, CPU_CHECK_BP, breakpoints.elements() != 0);
    return true;
}

void Debugger::enableLogging() { cpu_.flags |= CPU_LOG; }
void Debugger::disableLogging() { cpu_.flags &= ~CPU_LOG; }

void Debugger::logInstruction() {
    // The ring overwrites its oldest snapshot: the 257th entry lands in slot 0 again.
    log_[logCnt_ % kLogSize] = cpu_.reg;
    logCnt_++;
}

int Debugger::loggedInstructions() const {
    return logCnt_ < u64(kLogSize) ? int(logCnt_) : kLogSize;
}

// Counts back from the newest entry, which is n = 0. After 300 entries that is slot 299 % 256 =
// 43.
std::optional<Registers> Debugger::logEntryRel(int n) const {
    if (n < 0 || n >= loggedInstructions()) return std::nullopt;
    return log_[(logCnt_ - 1 - u64(n)) % kLogSize];
}

// Counts forward from the oldest entry still held. After 300 entries n = 0 is slot (300 - 256) %
// 256 = 44; before the ring fills it is slot 0.
std::optional<Registers> Debugger::logEntryAbs(int n) const {
    if (n < 0 || n >= loggedInstructions()) return std::nullopt;
    return log_[(logCnt_ - u64(loggedInstructions()) + u64(n)) % kLogSize];
}

std::string Debugger::vectorName(u8 nr) {
    static const char* const kNames[] = {
        "Reset SP", "Reset PC", "Bus error", "Address error", "Illegal instruction",
        "Division by zero", "CHK instruction", "TRAPV instruction", "Privilege violation",
        "Trace", "Line A instruction", "Line F instruction"
    };
    if (nr < 12) return kNames[nr];
    if (nr == 15) return "Uninitialized IRQ vector";
    if (nr == 24) return "Spurious interrupt";
    // Vector 26, for example, is level 2. Numbers that no test here catches, such as 12 or 48,
    // fall through to the reserved name.
    if (nr >= 25 && nr <= 31) return "Level " + std::to_string(nr - 24) + " interrupt";
    if (nr >= 32 && nr <= 47) return "Trap #" + std::to_string(nr - 32);
    if (nr >= 64) return "User interrupt vector";
    return "Reserved";
}

void Debugger::jump(u32 addr) {
    // Bit 0 is cleared because the word reads that follow raise an address error on an odd
    // address.
    cpu_.reg.pc = addr & ~1u;
    // Both queue words must be reloaded, or ird and irc would still hold words from the old
    // location.
    cpu_.fullPrefetch<C68000, POLL>();
}

} // namespace ruzar
