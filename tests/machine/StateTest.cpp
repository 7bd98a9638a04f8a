#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VARKO_SANITIZED 1
#include <sanitizer/common_interface_defs.h>
#endif
#endif
#ifndef VARKO_SANITIZED
#define VARKO_SANITIZED 0
#endif

#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "tests/FileSizeLimit.h"
#include "tests/Sha256.h"
#include "tests/StateMarks.h"
#include "tests/fuzz/FuzzSupport.h"
#include "base/StateArchive.h"
#include "base/Switches.h"
#include "machine/VarkoRuzar.h"
#include "tests/TestPaths.h"

namespace {
constexpr u64 kRam = 256 * 1024;
constexpr const char* kRolledBack = "[state] truncated/inconsistent file — session state restored\n";

std::unique_ptr<Machine> bootMachine() { return romMachine(VARKO_BOOT_ROM, MachineType::St, kRam); }

std::unique_ptr<Machine> runningMachine(int frames) {
    auto m = bootMachine();
    for (int i = 0; i < frames; ++i) m->runFrame();
    return m;
}

std::vector<u8> save(Machine& m) {
    std::vector<u8> out;
    m.saveState(out);
    return out;
}

void putU16(std::vector<u8>& b, size_t at, u16 v) { std::memcpy(b.data() + at, &v, 2); }
void putU32(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }
u32 getU32(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void putI64(std::vector<u8>& b, size_t at, i64 v) { std::memcpy(b.data() + at, &v, 8); }
i64 getI64(const std::vector<u8>& b, size_t at) {
    i64 v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}
// What a load says of a file of another version than this build writes.
std::string versionRefusal(unsigned version, const char* which) {
    return "[state] rejected: unsupported format v" + std::to_string(version) + " (this build of Varko writes v" +
           std::to_string(Machine::kStateVersion) + ") — a state of " + which +
           " version of Varko is not compatible\n";
}
// Timer C's next expiry, in 1/256 bus cycles: the third of the MFP's timer expiries.
constexpr size_t kTimerC = 2 * 8;
// The FPU record's transfer length and position.
constexpr size_t kFpuXferLen = 280, kFpuXferPos = 284;
void resealPayload(std::vector<u8>& b) { putU32(b, 22, stateCrc32(b.data() + 26, b.size() - 26)); }

// Where each block starts, as the state map reports it while saving.
std::map<std::string, size_t> blockOffsets(Machine& m) {
    setenv("VARKO_STATE_MAP", "1", 1);
    rereadSwitches();
    testing::internal::CaptureStderr();
    save(m);
    const std::string text = testing::internal::GetCapturedStderr();
    unsetenv("VARKO_STATE_MAP");
    rereadSwitches();
    std::map<std::string, size_t> at;
    std::istringstream lines(text);
    std::string tag, label, sign;
    size_t offset;
    while (lines >> tag >> label >> sign >> offset)
        if (tag == "[state-map]") at[label] = offset;
    return at;
}

// Where each block and each field a test changes lies, as the serializers mark them.
StateMarks marksOf(Machine& m) {
    return stateMarks([&m](StateArchive& ar) { m.serializeState(ar); });
}

void expectSameCpu(Machine& a, Machine& b) {
    const auto& ra = a.cpu.core().reg;
    const auto& rb = b.cpu.core().reg;
    EXPECT_EQ(ra.pc, rb.pc);
    EXPECT_EQ(0, std::memcmp(ra.d, rb.d, sizeof ra.d));
    EXPECT_EQ(0, std::memcmp(ra.a, rb.a, sizeof ra.a));
    EXPECT_EQ(a.cpu.sr(), b.cpu.sr());
    EXPECT_EQ(a.cpu.busClockNow(), b.cpu.busClockNow());
}
}  // namespace

TEST(StateSnapshot, LoadedMachineSavesTheSameBytesAndRunsOnIdentically) {
    auto original = runningMachine(20);
    const std::vector<u8> first = save(*original);

    auto fresh = bootMachine();
    ASSERT_TRUE(fresh->loadState(first.data(), first.size()));
    EXPECT_EQ(first, save(*fresh));
    expectSameCpu(*original, *fresh);

    for (int i = 0; i < 50; ++i) {
        original->runFrame();
        fresh->runFrame();
    }
    EXPECT_EQ(original->shifter.framebuffer_, fresh->shifter.framebuffer_);
    expectSameCpu(*original, *fresh);
    EXPECT_EQ(original->bus.ram, fresh->bus.ram);
    EXPECT_EQ(save(*original), save(*fresh));
}

namespace {
// The recorded snapshot of the test below. VARKO_RECORD_SNAPSHOT_HASH=1 rewrites these three lines
// with what the machine saves now, for a change to the snapshot's bytes that is meant.
constexpr size_t kRecordedSize = 1087033;
constexpr const char* kRecordedSha256 = "f15c26267058e0a0c8cceec47a142a1a90d0ac20eef26d3d7e8e6d0d4235b70d";
constexpr const char* kRecordedBlocks = "bus 303484, cpu 267, sched 192, shifter 546826, mfp 290, psg 131225, dmasnd 65830, blitter 97, ikbd 287, midi 9, rtc 27, fdc 244, scc 102, ne2000 32805, usatan 1056, isp1160 4194, ports 3";

// Each block's size in the order of the file, from the blocks' marks (the names without a dot).
std::string blockSizes(const StateMarks& at) {
    std::vector<std::pair<size_t, std::string>> starts;
    for (const auto& [name, offset] : at)
        if (name.find('.') == std::string::npos) starts.emplace_back(offset, name);
    std::sort(starts.begin(), starts.end());
    std::string text;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        text += (i ? ", " : "") + starts[i].second + " " + std::to_string(starts[i + 1].first - starts[i].first);
    return text;
}

const std::string kRecordHint =
    "the snapshot's bytes changed. If the change is meant, raise Machine::kStateVersion (machine/Machine.h) "
    "and run this test with VARKO_RECORD_SNAPSHOT_HASH=1 to record the new size and hash in " + std::string(VARKO_STATE_TEST_SOURCE);

// Rewrites the recorded size and hash in this test's source, through a temporary file and a rename.
bool recordSnapshot(size_t size, const std::string& hash, const std::string& blocks, std::string& error) {
    const std::string path = VARKO_STATE_TEST_SOURCE;
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string src = text.str();
    const auto replaceLine = [&](const std::string& start, const std::string& line) {
        const size_t at = src.find("\n" + start);
        if (at == std::string::npos) return false;
        const size_t end = src.find('\n', at + 1);
        src.replace(at + 1, end - at - 1, line);
        return true;
    };
    if (!replaceLine("constexpr size_t kRecordedSize = ", "constexpr size_t kRecordedSize = " + std::to_string(size) + ";") ||
        !replaceLine("constexpr const char* kRecordedSha256 = ",
                     "constexpr const char* kRecordedSha256 = \"" + hash + "\";") ||
        !replaceLine("constexpr const char* kRecordedBlocks = ",
                     "constexpr const char* kRecordedBlocks = \"" + blocks + "\";")) {
        error = "the recorded lines are not in " + path;
        return false;
    }
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << src;
        if (!out.flush()) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        error = "cannot replace " + path;
        return false;
    }
    return true;
}
}  // namespace

