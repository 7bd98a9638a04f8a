// Machine-state snapshots: the header, the walk over every chip in a fixed order, the checked
// load with its roll-back, and the state file written through a temporary file and a rename.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "config/HostFile.h"
#include "machine/Machine.h"
#include "base/StateArchive.h"
#include "base/Switches.h"

namespace {
constexpr u32 kMagic = 0x4E535453;   // "STSN"
constexpr u16 kVersion = Machine::kStateVersion;
constexpr size_t kHeaderSize = 26;
constexpr u64 kMaxStateFile = 64ull * 1024 * 1024;

const char* activeText(bool on) { return on ? "active" : "inactive"; }

u32 readU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u16 readU16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// The Blitter's fields as its registers and counters can hold them: a forged count would hold
// the bus for ever or keep the CPU from handing it back.
void checkBlitter(StateArchive& ar, const Blitter& b, MachineType type) {
    const u8* r = b.regs;
    const bool regsOk = r[Blitter::kSrcAddr] == 0 && r[Blitter::kDstAddr] == 0 && !(r[Blitter::kSrcAddr + 3] & 1) &&
                        !(r[Blitter::kDstAddr + 3] & 1) && !(r[Blitter::kSrcXInc + 1] & 1) &&
                        !(r[Blitter::kSrcYInc + 1] & 1) && !(r[Blitter::kDstXInc + 1] & 1) &&
                        !(r[Blitter::kDstYInc + 1] & 1) && r[Blitter::kHop] <= 3 && r[Blitter::kLop] <= 15 &&
                        !(r[Blitter::kControl] & 0x10);
    ar.check(regsOk, "Blitter::regs[] bits outside the mask");
    ar.check(b.yCount >= 0 && b.yCount <= 65536, "Blitter::yCount outside [0,65536]");
    ar.check(b.cpuAccessCount >= 0 && b.cpuAccessCount <= 63, "Blitter::cpuAccessCount outside [0,63]");
    ar.check(b.accessCount >= 0 && b.accessCount <= (i64(1) << 34), "Blitter::accessCount out of bounds");
    ar.check(!b.active || type != MachineType::St, "Blitter::active on an ST without a Blitter");
}
}  // namespace

u8 Machine::peripheralFlags() const {
    u8 flags = 0;
    if (gemdosHd.mounted()) flags |= 0x01;
    if (ne2000.enabled) flags |= 0x02;
    if (ultraSatanAttached_) flags |= 0x04;
    if (isp1160.enabled) flags |= 0x08;
    return flags;
}

