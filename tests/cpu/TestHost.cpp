/*
 * Gives the CPU core under test a flat 16 MB memory, a bus that records and can fail, and a clock
 * that drives interrupt levels. A test loads its program and vectors, sets the status register and
 * stacks, calls startAt and then steps the core. The core's reads and writes come back through
 * access, which counts them, logs them and throws at a chosen one. Its timing comes back through
 * sync, which delivers the scheduled level changes.
 */
#include "tests/cpu/TestHost.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tests/TestPaths.h"

namespace varko::cputest {

TestHostBase::TestHostBase() : ram_(new u8[kRamSize]()) {
    busLog.reserve(256);
}

void TestHostBase::clearRam() { std::memset(ram_.get(), 0, kRamSize); }

void TestHostBase::load(u32 addr, const void* bytes, std::size_t size) {
    auto* p = static_cast<const u8*>(bytes);
    for (std::size_t i = 0; i < size; ++i) poke8(addr + u32(i), p[i]);
}

void TestHostBase::loadWords(u32 addr, std::initializer_list<u16> words) {
    for (u16 w : words) {
        poke16(addr, w);
        addr += 2;
    }
}

bool TestHostBase::loadFile(u32 addr, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "[cpu-test] cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<u8> bytes(kRamSize);
    std::size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    // One more byte tells a file that exactly fills the buffer from a larger one, which is refused
    // before RAM is touched.
    bool tooBig = std::fgetc(f) != EOF;
    std::fclose(f);
    if (tooBig) {
        std::fprintf(stderr, "[cpu-test] %s is larger than 16 MB\n", path.c_str());
        return false;
    }
    load(addr, bytes.data(), n);
    return true;
}

std::string TestHostBase::fixturePath(const std::string& name) {
    return std::string(VARKO_CPU_FIXTURE_DIR) + "/" + name + ".bin";
}

bool TestHostBase::loadFixture(const std::string& name, u32 addr) {
    return loadFile(addr, fixturePath(name));
}

void TestHostBase::fillVectors(u32 base, u32 step) {
    for (int n = 0; n < 256; ++n) setVector(n, base + u32(n) * step);
}

// Fills the prefetch registers from RAM, so the program must be loaded before this call, and flags
// set after it.
void TestHostBase::startAt(u32 pc) {
    reg.pc = reg.pc0 = pc;
    ird = peek16(pc);
    irc = peek16(pc + 2);
    ircCopy = irc;
    flags = 0;
}

void TestHostBase::setSupervisorState(u16 sr, u32 ssp, u32 usp) {
    // Make S already equal to the new value so setSR performs no stack switch.
    reg.sr.s = (sr >> 13) & 1;
    setSR(sr);
    reg.usp = usp;
    reg.isp = ssp;
    // With sr 0x2700 bit 13 is set and a[7] becomes ssp; with 0x0700 it becomes usp.
    reg.a[7] = reg.sr.s ? ssp : usp;
}

void TestHostBase::run(int steps) {
    for (int i = 0; i < steps; ++i) execute();
}

// Tests the address after each step, so starting at pc does not return at once. A result of
// maxSteps can also mean pc was never reached.
int TestHostBase::runUntil(u32 pc, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
        execute();
        if (reg.pc0 == pc && !(flags & (ruzar::CPU_HALTED | ruzar::CPU_STOPPED))) return i + 1;
    }
    return maxSteps;
}

void TestHostBase::access(u32 addr, u16 data, bool write, bool word) const {
    ++accesses_;
    bool fail = failAt_ != 0 && accesses_ == failAt_;
    if (logBus) busLog.push_back({clock, addr, data, readFC(), write, word, fail});
    if (!fail) return;
    // Cleared before the throw, so the accesses of the exception processing that follows succeed.
    failAt_ = 0;
    // The record a real bus would build: the faulting access as seen from the current state.
    ruzar::StackFrame f;
    u8 fc = readFC();
    // For a read with ird 0x3010 and function code 5 this gives 0x3000 | 5 | 0x10 = 0x3015.
    f.accessWord = u16((ird & 0xFFE0) | fc | (write ? 0 : 0x10));
    f.faultAddress = addr;
    f.ird = ird;
    f.sr = getSR();
    f.pc = reg.pc;
    f.functionCode = fc;
    f.specialStatus = fc;
    throw ruzar::BusError(f);
}

u8 TestHostBase::read8(u32 addr) const {
    u8 v = ram_[addr & 0xFFFFFF];
    access(addr, v, false, false);
    return v;
}

u16 TestHostBase::read16(u32 addr) const {
    u16 v = peek16(addr);
    access(addr, v, false, true);
    return v;
}

void TestHostBase::write8(u32 addr, u8 val) const {
    // Comes before the store, so a failing write leaves RAM unchanged.
    access(addr, val, true, false);
    ram_[addr & 0xFFFFFF] = val;
}

void TestHostBase::write16(u32 addr, u16 val) const {
    access(addr, val, true, true);
    ram_[addr & 0xFFFFFF] = u8(val >> 8);
    ram_[(addr + 1) & 0xFFFFFF] = u8(val);
}

void TestHost::scheduleIpl(i64 at, u8 level) {
    IplChange c{at, level};
    // upper_bound places a change behind those of the same time, so they are delivered in call
    // order.
    auto pos = std::upper_bound(iplChanges_.begin(), iplChanges_.end(), c,
                                [](const IplChange& a, const IplChange& b) { return a.at < b.at; });
    iplChanges_.insert(pos, c);
}

void TestHost::sync(int cycles) {
    if (logSyncs) syncLog.push_back({clock, cycles});
    clock += cycles;
    // A change at 104 is delivered by sync(4) from clock 100; one at 105 waits.
    while (!iplChanges_.empty() && iplChanges_.front().at <= clock) {
        u8 level = iplChanges_.front().level;
        iplChanges_.erase(iplChanges_.begin());
        setIPL(level);
    }
}

}  // namespace varko::cputest