// The bytes a running machine saves are fixed: reshaping the chips or the bus must not move one.
// The clocks that start from the host's time are pinned, so the state depends on nothing else.
TEST(StateSnapshot, RunningMachineSavesTheRecordedBytes) {
    auto m = bootMachine();
    m->rtc.setDateTime(Rtc::DateTime{30, 15, 12, 2, 15, 12, 46});
    m->ikbd.setClock({0x26, 0x12, 0x15, 0x12, 0x15, 0x30});
    m->ultraSatan.setDateTime(UltraSatan::DateTime{2026, 12, 15, 12, 15, 30});
    for (int f = 0; f < 60; ++f) {
        if (f == 40) m->ikbd.keyEvent(0x1E, true);
        if (f == 44) m->ikbd.keyEvent(0x1E, false);
        m->runFrame();
    }
    m->ikbd.keyEvent(0x39, true);
    for (int f = 0; f < 3; ++f) m->runFrame();
    const std::vector<u8> bytes = save(*m);
    const std::string hash = sha256Hex(bytes.data(), bytes.size());
    const std::string blocks = blockSizes(marksOf(*m));
    const char* record = std::getenv("VARKO_RECORD_SNAPSHOT_HASH");
    if (record && std::strcmp(record, "1") == 0) {
        if (bytes.size() == kRecordedSize && hash == kRecordedSha256 && blocks == kRecordedBlocks) {
            std::printf("[state-test] the recorded snapshot (%zu bytes, SHA-256 %s) still holds\n", bytes.size(),
                        hash.c_str());
            return;
        }
        std::string error;
        ASSERT_TRUE(recordSnapshot(bytes.size(), hash, blocks, error)) << error;
        std::printf("[state-test] recorded the snapshot (%zu bytes, SHA-256 %s) in %s; rebuild the tests\n",
                    bytes.size(), hash.c_str(), VARKO_STATE_TEST_SOURCE);
        return;
    }
    EXPECT_EQ(bytes.size(), kRecordedSize) << kRecordHint;
    EXPECT_EQ(hash, kRecordedSha256) << kRecordHint;
    // Which blocks grew or shrank, by name.
    EXPECT_EQ(blocks, kRecordedBlocks) << kRecordHint;
}

TEST(StateSnapshot, BlocksTheMachineWritesItselfComeBack) {
    auto m = runningMachine(2);
    m->blitter.yCount = 7;
    m->blitter.accessCount = 1234567;
    m->blitter.srcRead = true;
    m->rtc.regs_[3] = 9;
    m->rtc.anchored_ = true;
    m->scc.chanB[20] = 0x5A;
    m->scc.chanA[33] = 5;   // a flag byte of the channel record
    m->scc.regPointer = 11;
    const std::vector<u8> bytes = save(*m);

    auto fresh = bootMachine();
    ASSERT_TRUE(fresh->loadState(bytes.data(), bytes.size()));
    EXPECT_EQ(fresh->blitter.yCount, 7);
    EXPECT_EQ(fresh->blitter.accessCount, 1234567);
    EXPECT_TRUE(fresh->blitter.srcRead);
    EXPECT_EQ(fresh->rtc.regs_[3], 9);
    EXPECT_TRUE(fresh->rtc.anchored_);
    EXPECT_EQ(fresh->scc.chanB[20], 0x5A);
    EXPECT_EQ(fresh->scc.chanA[33], 1);
    EXPECT_EQ(fresh->scc.regPointer, 11u);
}

// Saved with the Pro Sound DAC on the printer port, loaded after it was unplugged: the device is
// back and so is its DAC, playing from R15.
TEST(StateSnapshot, PrinterPortDacPlaysAgainAfterTheLoad) {
    auto m = runningMachine(2);
    ASSERT_TRUE(m->ports.plug(PortDevices::Printer, PortDevices::ProSound));
    m->psg.dacOn_ = true;
    m->psg.regs_[15] = 0xC0;
    const std::vector<u8> bytes = save(*m);
    m->ports.plug(PortDevices::Printer, PortDevices::None);
    m->syncPrinterDac();
    ASSERT_FALSE(m->psg.dacOn_);
    ASSERT_TRUE(m->loadState(bytes.data(), bytes.size()));
    EXPECT_EQ(m->ports.at(PortDevices::Printer), PortDevices::ProSound);
    EXPECT_TRUE(m->psg.dacOn_);
    EXPECT_FLOAT_EQ(m->psg.dacLevel_, (192.0f - 128.0f) / 256.0f);
}

