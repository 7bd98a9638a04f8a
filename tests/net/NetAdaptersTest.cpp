// The network backends, the NE2000 and the ISP1160, probed through the Mega STE's cartridge port
// as ST drivers reach them: reads in one window, writes encoded in the address lines of another.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "base/StateArchive.h"
#include "net/NetBackend.h"

namespace {
using Bytes = std::vector<u8>;

template <class Chip> Bytes saveRecord(Chip& chip) {
    Bytes saved;
    StateArchive w = StateArchive::writer(saved);
    chip.serialize(w);
    return saved;
}

// Loads `saved` into `chip`; the console line of a rejected load goes into `log`.
template <class Chip> bool loadRecord(Chip& chip, const Bytes& saved, std::string& log) {
    testing::internal::CaptureStderr();
    StateArchive r = StateArchive::reader(saved.data(), saved.size());
    chip.serialize(r);
    log = testing::internal::GetCapturedStderr();
    return r.ok;
}

TEST(NetBackends, NullLoopAndSlirp) {
    NetBackendNull null;
    Bytes out = {7};
    null.send(out.data(), 1);
    EXPECT_FALSE(null.recv(out));
    EXPECT_EQ(out, Bytes{7});
    EXPECT_STREQ(null.name(), "null");

    NetBackendLoop loop;
    const Bytes a = {1, 2, 3}, b = {4};
    loop.send(a.data(), 0);
    loop.send(a.data(), -1);
    loop.send(a.data(), 3);
    loop.send(b.data(), 1);
    ASSERT_TRUE(loop.recv(out));
    EXPECT_EQ(out, a);
    ASSERT_TRUE(loop.recv(out));
    EXPECT_EQ(out, b);
    EXPECT_FALSE(loop.recv(out));

    SlirpBackend slirp;
    EXPECT_FALSE(SlirpBackend::available());
    EXPECT_FALSE(slirp.open(false));
    EXPECT_EQ(slirp.error(), "ce build n'a pas libslirp (VARKO_WITH_SLIRP=OFF)");
    EXPECT_FALSE(slirp.active());
    for (u32 i = 1; i <= 257; ++i) SlirpBackend::cbSendPacket(&i, sizeof i, &slirp);
    EXPECT_EQ(slirp.queued(), 256u);
    ASSERT_TRUE(slirp.recv(out));
    EXPECT_EQ(out[0], 2) << "the first frame was evicted";
    void* t = SlirpBackend::cbTimerNewOpaque(1, nullptr, &slirp);
    SlirpBackend::cbTimerMod(t, 5, &slirp);
    SlirpBackend::cbTimerFree(t, &slirp);
    SlirpBackend::cbTimerFree(nullptr, &slirp);
    slirp.close();
    EXPECT_EQ(slirp.queued(), 0u);
}

// An EtherNEC on a Mega STE's cartridge port, on the null backend unless a test swaps it.
struct EtherNec {
    std::unique_ptr<Machine> m = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::MegaSte);
    NetBackendNull null;
    Ne2000& ne = m->ne2000;
    EtherNec() {
        ne.backend = &null;
        ne.enabled = true;
        ne.reset();
        m->bus.ne2000 = &ne;
    }
    u8 rd(int reg) { return m->bus.read8(0xFA0000 + u32(reg) * 512); }
    void wr(int reg, u8 v) { EXPECT_EQ(m->bus.read8(0xFB0000 + u32(reg) * 512 + u32(v) * 2), 0xFF); }
    void remote(u16 addr, u16 count) {
        wr(8, u8(addr)), wr(9, u8(addr >> 8)), wr(10, u8(count)), wr(11, u8(count >> 8));
    }
    Bytes frameTo(const u8* mac, size_t len) {
        Bytes f(len, 0xAB);
        std::copy(mac, mac + 6, f.begin());
        return f;
    }
};