void Machine::serializeState(StateArchive& ar) {
    const bool map = !ar.loading && switches().text(Sw::StateMap) != nullptr;
    auto mark = [&](const char* label) {
        ar.mark(label);
        if (map) std::fprintf(stderr, "[state-map] %-8s @ %zu\n", label, ar.out->size());
    };

    u32 magic = kMagic;
    u16 version = kVersion;
    u8 type = u8(machineType_);
    u32 ramSize = u32(bus.ram.size());
    u16 tos = bus.tosVersion;
    u8 peripherals = peripheralFlags();
    u32 cart = cartFingerprint(bus.cart);
    u32 romCrc = bus.rom.empty() ? 0 : stateCrc32(bus.rom.data(), bus.rom.size());
    u32 payloadCrc = 0;
    ar.value(magic);
    ar.value(version);
    ar.value(type);
    ar.value(ramSize);
    ar.value(tos);
    ar.value(peripherals);
    ar.value(cart);
    ar.value(romCrc);
    ar.value(payloadCrc);
    if (ar.loading) machineType_ = MachineType(type);

    ar.value(mmuConfig_);
    ar.value(frameStart_);
    ar.flag(frameStarted_);
    ar.value(frameEnd_);
    ar.flag(frameOpen_);
    ar.value(renderLine_);
    ar.value(tbLine_);
    ar.value(hblLine_);
    ar.value(lineCarry_);
    ar.value(v2Line_);
    ar.flag(v2Enabled_);
    ar.flag(lineLenEnabled_);
    ar.mark("machine.curLineLen");
    ar.value(curLineLen_);
    ar.value(cpl_);
    ar.value(lpf_);
    ar.value(shownLines_);
    ar.value(displayEnd_);
    ar.value(firstShownLine_);
    // Each check that computes with a field runs only once the fields it uses are bounded.
    bool framesOk = true;
    if (ar.loading) {
        const bool sizesOk = cpl_ >= 1 && cpl_ <= 4096 && lpf_ >= 1 && lpf_ <= 4096;
        ar.check(sizesOk);
        const bool linesOk = renderLine_ >= 0 && tbLine_ >= 0 && hblLine_ >= 0 && renderLine_ <= lpf_ &&
                             tbLine_ <= lpf_ && hblLine_ <= lpf_;
        ar.check(linesOk, "Machine::renderLine_/tbLine_/hblLine_ hors [0,lpf_]");
        ar.check(shownLines_ >= 0 && displayEnd_ >= 0 && firstShownLine_ >= 0);
        const i64 frameSpan = sizesOk ? 8 * i64(cpl_) * lpf_ : 0;
        framesOk = sizesOk && frameStart_ >= 0 && frameStart_ <= Scheduler::kMaxClock && frameEnd_ >= frameStart_ &&
                   frameEnd_ - frameStart_ <= frameSpan;
        ar.check(framesOk);
        ar.check(lineCarry_ >= -i64(cpl_) * lpf_ && lineCarry_ <= i64(cpl_) * lpf_);
        ar.check(curLineLen_ >= 1 && curLineLen_ <= 4096, "Machine::curLineLen_ hors ]0,4096]");
    }

    ar.mark("bus");
    bus.serialize(ar);
    if (ar.loading) {
        // The header was matched against the running machine; the bus block must agree with it.
        ar.check(bus.ram.size() == ramSize, "Bus::ram.size() differs from the header");
        const u32 romBase = bus.rom.size() <= Bus::kRomSmallMax ? 0xFC0000 : 0xE00000;
        ar.check(bus.machineType == machineType_ && bus.tosVersion == tos && (bus.rom.empty() || bus.tosBase == romBase),
                 "Bus::machineType/tosBase/tosVersion differ from the session");
        // The cartridge was matched by its fingerprint: the bytes the block brings must be that one.
        ar.check(cartFingerprint(bus.cart) == cart, "Bus::cart differs from the header");
    }
    mark("cpu");
    cpu.serialize(ar);

    mark("sched");
    for (i64& d : scheduler.due_) ar.value(d);
    ar.mark("sched.now");
    ar.value(scheduler.now_);
    ar.value(scheduler.nextDue_);
    ar.value(scheduler.quantumEnd_);
    if (ar.loading) {
        scheduler.rebuildFromDue();
        // The clock is bounded before any time is weighed against it, so no check overflows.
        const bool clockOk = scheduler.clockInBounds();
        ar.check(clockOk);
        if (clockOk && framesOk) {
            bool dueOk = true;
            for (i64 d : scheduler.due_) dueOk = dueOk && (d == -1 || scheduler.nearNow(d));
            ar.check(dueOk);
            ar.check(scheduler.nextDue_ == -1 || scheduler.nearNow(scheduler.nextDue_));
            ar.check(scheduler.quantumEnd_ == -1 || scheduler.nearNow(scheduler.quantumEnd_));
            const i64 now = scheduler.now_;
            const i64 frameSpan = 8 * i64(cpl_) * lpf_;
            ar.check(frameEnd_ - now <= frameSpan && now - frameStart_ <= frameSpan,
                     "Machine::frameStart_/frameEnd_ désancrés de l'horloge maître");
            // The CPU's bus clock runs in step with the scheduler between frames; one far from it
            // would have the frame loop chase it without time moving on.
            // Only asked of a CPU block that passed its own bounds, so the clock sum cannot overflow.
            ar.check(!ar.ok || cpu.clockNear(now, frameSpan), "Cpu68k::clock adrift from the master clock");
        }
    }

    mark("shifter");
    shifter.serialize(ar);
    mark("mfp");
    mfp.serialize(ar);
    mark("psg");
    psg.serialize(ar);
    mark("dmasnd");
    dmaSound.serialize(ar);

    mark("blitter");
    ar.values(blitter.regs);
    ar.value(blitter.srcBuffer);
    ar.value(blitter.busWord);
    ar.value(blitter.xCountReload);
    ar.mark("blitter.yCount");
    ar.value(blitter.yCount);
    ar.mark("blitter.active");
    for (bool* b : {&blitter.active, &blitter.fxsrDone, &blitter.skipLastSrc, &blitter.srcDone, &blitter.dstDone,
                    &blitter.srcRead})
        ar.flag(*b);
    ar.value(blitter.dstWord);
    ar.value(blitter.accessCount);
    ar.mark("blitter.cpuAccessCount");
    ar.value(blitter.cpuAccessCount);
    ar.flag(blitter.preStartCpuAccess);
    if (ar.loading) checkBlitter(ar, blitter, machineType_);

    mark("ikbd");
    ikbd.serialize(ar);
    mark("midi");
    midiAcia.serialize(ar);

    mark("rtc");
    ar.value(rtc.secondStart_);
    ar.flag(rtc.anchored_);
    ar.values(rtc.regs_);
    for (u8* r : {&rtc.mode_, &rtc.test_, &rtc.resetReg_, &rtc.bank1Reg2_, &rtc.bank1Reg3_}) ar.value(*r);
    // The clock counts whole seconds from secondStart_ up to the live time.
    if (ar.loading)
        ar.check(!rtc.anchored_ || (rtc.secondStart_ >= 0 && rtc.secondStart_ <= Scheduler::kMaxClock),
                 "Rtc::secondStart_ out of bounds");

    mark("fdc");
    fdc.serialize(ar);

    mark("scc");
    for (u8* chan : {scc.chanA, scc.chanB}) {
        ar.raw(chan, 48);
        if (ar.loading)
            for (int b : {33, 35, 37}) chan[b] = chan[b] ? 1 : 0;
    }
    ar.value(scc.intOut);
    ar.value(scc.ius);
    ar.value(scc.regPointer);
    if (ar.loading) ar.check(scc.regPointer <= 15);

    mark("ne2000");
    ne2000.serialize(ar);
    mark("usatan");
    ultraSatan.serialize(ar);
    mark("isp1160");
    isp1160.serialize(ar);
    mark("ports");
    ports.serialize(ar);
    // The EtherNEC and NetUSBee blocks carry their own presence: it must be the one the header
    // was matched on, or the machine would come out of the load with a card it was not built with.
    if (ar.loading) ar.check(peripheralFlags() == peripherals, "peripheral blocks differ from the header");
    // The header matched the drive's presence: its block is there exactly when it is mounted. It
    // comes last, as the one block whose load closes and opens host files: it does so only when
    // everything before it has loaded.
    if (gemdosHd.mounted() && ar.ok) {
        mark("gemdos");
        gemdosHd.serialize(ar);
    }
    mark("fin");

    if (!ar.loading) return;
    // Bytes after the last block are left unread: they change nothing the machine runs on.
    // Timer B's due time in live-clock terms: inside a quantum the CPU runs ahead of the scheduler.
    const i64 lead = cpu.inRun() ? cpu.cyclesRunInQuantum() : 0;
    const i64 tb = scheduler.dueOf(Scheduler::TimerBLine);
    tbDue_ = tb == -1 ? 0 : tb - lead;
    // The DAC is switched by the plugged printer-port device, which the load may have changed;
    // its level follows R15.
    connectPrinterDac_();
    // The MFP's record has no cartridge-button line: a pending Multiface press holds GPIP 7 low.
    mfp.gpipSetLine(mfp.buttonLow, ports.at(PortDevices::CartButton) == PortDevices::Multiface && ports.releasePending());
}