// Fast floppy timing is the user's setting, not the machine's: a loaded state leaves it as the
// user has it, whatever it was when the state was saved.
TEST(StateSnapshot, LoadKeepsTheUsersFastFloppySetting) {
    for (bool saved : {false, true}) {
        auto m = runningMachine(2);
        m->setFastFdc(saved);
        const std::vector<u8> bytes = save(*m);
        auto fresh = bootMachine();
        fresh->setFastFdc(!saved);
        ASSERT_TRUE(fresh->loadState(bytes.data(), bytes.size()));
        EXPECT_EQ(fresh->fdc.fastFdc, !saved);
    }
}

TEST(StateSnapshot, BlocksLieAtTheirFixedOffsets) {
    auto m = runningMachine(2);
    const auto map = blockOffsets(*m);
    const auto at = marksOf(*m);
    const std::vector<u8> bytes = save(*m);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "STSN", 4));
    EXPECT_EQ(Machine::kStateVersion, bytes[4] | bytes[5] << 8);
    // The state map prints every block where its mark lies, and only the blocks.
    const std::vector<std::string> printed = {"cpu",  "sched", "shifter", "mfp",    "psg",     "dmasnd", "blitter",
                                              "ikbd", "midi",  "rtc",     "fdc",    "scc",     "ne2000", "usatan",
                                              "isp1160", "ports", "fin"};
    EXPECT_EQ(map.size(), printed.size());
    for (const std::string& label : printed) {
        ASSERT_TRUE(map.count(label) && at.count(label)) << label;
        EXPECT_EQ(map.at(label), at.at(label)) << label;
    }
    // The bus block follows the header and the machine fields.
    EXPECT_EQ(at.at("bus"), 26u + 69u);
    // The scheduler block: a due time a source, then its clock and counters.
    EXPECT_EQ(at.at("sched.now"), at.at("sched") + 8 * Scheduler::kSources);
    EXPECT_EQ(at.at("shifter"), at.at("sched") + 8 * Scheduler::kSources + 24);
    EXPECT_EQ(at.at("fin"), bytes.size());
    // The RAM vector's count opens the bus block.
    u32 ramCount;
    std::memcpy(&ramCount, bytes.data() + at.at("bus"), 4);
    EXPECT_EQ(ramCount, kRam);
}

TEST(StateSnapshot, CartridgeFingerprintIgnoresBytes36To39) {
    std::vector<u8> cart(64, 0x11);
    std::vector<u8> patched = cart;
    patched[36] = patched[39] = 0x99;
    EXPECT_EQ(cartFingerprint(cart), cartFingerprint(patched));
    patched[40] = 0;
    EXPECT_NE(cartFingerprint(cart), cartFingerprint(patched));
    EXPECT_EQ(cartFingerprint({}), 0u);
}

// The check value of CRC-32 over "123456789", and a length with a tail past the 8-byte steps.
TEST(StateSnapshot, PayloadCrcIsTheStandardCrc32) {
    const std::string digits = "123456789";
    EXPECT_EQ(stateCrc32(reinterpret_cast<const u8*>(digits.data()), digits.size()), 0xCBF43926u);
    const std::string fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(stateCrc32(reinterpret_cast<const u8*>(fox.data()), fox.size()), 0x414FA339u);
    EXPECT_EQ(stateCrc32(nullptr, 0), 0u);
}

namespace {
// The frame buffer's count and pixels end the shifter's block, after its picture fields: the
// offset of the count, found as the one u32 that counts the pixels up to the MFP block.
size_t frameBufferCount(const std::vector<u8>& b, const StateMarks& at) {
    for (size_t n = 1; 4 * n + 4 < at.at("mfp"); ++n)
        if (getU32(b, at.at("mfp") - 4 * n - 4) == n) return at.at("mfp") - 4 * n - 4;
    ADD_FAILURE() << "no frame buffer count";
    return 0;
}
}  // namespace

struct Damage {
    const char* name;
    std::function<void(std::vector<u8>&, const StateMarks&)> apply;
    std::string message;
    // A damage the chip's own fields carry: set on the running machine, which then saves it.
    std::function<void(Machine&)> forge = nullptr;
};

