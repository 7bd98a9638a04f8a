/*
 * Writes small and full-size image files to a temporary directory and feeds them to the bus's ROM
 * and cartridge loaders. Each test has its own directory and its own Bus, and compares the
 * loader's result, the bus fields and the exact text on stderr. Several tests load a good image
 * first, to show that a refused file leaves it in place. The stderr capture has to bracket just
 * the loader calls, because the messages are matched word for word, path included.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/Bus.h"
#include "machine/Machine.h"

namespace {
class RomFiles : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/varko-rom-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // This also runs after a failed SetUp. dir_ is then still empty and the command names no path.
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string file(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = dir_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        // An empty vector skips the write but still leaves a zero-byte file, which the empty-ROM
        // case needs.
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    // The default fill does not start with the 0x60 of a BRA.S, so such an image carries no TOS
    // header that could disagree with its size.
    std::string sized(const std::string& name, size_t n, u8 fill = 0x4E) {
        return file(name, std::vector<u8>(n, fill));
    }

    std::string dir_;
    Bus bus{512 * 1024};
};
}  // namespace

TEST_F(RomFiles, RomSizeDecidesTheBase) {
    struct Case {
        size_t size;
        bool loads;
        u32 base;
    };
    // 196608 bytes (192 KB) is the last size mapped at 0xFC0000, and one byte more moves the image
    // to 0xE00000.
    constexpr Case kCases[] = {{196608, true, 0xFC0000}, {196609, true, 0xE00000}, {1048576, true, 0xE00000}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(bus.loadTos(sized("rom" + std::to_string(c.size), c.size)), c.loads);
        EXPECT_EQ(bus.tosBase, c.base);
        EXPECT_EQ(bus.rom.size(), c.size);
    }
    // These two rely on the last case still being loaded: 1 MB from 0xE00000 ends at 0xEFFFFF, so
    // 0xF00000 is the first address outside.
    EXPECT_TRUE(bus.romWindow(0xEFFFFF));
    EXPECT_FALSE(bus.romWindow(0xF00000));
}

TEST_F(RomFiles, OversizedEmptyAndMissingRomsAreRefusedAndTheOldOneStays) {
    // The fill 0x11 differs from the default 0x4E of the oversized file, so rom[0] tells at the
    // end which image is held.
    ASSERT_TRUE(bus.loadTos(sized("good", 196608, 0x11)));
    const std::string big = sized("big", 1048577);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadTos(big));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Bus] invalid TOS (1048577 B, max 1048576 B): " + big + "\n");
    const std::string empty = file("empty", {});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadTos(empty));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Bus] invalid TOS (0 B, max 1048576 B): " + empty + "\n");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadTos(dir_ + "/absent"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Bus] TOS not found: " + dir_ + "/absent\n");
    EXPECT_EQ(bus.rom.size(), 196608u);
    EXPECT_EQ(bus.rom[0], 0x11);
    EXPECT_EQ(bus.tosBase, 0xFC0000u);
}

TEST_F(RomFiles, VersionWordAndResetVectorsCopiedToRam) {
    // Three bytes are too few for the version word at offsets 2 and 3, so the version is 0. The
    // bytes that exist are still copied to RAM, and ram[3] stays 0.
    const std::string tiny = file("tiny", {0xAA, 0xBB, 0xCC});
    ASSERT_TRUE(bus.loadTos(tiny));
    EXPECT_EQ(bus.tosBase, 0xFC0000u);
    EXPECT_EQ(bus.tosVersion, 0);
    EXPECT_EQ(bus.ram[2], 0xCC);
    EXPECT_EQ(bus.ram[3], 0x00);
    // Offsets 2 and 3 hold the version 0x0162. The first eight bytes are the 68000's reset stack
    // pointer and program counter, and the ninth, 0x99, shows that the copy to RAM stops there.
    const std::string tos = file("tos162", {0x60, 0x2E, 0x01, 0x62, 0x00, 0xFC, 0x00, 0x30, 0x99});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bus.loadTos(tos));
    // The loaded line comes first, with the size in bytes; a 9-byte image is also warned about, below.
    const std::string log = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches at the start only, so this tests a prefix and lets the size
    // warning follow.
    EXPECT_EQ(log.rfind("[Bus] TOS loaded: " + tos + " (9 bytes @ $FC0000, version $0162)\n", 0), 0u) << log;
    EXPECT_EQ(bus.tosVersion, 0x0162);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bus.ram[i], bus.rom[i]);
    EXPECT_EQ(bus.ram[8], 0x00);
}

TEST_F(RomFiles, ShortReadIsRefused) {
    // A kernel attribute file reports a page-sized length but holds only a few bytes.
    const char* attr = "/sys/kernel/profiling";
    struct stat st {};
    // The attribute exists only on some Linux kernels, so the test is skipped where it is absent
    // or unreadable.
    if (stat(attr, &st) != 0 || access(attr, R_OK) != 0) GTEST_SKIP() << "no sysfs attribute to read";
    ASSERT_TRUE(bus.loadTos(sized("good", 1024, 0x11)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadTos(attr));
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.rfind("[Bus] TOS read incomplete (", 0), 0u) << line;
    // The old image survives even though the failure appears only during the read, after the size
    // was accepted.
    EXPECT_EQ(bus.rom.size(), 1024u);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadCart(attr));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[Bus] cartridge read incomplete (", 0), 0u);
    EXPECT_TRUE(bus.cart.empty());
}

TEST_F(RomFiles, CartridgeKindsLimitsAndEject) {
    std::vector<u8> app(131072, 0);
    // The first four bytes form the big-endian magic 0xABCDEF42, by which the loader's message
    // calls the cartridge an application.
    app[0] = 0xAB, app[1] = 0xCD, app[2] = 0xEF, app[3] = 0x42;
    const std::string appPath = file("app.stc", app);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bus.loadCart(appPath));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Bus] cartridge loaded: " + appPath +
                  " (128 KB @ $FA0000, magic $ABCDEF42, application (launched by TOS))\n");
    EXPECT_EQ(bus.cartPath, appPath);

    const std::string big = sized("big.stc", 131073);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(bus.loadCart(big));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Bus] invalid cartridge (131073 B, max 131072 B): " + big + "\n");
    EXPECT_EQ(bus.cartPath, appPath);
    EXPECT_EQ(bus.cart.size(), 131072u);

    // Two bytes are less than 1 KB, so the message shows 0 KB, and they are too few for a magic,
    // which is printed as zeros.
    const std::string two = file("two.stc", {0xFA, 0x52});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(bus.loadCart(two));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Bus] cartridge loaded: " + two + " (0 KB @ $FA0000, magic $00000000, unknown (no magic))\n");
    EXPECT_EQ(bus.read8Slow(0xFA0001), 0x52);
    // An address past the end of the loaded image reads 0xFF.
    EXPECT_EQ(bus.read8Slow(0xFA0002), 0xFF);

    testing::internal::CaptureStderr();
    bus.ejectCart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Bus] cartridge ejected: " + two + "\n");
    // With no cartridge data left, ejecting prints nothing but must still clear a leftover path.
    bus.cartPath = "stub";
    testing::internal::CaptureStderr();
    bus.ejectCart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(bus.cartPath.empty());
}

// A FIFO or a folder named as the ROM or cartridge is turned away at once, never waited on.
TEST_F(RomFiles, OnlyRegularFilesAreLoaded) {
    ASSERT_TRUE(bus.loadTos(sized("good", 196608, 0x11)));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // A loader that opened it before checking the file type would hang the test.
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, dir_}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(bus.loadTos(path));
        EXPECT_FALSE(bus.loadCart(path));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[Bus] TOS is not a regular file: " + path + "\n[Bus] cartridge is not a regular file: " + path + "\n");
    }
    EXPECT_EQ(bus.rom.size(), 196608u);
    // The machine choice reads the same path, so it must also return without waiting, and it keeps
    // the requested model when there is no ROM to look at.
    EXPECT_EQ(Machine::adjustMachineForTos(MachineType::Ste, fifo), MachineType::Ste);
}

// An image that is not a size a TOS comes in, or whose header's base asks for another size, still
// loads as before, with one line that says what is wrong with it.
TEST_F(RomFiles, OddSizesAndHeadersThatDisagreeAreWarnedAboutButLoad) {
    struct Case {
        const char* what;
        size_t size;
        u32 headerBase;        // the long at offset 8 after a BRA.S; 0: no TOS header
        const char* warning;   // what follows "[Bus] ", @ standing for the path; nullptr: no line
    };
    // The size alone decides where an image is mapped, never the header. A wrong size and a header
    // that disagrees are separate warnings, size first, and one image can earn both.
    const Case kCases[] = {
        {"192 KB TOS", 196608, 0xFC0000, nullptr},
        {"256 KB TOS", 262144, 0xE00000, nullptr},
        {"512 KB TOS", 524288, 0xE00000, nullptr},
        {"1 MB TOS", 1048576, 0xE00000, nullptr},
        {"192 KB without a header", 196608, 0, nullptr},
        {"cut to 97 KB", 99328,  0xFC0000,
         "TOS image of 99328 B is not a size a TOS comes in (192, 256, 512 or 1024 KB): @"},
        {"one byte over 256 KB", 262145, 0xE00000,
         "TOS image of 262145 B is not a size a TOS comes in (192, 256, 512 or 1024 KB): @"},
        {"192 KB TOS padded to 256 KB", 262144, 0xFC0000,
         "TOS header's base $FC0000 belongs to a 192 KB TOS, but the image is 262144 B (over 196608 B = 192 KB), so "
         "it maps at $E00000, where that TOS cannot start: @"},
        {"256 KB TOS cut to 192 KB", 196608, 0xE00000,
         "TOS header's base $E00000 belongs to a TOS over 192 KB, but the image is 196608 B (not over 196608 B = 192 "
         "KB), so it maps at $FC0000, where that TOS cannot start: @"},
        // 8 KB too many move a 192 KB TOS to $E00000 as padding does: both faults, each once.
        {"192 KB TOS with 8 KB more", 204800, 0xFC0000,
         "TOS image of 204800 B is not a size a TOS comes in (192, 256, 512 or 1024 KB): @\n"
         "[Bus] TOS header's base $FC0000 belongs to a 192 KB TOS, but the image is 204800 B (over 196608 B = 192 KB), "
         "so it maps at $E00000, where that TOS cannot start: @"},
        // A few bytes over 192 KB are 192 KB in whole kilobytes: the bytes tell why it moved.
        {"192 KB TOS with 1,000 bytes more", 197608, 0xFC0000,
         "TOS image of 197608 B is not a size a TOS comes in (192, 256, 512 or 1024 KB): @\n"
         "[Bus] TOS header's base $FC0000 belongs to a 192 KB TOS, but the image is 197608 B (over 196608 B = 192 KB), "
         "so it maps at $E00000, where that TOS cannot start: @"},
        {"ten bytes with a BRA", 10, 0xFC0000,
         "TOS image of 10 B is not a size a TOS comes in (192, 256, 512 or 1024 KB): @"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> image(c.size, 0x4E);
        if (c.headerBase) {
            image[0] = 0x60, image[1] = 0x2E;
            // The base is stored big-endian: for 0xFC0000 the bytes are 00 FC 00 00. In the
            // ten-byte image only the first two fit, so there is no complete base to compare and
            // only the size is warned about.
            for (size_t i = 0; i < 4 && 8 + i < c.size; ++i) image[8 + i] = u8(c.headerBase >> (24 - 8 * i));
        }
        const std::string path = file("tos", image);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(bus.loadTos(path));
        const std::string log = testing::internal::GetCapturedStderr();
        const size_t eol = log.find('\n');
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(log.rfind("[Bus] TOS loaded: ", 0), 0u) << log;
        std::string want = c.warning ? "[Bus] " + std::string(c.warning) + "\n" : "";
        // Every @ becomes the path. The loop ends because the path itself contains no @.
        for (size_t at; (at = want.find('@')) != std::string::npos;) want.replace(at, 1, path);
        // Everything after the first line must match, so a missing, extra or repeated warning
        // fails, and an empty want demands that nothing follows.
        EXPECT_EQ(log.substr(eol + 1), want) << log;
        EXPECT_EQ(bus.rom.size(), c.size);
    }
}