void Machine::startPrinterDac() {
    const float dac = psg.dacOn_ ? (float(psg.regs_[15]) - 128.0f) / 256.0f : 0.0f;
    psg.dacLevel_ = psg.dacHpIn_ = psg.dacHpOut_ = dac;
}

void Machine::saveState(std::vector<u8>& out) {
    out.clear();
    out.reserve(lastStateSize_);
    StateArchive ar = StateArchive::writer(out);
    serializeState(ar);
    if (out.size() >= kHeaderSize) {
        const u32 crc = stateCrc32(out.data() + kHeaderSize, out.size() - kHeaderSize);
        std::memcpy(out.data() + 22, &crc, 4);
    }
    lastStateSize_ = out.size();
}

Machine::StateLoad Machine::restoreState(const u8* data, u64 size) {
    if (size <= 25 || readU32(data) != kMagic) return StateLoad::Damaged;
    const u16 version = readU16(data + 4);
    if (version != kVersion) {
        std::fprintf(stderr,
                     "[state] rejected: unsupported format v%u (this build of Varko writes v%u) — a state of %s "
                     "version of Varko is not compatible\n",
                     unsigned(version), unsigned(kVersion), version > kVersion ? "a newer" : "an older");
        return version > kVersion ? StateLoad::NewerVersion : StateLoad::OlderVersion;
    }
    const u8 type = data[6];
    const u32 ramSize = readU32(data + 7);
    const u16 tos = readU16(data + 11);
    if (type != u8(machineType_) || ramSize != bus.ram.size() || tos != bus.tosVersion) {
        std::fprintf(stderr,
                     "[state] rejected: the state was saved on a different config (machine %u/RAM %u KB/TOS %03x vs "
                     "session %u/%zu KB/%03x)\n",
                     unsigned(type), unsigned(ramSize / 1024), unsigned(tos), unsigned(machineType_),
                     bus.ram.size() / 1024, unsigned(bus.tosVersion));
        return StateLoad::OtherMachine;
    }
    const u32 romCrc = bus.rom.empty() ? 0 : stateCrc32(bus.rom.data(), bus.rom.size());
    if (readU32(data + 18) != romCrc) {
        std::fprintf(stderr,
                     "[state] rejected: the state was saved with a DIFFERENT ROM image (same TOS version %03x, but the "
                     "bytes differ) — reload the exact ROM used for the save\n",
                     unsigned(tos));
        return StateLoad::OtherMachine;
    }
    const u8 stored = data[13];
    const u8 live = peripheralFlags();
    if (stored != live) {
        std::fprintf(stderr,
                     "[state] rejected: peripheral config mismatch — GEMDOS HD %s->%s, EtherNEC %s->%s, UltraSatan "
                     "%s->%s, NetUSBee %s->%s (these must match the save)\n",
                     activeText(stored & 1), activeText(live & 1), activeText(stored & 2), activeText(live & 2),
                     activeText(stored & 4), activeText(live & 4), activeText(stored & 8), activeText(live & 8));
        return StateLoad::OtherMachine;
    }
    const u32 cart = cartFingerprint(bus.cart);
    if (readU32(data + 14) != cart) {
        std::fprintf(stderr, "[state] rejected: the mounted cartridge is not the one from the save (fingerprint %08x vs %08x)\n",
                     unsigned(readU32(data + 14)), unsigned(cart));
        return StateLoad::OtherMachine;
    }
    if (readU32(data + 22) != stateCrc32(data + kHeaderSize, size_t(size - kHeaderSize))) {
        std::fprintf(stderr, "[state] rejected: invalid payload CRC (corrupt file)\n");
        return StateLoad::Damaged;
    }

    // The session as it stands, kept to roll back to (no header or CRC needed for that). The
    // buffer is kept between loads: a fresh megabyte each time is a page fault every 4 KiB.
    std::vector<u8>& backup = rollback_;
    backup.clear();
    backup.reserve(lastStateSize_);
    StateArchive keep = StateArchive::writer(backup);
    serializeState(keep);
    StateArchive ar = StateArchive::reader(data, size_t(size));
    try {
        serializeState(ar);
    } catch (...) {
        ar.ok = false;
    }
    if (ar.ok) return StateLoad::Ok;

    StateArchive back = StateArchive::reader(backup.data(), backup.size());
    serializeState(back);
    std::fprintf(stderr, "[state] truncated/inconsistent file — session state restored\n");
    return StateLoad::Damaged;
}

bool Machine::saveStateFile(const std::string& path) {
    std::vector<u8> bytes;
    saveState(bytes);
    // The old state stays whole until the new one is complete on the disk.
    return varko::hostfile::replaceWhole(path, bytes.data(), bytes.size()).result == varko::hostfile::Replace::Ok;
}

Machine::StateLoad Machine::restoreStateFile(const std::string& path) {
    std::error_code ec;
    // The size is weighed before anything is read, so a huge file never reaches memory.
    const u64 size = std::filesystem::file_size(path, ec);
    if (ec) return std::filesystem::exists(path, ec) ? StateLoad::Damaged : StateLoad::NoFile;
    if (size == 0 || size > kMaxStateFile) return StateLoad::Damaged;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return StateLoad::Damaged;
    std::vector<u8> buffer(size, 0);
    const bool whole = std::fread(buffer.data(), 1, buffer.size(), f) == buffer.size();
    std::fclose(f);
    if (!whole) return StateLoad::Damaged;
    return restoreState(buffer.data(), buffer.size());
}