TEST(StateSnapshot, DamagedFilesAreRefusedOrRolledBack) {
    const std::string inconsistent = kRolledBack;
    auto invariant = [&](const char* label) {
        return std::string("[save-state] invariant rejected: ") + label + "\n" + inconsistent;
    };
    const Damage kCases[] = {
        {"25-byte file", [](auto& b, auto&) { b.resize(25); }, ""},
        {"wrong magic", [](auto& b, auto&) { b[0] = 'X'; }, ""},
        {"the version before", [](auto& b, auto&) { putU16(b, 4, Machine::kStateVersion - 1); },
         versionRefusal(Machine::kStateVersion - 1, "an older")},
        {"the version after", [](auto& b, auto&) { putU16(b, 4, Machine::kStateVersion + 1); },
         versionRefusal(Machine::kStateVersion + 1, "a newer")},
        {"other RAM size", [](auto& b, auto&) { putU32(b, 7, 512 * 1024); },
         "[state] rejected: the state was saved on a different config (machine 0/RAM 512 KB/TOS 206 vs session "
         "0/256 KB/206)\n"},
        {"other ROM bytes", [](auto& b, auto&) { b[18] ^= 1; },
         "[state] rejected: the state was saved with a DIFFERENT ROM image (same TOS version 206, but the bytes "
         "differ) — reload the exact ROM used for the save\n"},
        {"peripheral flags", [](auto& b, auto&) { b[13] = 0x04; },
         "[state] rejected: peripheral config mismatch — GEMDOS HD inactive->inactive, EtherNEC inactive->inactive, "
         "UltraSatan active->inactive, NetUSBee inactive->inactive (these must match the save)\n"},
        {"flipped payload byte", [](auto& b, auto&) { b[5000] ^= 0x40; },
         "[state] rejected: invalid payload CRC (corrupt file)\n"},
        {"payload cut by one byte", [](auto& b, auto&) { b.pop_back(), resealPayload(b); }, inconsistent},
        {"line length 0", [](auto& b, auto& at) { putU32(b, at.at("machine.curLineLen"), 0), resealPayload(b); },
         invariant("Machine::curLineLen_ hors ]0,4096]")},
        {"two bad invariants print one line",
         [](auto& b, auto& at) {
             putU32(b, at.at("machine.curLineLen"), 0), putU32(b, at.at("cpu.cpuMul"), 3), resealPayload(b);
         },
         invariant("Machine::curLineLen_ hors ]0,4096]")},
        {"bus block of another model", [](auto& b, auto& at) { putU32(b, at.at("bus.machineType"), 2), resealPayload(b); },
         invariant("Bus::machineType/tosBase/tosVersion differ from the session")},
        {"bus block of another TOS base",
         [](auto& b, auto& at) { putU32(b, at.at("bus.tosBase"), 0xE00000), resealPayload(b); },
         invariant("Bus::machineType/tosBase/tosVersion differ from the session")},
        {"bus block with another cartridge",
         [](auto& b, auto& at) {
             putU32(b, at.at("bus.cart"), 4);
             const u8 cart[] = {0xAB, 0xCD, 0xEF, 0x42};
             b.insert(b.begin() + long(at.at("bus.cart") + 4), cart, cart + 4);
             resealPayload(b);
         },
         invariant("Bus::cart differs from the header")},
        {"RAM count beyond the file", [](auto& b, auto& at) { putU32(b, at.at("bus"), 0xFFFFFF00u), resealPayload(b); },
         inconsistent},
        {"FPU transfer of 97 bytes", [](auto& b, auto& at) { putU32(b, at.at("bus.fpu") + kFpuXferLen, 97), resealPayload(b); },
         invariant("(unlabelled)")},
        {"FPU transfer position -1",
         [](auto& b, auto& at) { putU32(b, at.at("bus.fpu") + kFpuXferPos, u32(-1)), resealPayload(b); },
         invariant("(unlabelled)")},
        {"FPU transfer position beyond its length",
         [](auto& b, auto& at) {
             putU32(b, at.at("bus.fpu") + kFpuXferLen, 4), putU32(b, at.at("bus.fpu") + kFpuXferPos, 5), resealPayload(b);
         },
         invariant("(unlabelled)")},
        {"68010 loop mode", [](auto& b, auto& at) { b[at.at("cpu.flags")] |= 0x04, resealPayload(b); },
         invariant("Ruzar::flags LOOPING forgé (68000)")},
        {"cpuMul 3", [](auto& b, auto& at) { putU32(b, at.at("cpu.cpuMul"), 3), resealPayload(b); },
         invariant("Cpu68k::state_->cpuMul hors {1,2}")},
        {"scheduler clock at the lowest time",
         [](auto& b, auto& at) { putI64(b, at.at("sched.now"), INT64_MIN), resealPayload(b); },
         invariant("(unlabelled)")},
        {"MFP Timer C due at the end of time",
         [](auto& b, auto& at) { putI64(b, at.at("mfp.timerDue") + kTimerC, 0x7FFFFFFFFFFFFF00), resealPayload(b); },
         invariant("Mfp::timerDueSub_ hors bornes")},
        {"MFP Timer C due an hour ahead",
         [](auto& b, auto& at) {
             putI64(b, at.at("mfp.timerDue") + kTimerC, (getI64(b, at.at("sched.now")) + (i64(1) << 41)) * 256);
             resealPayload(b);
         },
         invariant("Mfp::timerDueSub_ hors bornes")},
        {"CPU clock at the end of time",
         [](auto& b, auto& at) { putI64(b, at.at("cpu"), INT64_MAX), resealPayload(b); },
         invariant("Ruzar::clock out of bounds")},
        {"CPU clock offset at the lowest time",
         [](auto& b, auto& at) { putI64(b, at.at("cpu.clockOffset"), INT64_MIN), resealPayload(b); },
         invariant("Cpu68k::state_->clockOffset out of bounds")},
        {"CPU clock far ahead of the scheduler",
         [](auto& b, auto& at) { putI64(b, at.at("cpu"), getI64(b, at.at("cpu")) + (i64(1) << 40)), resealPayload(b); },
         invariant("Cpu68k::clock adrift from the master clock")},
        {"line snapshot longer than 248",
         [](auto& b, auto& at) {
             const size_t firstLen = at.at("shifter.lineSnapLen") + 4;
             b[firstLen] = 249, b[firstLen + 1] = 0;
             resealPayload(b);
         },
         invariant("Shifter::lineSnapLen_[] beyond 248")},
        {"picture window past the int range",
         [](auto& b, auto& at) {
             const size_t count = frameBufferCount(b, at);
             putU32(b, count - 2 - 12, 1445920767);   // visible lines
             putU32(b, count - 2 - 4, 1479868416);    // top border
             resealPayload(b);
         },
         invariant("(unlabelled)")},
        {"low-resolution frame buffer of the lowest width",
         [](auto& b, auto& at) {
             const size_t count = frameBufferCount(b, at);
             putU32(b, count - 2 - 20, 0x80000000u);
             b[count - 2] = 0;
             resealPayload(b);
         },
         invariant("(unlabelled)")},
        {"Blitter Y count beyond 65,536",
         [](auto& b, auto& at) { putU32(b, at.at("blitter.yCount"), 65537), resealPayload(b); },
         invariant("Blitter::yCount outside [0,65536]")},
        {"Blitter CPU access count beyond 63",
         [](auto& b, auto& at) { putU32(b, at.at("blitter.cpuAccessCount"), 64), resealPayload(b); },
         invariant("Blitter::cpuAccessCount outside [0,63]")},
        {"Blitter LOP beyond 15", [](auto& b, auto& at) { b[at.at("blitter") + 0x3B] = 0x10, resealPayload(b); },
         invariant("Blitter::regs[] bits outside the mask")},
        {"Blitter under way on an ST",
         [](auto& b, auto& at) { b[at.at("blitter.active")] = 1, resealPayload(b); },
         invariant("Blitter::active on an ST without a Blitter")},
        {"EtherNEC switched on in its block", [](auto& b, auto& at) { b[at.at("ne2000")] = 1, resealPayload(b); },
         invariant("peripheral blocks differ from the header")},
        {"NetUSBee switched on in its block", [](auto& b, auto& at) { b[at.at("isp1160")] = 1, resealPayload(b); },
         invariant("peripheral blocks differ from the header")},
        // One field of each class every chip loads: positions, counts, lengths and ids.
        {"CPU interrupt level 8", nullptr, invariant("Ruzar::ipl/sr.mask outside [0, 7]"),
         [](Machine& m) { m.cpu.core().reg.ipl = 8; }},
        {"CPU interrupt mask 9", nullptr, invariant("Ruzar::ipl/sr.mask outside [0, 7]"),
         [](Machine& m) { m.cpu.core().reg.sr.mask = 9; }},
        {"RTC second begun before time", nullptr, invariant("Rtc::secondStart_ out of bounds"),
         [](Machine& m) { m.rtc.anchored_ = true, m.rtc.secondStart_ = INT64_MIN; }},
        {"FDC command id 12", nullptr, invariant("Fdc::cmdId unknown"), [](Machine& m) { m.fdc.cmdId = 12; }},
        {"FDC READ SECTOR in a RESTORE state", nullptr, invariant("Fdc::state not one of the command's states"),
         [](Machine& m) { m.fdc.cmdId = 4, m.fdc.state = 3; }},
        {"FDC step of 1e9 tracks", nullptr, invariant("Fdc::stepDir outside {-1, +1}"),
         [](Machine& m) { m.fdc.stepDir = 1000000000; }},
        {"FDC side 2", nullptr, invariant("Fdc::side outside {0, 1}"), [](Machine& m) { m.fdc.side = 2; }},
        {"FDC command type 5", nullptr, invariant("Fdc::cmdType outside [0, 4]"), [](Machine& m) { m.fdc.cmdType = 5; }},
        {"drive B change state 3", nullptr, invariant("Fdc::changeState outside {0, 1, 2}"),
         [](Machine& m) { m.fdc.drives[1].changeState = 3; }},
        {"ACSI command position -8", nullptr, invariant("(unlabelled)"), [](Machine& m) { m.fdc.acsi.cmdPos = -8; }},
        {"ACSI command position -1e9", nullptr, invariant("(unlabelled)"),
         [](Machine& m) { m.fdc.acsi.cmdPos = -1000000000; }},
        {"ACSI command position 17", nullptr, invariant("(unlabelled)"), [](Machine& m) { m.fdc.acsi.cmdPos = 17; }},
        {"ACSI target 8", nullptr, invariant("(unlabelled)"), [](Machine& m) { m.fdc.acsi.curTarget = 8; }},
        {"UltraSatan data length 513", [](auto& b, auto& at) { putU32(b, at.at("usatan.dataLen"), 513), resealPayload(b); },
         invariant("UltraSatan::dataLen_ hors bornes")},
        {"UltraSatan clock begun before time",
         [](auto& b, auto& at) { putI64(b, at.at("usatan"), INT64_MIN), b[at.at("usatan.refValid")] = 1, resealPayload(b); },
         invariant("UltraSatan::refCycle_ out of bounds")},
        {"DMA sound FIFO position 8", nullptr, invariant("(unlabelled)"), [](Machine& m) { m.dmaSound.fifoRead_ = 8; }},
        {"DMA sound ring read ahead of its write", nullptr, invariant("DmaSound::captureRead_/captureWrite_ outside the ring"),
         [](Machine& m) { m.dmaSound.captureRead_ = m.dmaSound.captureWrite_ + 1; }},
        {"DMA sound ring fuller than its size", nullptr,
         invariant("DmaSound::captureRead_/captureWrite_ outside the ring"),
         [](Machine& m) { m.dmaSound.captureWrite_ = m.dmaSound.captureRead_ + DmaSound::kCaptureSize + 1; }},
        {"DMA sound master volume 64", nullptr, invariant("DmaSound::LMC1992 out of range"),
         [](Machine& m) { m.dmaSound.master_ = 64; }},
        {"DMA sound playing from an hour back", nullptr, invariant("DmaSound::dacCycle_ out of bounds"),
         [](Machine& m) { m.dmaSound.playing_ = true, m.dmaSound.dacCycle_ = m.scheduler.now_ - (i64(1) << 35); }},
        {"DMA sound event of kind 3", nullptr, invariant("DmaSound::events_ out of range"),
         [](Machine& m) { m.dmaSound.events_.push_back({0, 3, 0, 0, 0, 0}); }},
        {"MFP interrupt channel 16", nullptr, invariant("Mfp::irqChannel_ outside [-1, 15]"),
         [](Machine& m) { m.mfp.irqChannel_ = 16; }},
        {"IKBD LOAD MEMORY of 256 bytes", [](auto& b, auto& at) { putU32(b, at.at("ikbd.loadRemaining"), 256), resealPayload(b); },
         invariant("Ikbd::loadRemaining_/bootCount_ out of bounds")},
        {"IKBD clock a second ahead", [](auto& b, auto& at) { putI64(b, at.at("ikbd.clockAcc"), 1000000), resealPayload(b); },
         invariant("Ikbd::clockAcc_ outside [0, 999999]")},
        {"IKBD frame count negative", [](auto& b, auto& at) { putU32(b, at.at("ikbd.vblCount"), u32(-1)), resealPayload(b); },
         invariant("Ikbd::vblCount_ negative")},
        {"three MIDI bytes waiting in a two-byte ACIA",
         [](auto& b, auto& at) {
             const size_t count = at.at("midi");
             const u32 queued = getU32(b, count);
             b.insert(b.begin() + long(count + 4 + queued), 3 - queued, u8(0x90));
             putU32(b, count, 3);
             resealPayload(b);
         },
         invariant("Acia6850::rxQueue_ beyond rxCapacity")},
        {"SCC register pointer 16", nullptr, invariant("(unlabelled)"), [](Machine& m) { m.scc.regPointer = 16; }},
        {"NE2000 buffer memory a byte short",
         [](auto& b, auto& at) {
             const size_t count = at.at("ne2000.mem");
             putU32(b, count, Ne2000::kMemSize - 1);
             b.erase(b.begin() + long(count + 4));
             resealPayload(b);
         },
         invariant("Ne2000::mem_ taille inattendue")},
        {"NetUSBee ATL FIFO past its end", [](auto& b, auto& at) { putU32(b, at.at("isp1160.atlWriteLen"), 4097), resealPayload(b); },
         invariant("Isp1160::FIFO ATL hors bornes")},
        {"Shifter video counter past 24 bits", nullptr, invariant("Shifter::vcLineAddr_/vcReload_ outside 24 bits"),
         [](Machine& m) { m.shifter.vcLineAddr_ = 0x7FFFFFFF; }},
        {"Shifter counter reload past 24 bits", nullptr, invariant("Shifter::vcLineAddr_/vcReload_ outside 24 bits"),
         [](Machine& m) { m.shifter.vcReload_ = 0x7FFFFFFF; }},
        {"MFP Timer C pending with no raise time", nullptr, invariant("Mfp::ipra/iprb pending without a raise time"),
         [](Machine& m) { m.mfp.iprb |= 0x20, m.mfp.raiseTime_[5] = INT64_MAX; }},
        {"FDC index pulse at the lowest time", nullptr, invariant("Fdc::indexTime outside the clock"),
         [](Machine& m) { m.fdc.indexTime = INT64_MIN; }},
        {"FDC index pulse far ahead of the clock", nullptr, invariant("Fdc::indexTime outside the clock"),
         [](Machine& m) { m.fdc.indexTime = m.scheduler.now_ + (i64(1) << 32); }},
        {"Shifter sync write before the frame", nullptr, invariant("Shifter::syncWrites_[].cycle negative"),
         [](Machine& m) { m.shifter.glue_.syncWrites_.push_back({-600, 0, false}); }},
        {"FPU dialogue step 6", nullptr, invariant("Fpu::after/traceCount out of range"),
         [](Machine& m) { m.bus.fpu.after = Fpu::After(6); }},
        {"FPU trace count -1", nullptr, invariant("Fpu::after/traceCount out of range"),
         [](Machine& m) { m.bus.fpu.traceCount = -1; }},
        {"unknown printer-port device", [](auto& b, auto& at) { b[at.at("ports")] = 9, resealPayload(b); },
         invariant("PortDevices::plugged_ unknown device")},
        {"freeze button on the printer port", [](auto& b, auto& at) { b[at.at("ports")] = 2, resealPayload(b); },
         invariant("PortDevices::plugged_ unknown device")},
    };
    auto m = runningMachine(10);
    const auto at = marksOf(*m);
    const std::vector<u8> good = save(*m);
    for (const Damage& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = good;
        if (c.forge) {
            c.forge(*m);
            m->saveState(bytes);
            ASSERT_TRUE(m->loadState(good.data(), good.size()));
        } else {
            c.apply(bytes, at);
        }
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m->loadState(bytes.data(), bytes.size()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(save(*m), good);
    }
    EXPECT_TRUE(m->loadState(good.data(), good.size()));
}

namespace {
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("varko-state-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<u8> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

TEST(StateFile, SavesThroughATemporaryNameAndLoadsBack) {
    TempDir dir;
    const auto file = dir.path / "varko.state";
    auto m = runningMachine(5);
    ASSERT_TRUE(m->saveStateFile(file.string()));
    EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{"varko.state"});
    EXPECT_EQ(fileBytes(file), save(*m));

    auto fresh = bootMachine();
    ASSERT_TRUE(fresh->loadStateFile(file.string()));
    EXPECT_EQ(save(*fresh), save(*m));
}

TEST(StateFile, FailedSaveKeepsTheGoodSnapshotAndReportsFailure) {
    TempDir dir;
    const auto file = dir.path / "varko.state";
    auto m = runningMachine(3);
    ASSERT_TRUE(m->saveStateFile(file.string()));
    const std::vector<u8> good = fileBytes(file);
    m->runFrame();

    // No temporary can be made where a file stands in for the folder.
    std::ofstream(dir.path / "blocker") << "mine";
    EXPECT_FALSE(m->saveStateFile((dir.path / "blocker" / "varko.state").string()));
    // The file-size limit stops the write part-way: the short write is caught.
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active);
        EXPECT_FALSE(m->saveStateFile(file.string()));
    }
    EXPECT_EQ(fileBytes(file), good);

    // The rename cannot replace a folder that holds a file.
    const auto folder = dir.path / "taken";
    std::filesystem::create_directories(folder / "inside");
    EXPECT_FALSE(m->saveStateFile(folder.string()));
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"blocker", "taken", "varko.state"}));

    // A state file made read-only is kept as it is.
    std::filesystem::permissions(file, std::filesystem::perms(0444));
    EXPECT_FALSE(m->saveStateFile(file.string()));
    EXPECT_EQ(fileBytes(file), good);
}