TEST(Ne2000, AnswersTheDriverProbeOnTheNullBackend) {
    EtherNec e;
    EXPECT_EQ(e.rd(31), 0xFF);
    e.wr(31, 0);   // the reset port
    EXPECT_EQ(e.rd(7), 0x80) << "ISR: reset state";
    EXPECT_EQ(e.rd(0), 0x21);
    e.wr(7, 0xFF);
    EXPECT_EQ(e.rd(7), 0x00);

    // The driver's buffer-memory test: four bytes out by remote DMA and back.
    e.remote(0x4000, 4);
    e.wr(0, 0x12);
    for (u8 v : {0x11, 0x22, 0x33, 0x44}) e.wr(16, v);
    EXPECT_EQ(e.rd(7) & Ne2000::kRdc, Ne2000::kRdc);
    e.remote(0x4000, 2);
    EXPECT_EQ(e.m->bus.read16(0xFA0000 + 16 * 512), 0x1122) << "a word is two byte reads, even first";
    EXPECT_EQ(e.rd(16), 0) << "RBCR 0: nothing more";
    EXPECT_EQ(e.rd(8), 0x02);

    // Station address on page 1; CURR there too.
    e.wr(0, 0x61);
    for (int i = 0; i < 6; ++i) e.wr(1 + i, u8(0x10 + i));
    EXPECT_EQ(e.rd(7), 0x41);
    EXPECT_EQ(e.rd(3), 0x12);
    e.wr(0, 0x21);
    e.wr(5, 0x34), e.wr(6, 0x12);
    EXPECT_EQ(e.rd(4), 0x34) << "register 4 reads the low byte of TBCR";
    EXPECT_EQ(e.rd(20), 0);

    // A transmit on the null backend completes.
    e.wr(4, 0x40), e.wr(5, 60), e.wr(6, 0);
    e.wr(0, 0x26);
    EXPECT_EQ(e.rd(0) & 0x04, 0);
    EXPECT_EQ(e.rd(7) & Ne2000::kPtx, Ne2000::kPtx);
    e.wr(4, 0x7F), e.wr(5, 0), e.wr(6, 2);   // runs past the buffer memory
    e.wr(7, 0xFF);
    e.wr(0, 0x26);
    EXPECT_EQ(e.rd(0) & 0x04, 0);
    EXPECT_EQ(e.rd(7), 0) << "nothing sent, nothing set";
}

TEST(Ne2000, ReceiveRingTakesFiltersWrapsAndOverflows) {
    EtherNec e;
    NetBackendLoop loop;
    e.ne.backend = &loop;
    const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, other[6] = {0x00, 0x99, 0, 0, 0, 1};
    std::copy(mac, mac + 6, e.ne.par);

    // Through the backend: transmitted to itself, a 60-byte frame lands at CURR.
    Bytes f = e.frameTo(mac, 60);
    std::copy(f.begin(), f.end(), e.ne.mem_.begin() + 0x4000);
    e.ne.tpsr = 0x40, e.ne.tbcr = 60;
    e.ne.transmit();
    e.ne.poll();
    EXPECT_EQ(Bytes(e.ne.mem_.begin() + 0x4100, e.ne.mem_.begin() + 0x4104), (Bytes{0x01, 0x42, 0x40, 0x00}));
    EXPECT_TRUE(std::equal(f.begin(), f.end(), e.ne.mem_.begin() + 0x4104));
    EXPECT_EQ(e.ne.curr, 0x42);
    EXPECT_EQ(e.ne.isr & Ne2000::kPrx, Ne2000::kPrx);

    e.ne.deliverFrame(f.data(), 13);
    const Bytes foreign = e.frameTo(other, 60);
    e.ne.deliverFrame(foreign.data(), 60);
    EXPECT_EQ(e.ne.curr, 0x42) << "too short, then another station's";
    e.ne.rcr = 0x10;
    e.ne.deliverFrame(foreign.data(), 60);
    EXPECT_EQ(e.ne.curr, 0x43) << "promiscuous";

    // A 600-byte frame from page $7F runs on at PSTART.
    e.ne.bnry = e.ne.curr = 0x7F;
    const Bytes big = e.frameTo(mac, 600);
    e.ne.deliverFrame(big.data(), 600);
    EXPECT_EQ(e.ne.curr, 0x42);
    EXPECT_EQ(e.ne.mem_[0x7F01], 0x42);
    EXPECT_EQ(e.ne.mem_[0x7FFF], big[251]);
    EXPECT_EQ(e.ne.mem_[0x4000], big[252]);

    // BNRY = CURR counts as empty, yet a frame needing the whole ring overflows.
    e.ne.isr = 0;
    e.ne.bnry = e.ne.curr = 0x50;
    const Bytes huge = e.frameTo(mac, 64 * 256 - 4);
    e.ne.deliverFrame(huge.data(), int(huge.size()));
    EXPECT_EQ(e.ne.isr, Ne2000::kOvw);
    EXPECT_EQ(e.ne.curr, 0x50);
}

TEST(Ne2000, SnapshotRecordKeepsTheBufferAndRejectsABadRing) {
    EtherNec e;
    e.ne.mem_[0x1234] = 0x5A;
    e.ne.par[5] = 0x77;
    Bytes saved = saveRecord(e.ne);
    ASSERT_EQ(saved.size(), 32805u);
    Ne2000 fresh;
    std::string log;
    EXPECT_TRUE(loadRecord(fresh, saved, log));
    EXPECT_TRUE(fresh.enabled);
    EXPECT_EQ(fresh.mem_[0x1234], 0x5A);
    EXPECT_EQ(fresh.par[5], 0x77);
    saved[9] = 0x81;   // PSTOP beyond the buffer memory
    EXPECT_FALSE(loadRecord(fresh, saved, log));
    EXPECT_EQ(log, "[save-state] invariant rejected: Ne2000::anneau hors bornes\n");
}

