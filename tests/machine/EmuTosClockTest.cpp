// Which clock GEMDOS's date comes from under EmuTOS: on the ST the keyboard processor's
// time-of-day clock, on the Mega ST its real-time clock chip. The two clocks are set apart; a
// program in drive A's AUTO folder reads a key, then the date and time, and writes them to the disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "machine/Machine.h"
#include "tests/machine/EmuTosFloppy.h"
#include "tests/TestPaths.h"

namespace fs = std::filesystem;

namespace {

const fs::path kImage = fs::path(VARKO_EMUTOS_DIR) / "etos192us.img";

struct Clocks {
    MachineType type;
    unsigned date;    // GEMDOS date word expected
    unsigned hours;   // and the hour of the time word
};

// Keyboard processor: 2003-02-01 08:09:10. Real-time clock: 1999-05-04 10:20:30.
const Clocks kClocks[] = {
    {MachineType::St, (2003 - 1980) << 9 | 2 << 5 | 1, 8},
    {MachineType::MegaSt, (1999 - 1980) << 9 | 5 << 5 | 4, 10},
};

TEST(EmuTosClock, GemdosDateComesFromTheModelsClock) {
    if (!fs::exists(kImage)) GTEST_SKIP() << "EmuTOS is absent (" << kImage << "): this test boots ../shared/emutos";
    for (const Clocks& c : kClocks) {
        SCOPED_TRACE(int(c.type));
        const fs::path dir = fs::temp_directory_path() / ("varko-clock-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path disk = dir / "a.st";
        emutos_floppy::makeFloppy(disk, fs::path(VARKO_PROBE_DIR) / "probekey.prg");
        if (HasFatalFailure()) return;

        Machine m(1024 * 1024, CpuCore::Ruzar, c.type);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(m.bus.loadTos(kImage.string()));
        ASSERT_TRUE(m.fdc.loadImage(disk.string(), 0));
        testing::internal::GetCapturedStderr();
        const u8 ikbdClock[6] = {0x03, 0x02, 0x01, 0x08, 0x09, 0x10};
        m.ikbd.setClock(ikbdClock);
        Rtc::DateTime rtc;
        rtc.year = 1999 - 1980, rtc.month = 5, rtc.day = 4, rtc.hours = 10, rtc.minutes = 20, rtc.seconds = 30;
        m.rtc.setDateTime(rtc);
        m.cpu.reset();

        // The program waits in Cconin from about frame 600; the key goes down at 700, up at 702.
        for (int f = 0; f < 900; ++f) {
            if (f == 700) m.ikbd.keyEvent(0x1E, true);
            if (f == 702) m.ikbd.keyEvent(0x1E, false);
            m.runFrame();
        }
        const std::string result = emutos_floppy::floppyFile(disk, "RESULT.TXT");
        unsigned key = 0, date = 0, time = 0;
        ASSERT_EQ(std::sscanf(result.c_str(), "KEY=%8x DATE=%4x TIME=%4x", &key, &date, &time), 3) << result;
        EXPECT_EQ(key, 0x001E0061u);
        EXPECT_EQ(date, c.date) << std::hex << date;
        EXPECT_EQ(time >> 11, c.hours);
        fs::remove_all(dir);
    }
}

}  // namespace