TEST(StateFile, RefusesMissingEmptyAndOversizedFilesWithoutReadingThem) {
    TempDir dir;
    auto m = runningMachine(1);
    const std::vector<u8> before = save(*m);
    const auto empty = dir.path / "empty.state";
    std::ofstream(empty).close();
    const auto huge = dir.path / "huge.state";
    ASSERT_TRUE(m->saveStateFile(huge.string()));
    std::filesystem::resize_file(huge, 64ull * 1024 * 1024 + 1);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(m->loadStateFile((dir.path / "missing.state").string()));
    EXPECT_FALSE(m->loadStateFile(empty.string()));
    EXPECT_FALSE(m->loadStateFile(huge.string()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(save(*m), before);
}

// What the loader accepts, the machine must run and write back loadable: load, run, save, load.
TEST(StateSnapshot, EveryAcceptedSnapshotRunsAndSavesLoadableAgain) {
    struct Variant {
        const char* name;
        std::function<void(std::vector<u8>&, const StateMarks&)> apply;
    };
    const Variant kVariants[] = {
        {"as saved", [](auto&, auto&) {}},
        {"Timer C due a little later",
         [](auto& b, auto& at) { putI64(b, at.at("mfp.timerDue") + kTimerC, (getI64(b, at.at("sched.now")) + 5000) * 256); }},
        {"Timer C due far behind",
         [](auto& b, auto& at) { putI64(b, at.at("mfp.timerDue") + kTimerC, (getI64(b, at.at("sched.now")) - 100000) * 256); }},
        {"CPU clock a line ahead", [](auto& b, auto& at) { putI64(b, at.at("cpu"), getI64(b, at.at("cpu")) + 512); }},
        {"CPU clock a frame behind",
         [](auto& b, auto& at) { putI64(b, at.at("cpu"), getI64(b, at.at("cpu")) - 160000); }},
        {"bytes after the last block", [](auto& b, auto&) { b.insert(b.end(), {0x53, 0x54, 0x53, 0x4E}); }},
    };
    auto m = runningMachine(10);
    const auto at = marksOf(*m);
    const std::vector<u8> good = save(*m);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::vector<u8> bytes = good;
        v.apply(bytes, at);
        resealPayload(bytes);
        auto first = bootMachine();
        ASSERT_TRUE(first->loadState(bytes.data(), bytes.size()));
        for (int i = 0; i < 20; ++i) first->runFrame();
        const std::vector<u8> again = save(*first);
        auto second = bootMachine();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(second->loadState(again.data(), again.size()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// The IKBD counts frames only to tell the first ones after power-on apart: a count at its limit,
// as a long session or a snapshot leaves it, stays there rather than turning negative.
TEST(StateSnapshot, IkbdFrameCountStopsAtItsLimit) {
    auto m = runningMachine(10);
    const auto at = marksOf(*m);
    std::vector<u8> bytes = save(*m);
    putU32(bytes, at.at("ikbd.vblCount"), u32(INT32_MAX));
    resealPayload(bytes);
    ASSERT_TRUE(m->loadState(bytes.data(), bytes.size()));
    for (int i = 0; i < 3; ++i) m->runFrame();
    EXPECT_EQ(getU32(save(*m), marksOf(*m).at("ikbd.vblCount")), u32(INT32_MAX));
}

// A CPU whose clock lags the scheduler by hours, idling in STOP: each frame still ends.
TEST(StateSnapshot, FrameLoopMovesTimeOnWhenTheCpuClockIsAdrift) {
    auto m = std::make_unique<Machine>(kRam, CpuCore::Ruzar, MachineType::St);
    // SSP $8000, PC $FC0008: STOP #$2700, then a branch back to it.
    m->bus.rom = {0x00, 0x00, 0x80, 0x00, 0x00, 0xFC, 0x00, 0x08, 0x4E, 0x72, 0x27, 0x00, 0x60, 0xFA};
    m->bus.tosBase = 0xFC0000;
    m->bus.seedResetVectors();
    m->cpu.reset();
    m->runFrame();
    m->cpu.state().clockOffset -= i64(1) << 40;
    const i64 start = m->scheduler.now_;
    for (int i = 0; i < 3; ++i) m->runFrame();
    EXPECT_GE(m->scheduler.now_ - start, 3 * 160000);
}

// A link planted under the temporary name is replaced, never written through; so is a stale file.
TEST(StateFile, SaveNeverWritesThroughALinkUnderTheTemporaryName) {
    TempDir dir;
    const auto file = dir.path / "varko.state";
    const auto victim = dir.path / "victim.txt";
    std::ofstream(victim) << "keep me";
    std::filesystem::create_symlink(victim, file.string() + ".tmp");
    auto m = runningMachine(2);
    ASSERT_TRUE(m->saveStateFile(file.string()));
    EXPECT_EQ(fileBytes(victim), std::vector<u8>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(fileBytes(file), save(*m));

    // A temporary of ours that a killed save left goes; a name a user could have chosen stays.
    std::filesystem::remove(file.string() + ".tmp");
    std::ofstream(file.string() + ".tmp") << "the user's";
    std::ofstream(file.string() + ".varko~0123456789abcdef.tmp") << "left by a killed save";
    ASSERT_TRUE(m->saveStateFile(file.string()));
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"varko.state", "varko.state.tmp", "victim.txt"}));
}

namespace {
// The extremes a stored integer of `size` bytes can be damaged to: the highest and lowest signed
// values (a 64-bit field also the 32-bit ones, sign-extended, for what narrows it), then zero
// and all ones. The first `sharp` are those where sums and narrowing overflow.
std::vector<u64> extremes(size_t size, size_t& sharp) {
    const u64 top = u64(1) << (8 * size - 1);
    std::vector<u64> v = {top - 1, top};
    if (size == 8) v.insert(v.end(), {u64(INT32_MAX), u64(i64(INT32_MIN))});
    sharp = size == 8 ? 3 : 2;
    v.insert(v.end(), {0, size == 8 ? ~u64(0) : 2 * top - 1});
    return v;
}

// The loader's refusal lines kept off the console, the sanitizers' reports not: they go to the
// console as it was when the sweep began.
struct QuietStderr {
    int kept = dup(2);
    QuietStderr() {
#if VARKO_SANITIZED
        static const int report = dup(2);
        __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(report)));
#endif
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
    }
    ~QuietStderr() {
        dup2(kept, 2);
        close(kept);
    }
};

// Where every integer the walk stores lies in the snapshot the machine saves.
std::vector<std::pair<size_t, u8>> integerFields(Machine& m) {
    std::vector<u8> walk;
    std::vector<std::pair<size_t, u8>> fields;
    StateArchive ar = StateArchive::writer(walk);
    ar.fields = &fields;
    m.serializeState(ar);
    return fields;
}

// Each integer field of each model's snapshot, with every device in use, set in turn to each
// extreme: the loader either refuses it and rolls back, or the machine runs on from it and saves.
// Under the sanitizers an overflow, a shift too far or a read out of bounds fails the run. The
// bounded form runs one frame and three or four of the extremes per field; VARKO_STATE_SWEEP=full runs
// them all, with more frames, and checks every roll-back restored the machine.
void sweepIntegerFields(MachineType type, bool full) {
    fuzz::SnapshotSession session(type);
    Machine& m = *session.machine;
    const std::vector<u8>& good = session.reference;
    const auto fields = integerFields(m);
    ASSERT_GT(fields.size(), 100u);
    // The block a field lies in, for the line that names each case the machine runs.
    const auto starts = blockOffsets(m);
    auto blockOf = [&](size_t at) {
        std::string label = at < starts.at("cpu") ? "machine/bus" : "";
        size_t from = 0;
        for (const auto& [name, start] : starts)
            if (start <= at && start >= from && name != "fin") label = name, from = start;
        return label;
    };
    const int frames = full ? 3 : 1;
    size_t turn = 0, accepted = 0;
    // One damaged copy, mended after each case, and one buffer for what the machine saves: a
    // fresh megabyte per case would cost more than the case.
    std::vector<u8> bytes = good, after;
    for (auto [at, size] : fields) {
        if (at < 26) continue;   // the header is matched against the session before any walk
        size_t sharp = 0;
        const std::vector<u64> values = extremes(size, sharp);
        // The bounded form gives each field the sharp extremes and one of the others in turn.
        const size_t other = sharp + turn++ % (values.size() - sharp);
        for (size_t i = 0; i < values.size(); ++i) {
            if (!full && i >= sharp && i != other) continue;
            std::memcpy(bytes.data() + at, &values[i], size);
            resealPayload(bytes);
            bool loaded;
            {
                QuietStderr quiet;
                loaded = m.loadState(bytes.data(), bytes.size());
            }
            std::memcpy(bytes.data() + at, good.data() + at, size);
            std::memcpy(bytes.data() + 22, good.data() + 22, 4);
            if (!loaded) {
                if (full) {
                    m.saveState(after);
                    ASSERT_EQ(after, good) << "refused field at " << at << " left the machine changed";
                }
                continue;
            }
            ++accepted;
            std::fprintf(stderr, "[sweep] model %d %s field @%zu (%u bytes) = %llx runs\n", int(type),
                         blockOf(at).c_str(), at, unsigned(size), (unsigned long long)values[i]);
            for (int f = 0; f < frames; ++f) m.runFrame();
            m.saveState(after);
            ASSERT_TRUE(m.loadState(good.data(), good.size()));
        }
    }
    EXPECT_GT(accepted, 0u);
}
}  // namespace

TEST(StateSweep, EveryStoredIntegerAtItsExtremesIsRefusedOrRuns) {
    const char* mode = std::getenv("VARKO_STATE_SWEEP");
    const bool full = mode && std::string(mode) == "full";
    // The bounded form takes the plainest model and the one with every chip.
    std::vector<MachineType> types = {MachineType::St, MachineType::MegaSte};
    if (full) types = {MachineType::St, MachineType::MegaSt, MachineType::Ste, MachineType::MegaSte};
    for (MachineType type : types) {
        SCOPED_TRACE(int(type));
        sweepIntegerFields(type, full);
    }
}
