// MFP USART: baud rate from timer D, transmit hook and paced serial receive.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "machine/Mfp.h"
#include "base/Scheduler.h"
#include "base/Switches.h"

namespace {
// Reconfigurations logged so far, over the whole run.
int g_serialLogCount = 0;
}  // namespace

// Derives the baud rate from timer D and logs changes. A stopped timer D leaves the last rate in
// force.
void Mfp::updateSerialConfig() {
    static constexpr const char* kStops[4] = {"sync", "1", "1.5", "2"};
    const int m = regs[0x1D] & 7;
    if (m == 0) return;
    const int div = kMfpDiv[m];
    const int tddr = regs[0x25];
    int rate;
    if (tddr == 0) {
        // A data value of 0 stands for 256, and 2457600 / 256 / 32 is 300.
        rate = 300 / div;
    } else {
        // Data 2 with prescaler 4 gives 38400 / 4 = 9600. The cases below turn near misses into
        // the usual rates, such as data 175 with prescaler 4, which comes out as 109.
        rate = ((2457600 / tddr) >> 5) / div;
        switch (rate) {
        case 120: case 109: rate = 110; break;
        case 80: rate = 75; break;
        case 1745: case 1920: rate = 1800; break;
        default: break;
        }
    }
    const u8 ucr = regs[0x29];
    if (rate == baud && ucr == ucrSeen) return;
    baud = rate;
    ucrSeen = ucr;
    static const bool traceAll = switches().text(Sw::MfpTrace) != nullptr;
    // Only the logging stops here; the new rate and format are already stored.
    if (!traceAll && g_serialLogCount >= 8) {
        if (g_serialLogCount++ == 8)
            std::fprintf(stderr, "[mfp] USART: further reconfigurations are silent (Timer D repurposed by the "
                                 "program; VARKO_MFP_TRACE=1 to see them all)\n");
        return;
    }
    ++g_serialLogCount;
    const char parity = !(ucr & 4) ? 'N' : (ucr & 2) ? 'E' : 'O';
    std::fprintf(stderr, "[mfp] USART: %d baud, %d%c%s (UCR=$%02X, TDDR=%d, prescaler /%d)\n", rate,
                 8 - ((ucr >> 5) & 3), parity, kStops[(ucr >> 3) & 3], ucr, tddr ? tddr : 256, div);
}

i64 Mfp::serialCharCycles() const {
    if (baud <= 0) return 8355;
    // The constant is ten bit times of the 8,021,248 Hz bus clock: 9600 baud gives 8355 cycles,
    // the same as the fallback. The floor of 640 limits very high rates.
    return std::max<i64>(80212480 / baud, 640);
}

void Mfp::scheduleSerialRx() {
    // At most one receive event is outstanding, which spaces queued bytes one character time
    // apart.
    if (!scheduler || rxInFlight || hostRx_.empty()) return;
    scheduler->schedule(Scheduler::MfpSerialRx, liveTime() + serialCharCycles());
    rxInFlight = true;
}

void Mfp::receiveByte(u8 byte) {
    // Bytes arriving at a full queue are dropped.
    if (hostRx_.size() >= kHostRxMax) return;
    hostRx_.push_back(byte);
    scheduleSerialRx();
}

void Mfp::onSerialRxEvent() {
    // Cleared first, or the scheduleSerialRx call at the end would refuse to arm the next byte.
    rxInFlight = false;
    if (hostRx_.empty()) return;
    const u8 byte = hostRx_.front();
    hostRx_.pop_front();
    // With the receiver off the byte is still taken from the queue, and lost.
    if (regs[0x2B] & 1) {
        // The previous byte was not read in time: the overrun is flagged and the new byte replaces
        // it.
        if (rxFull) {
            rxOverrun = true;
            raise(11);
        }
        rxData = byte;
        rxFull = true;
        raise(12);
    }
    scheduleSerialRx();
}