// A NetUSBee: the ISP1160 beside the NE2000, its byte winning where both answer.
struct NetUsbee : EtherNec {
    Isp1160& usb = m->isp1160;
    NetUsbee() {
        usb.enabled = true;
        usb.reset();
        m->bus.isp1160 = &usb;
    }
    void command(u8 cmd) {
        m->bus.read8(0xFA0000 + u32(cmd) * 2);
        m->bus.read8(0xFBC000);
    }
    u16 data() { return m->bus.read16(0xFA8000); }
    void write(u16 w) {
        m->bus.read8(0xFA0000 + u32(w & 0xFF) * 2);
        m->bus.read8(0xFB8000 + u32(w >> 8) * 2);
    }
    void writeReg32(u8 index, u32 v) {
        command(u8(0x80 | index));
        write(u16(v));
        write(u16(v >> 16));
    }
};

TEST(Isp1160, AnswersTheDriverProbe) {
    NetUsbee n;
    n.command(0x27);
    EXPECT_EQ(n.data(), 0x6120) << "HcChipID, high byte first";
    n.command(0x00);
    EXPECT_EQ(n.data(), 0x0010);
    EXPECT_EQ(n.data(), 0x0000);
    EXPECT_EQ(n.data(), 0x0010) << "a third read starts on the low half again";
    n.command(0x12);
    EXPECT_EQ(n.data(), 0x0002) << "two root-hub ports";
    n.command(0x24);
    EXPECT_EQ(n.data(), 0x0040) << "clock ready";
    EXPECT_EQ(n.m->bus.read8(0xFA0000 + 0x27 * 2), 0xFF) << "the latch window is the ISP1160's";

    // The operational state zeroes the frame number; each poll counts one frame.
    n.writeReg32(0x0F, 0x1234);
    n.writeReg32(0x01, 0x80);
    EXPECT_EQ(n.usb.hcFmNumber, 0u);
    n.usb.poll();
    n.usb.poll();
    EXPECT_EQ(n.usb.hcFmNumber, 2u);
    EXPECT_EQ(n.usb.hcInterruptStatus & 0x04, 0x04u);

    // A port reset with nothing connected reports a connect change; writing it back clears it.
    n.writeReg32(0x15, 0x10);
    EXPECT_EQ(n.usb.hcRhPortStatus[0], 0x10000u);
    EXPECT_EQ(n.usb.hcInterruptStatus & 0x40, 0x40u);
    n.writeReg32(0x15, 0x10000);
    EXPECT_EQ(n.usb.hcRhPortStatus[0], 0u);
}

TEST(Isp1160, AtlTransfersCompleteAsDeviceNotResponding) {
    NetUsbee n;
    n.usb.poll();
    EXPECT_EQ(n.usb.hcFmNumber, 0u) << "not operational: nothing happens";
    n.writeReg32(0x01, 0x80);
    n.command(0x80 | 0x41);
    for (int d = 0; d < 4; ++d)
        for (u16 w : {0x0800, 0x0000, 0x0000, 0x0000}) n.write(w);   // byte 1 $08: active, no payload
    EXPECT_EQ(n.usb.hcBufferStatus & 0x04, 0x04);
    n.usb.poll();
    EXPECT_EQ(n.usb.hcBufferStatus & 0x25, 0x20);
    EXPECT_EQ(n.usb.hcUpInterrupt & 0x02, 0x02);
    n.command(0x41);
    for (int d = 0; d < 4; ++d) {
        EXPECT_EQ(n.data(), 0x5000) << "completion code 5, active bit cleared";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(n.data(), 0);
    }
    EXPECT_EQ(n.usb.hcBufferStatus & 0x20, 0) << "done once the last word is read";
}

TEST(Isp1160, SnapshotRecordKeepsItsLayout) {
    NetUsbee n;
    n.usb.atl_[7] = 0x42;
    n.usb.hcScratch = 0xBEEF;
    Bytes saved = saveRecord(n.usb);
    ASSERT_EQ(saved.size(), 4194u);
    Isp1160 fresh;
    std::string log;
    EXPECT_TRUE(loadRecord(fresh, saved, log));
    EXPECT_EQ(fresh.atl_[7], 0x42);
    EXPECT_EQ(fresh.hcScratch, 0xBEEF);
    saved[5] = 2;   // wordIdx_
    EXPECT_FALSE(loadRecord(fresh, saved, log));
    EXPECT_EQ(log, "[save-state] invariant rejected: Isp1160::wordIdx_ invalide\n");
}
}  // namespace
