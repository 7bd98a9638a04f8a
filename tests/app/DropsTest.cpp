// Files and folders dropped on the window, and the media requests of a pass they turn into.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "app/SettingsApply.h"
#include "storage/image/FloppyImage.h"

namespace fs = std::filesystem;

namespace {

struct DropRig {
    fs::path root = fs::temp_directory_path() / ("varko-drops-" + std::to_string(::getpid()));
    App a;
    DropRig() {
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        a.programDir = (root / "bin").string();
        a.runFrames = true;   // no settings file is written
        a.machine = std::make_unique<Machine>(524288, CpuCore::Ruzar, MachineType::St);
    }
    ~DropRig() { fs::remove_all(root); }
    std::string file(const std::string& name, size_t size, std::string head = "") {
        head.resize(size, '\0');
        std::ofstream(root / name, std::ios::binary) << head;
        return (root / name).string();
    }
    std::string run(PassRequests& rq) {
        testing::internal::CaptureStderr();
        endOfPassRequests(a, rq);
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST(Drops, EachKindOfFileBecomesItsRequest) {
    DropRig r;
    const std::string cart = r.file("game.img", 131072);
    const std::string big = r.file("disk.img", 131073);
    const std::string folder = (r.root / "gem").string();
    fs::create_directories(folder);
    const std::string dir = r.root.string();
    // Of three floppies (any case of extension) the last goes to drive A; the console names the
    // two left out.
    r.a.pendingDrops = {dir + "/one.st", dir + "/two.dim", dir + "/GAME.MSA", dir + "/hd.VHD", big, cart, folder,
                        dir + "/notes.txt"};
    PassRequests rq;
    testing::internal::CaptureStderr();
    handleDrops(r.a, rq);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(r.a.pendingDrops.empty());
    EXPECT_EQ(rq.diskA, dir + "/GAME.MSA");
    EXPECT_TRUE(rq.diskB.empty());
    for (const char* left : {"/one.st", "/two.dim"})
        EXPECT_NE(said.find("[main] dropped floppy left out (drive A takes the last one dropped, GAME.MSA): " + dir +
                            left + "\n"),
                  std::string::npos) << said;
    EXPECT_EQ(said.find("GAME.MSA\n"), std::string::npos) << said;
    EXPECT_EQ(rq.acsi, big);   // over 128 KB and no TOS: a hard-disk image
    EXPECT_EQ(rq.cart, cart);
    EXPECT_EQ(rq.gemdos, folder);
    EXPECT_FALSE(rq.applyConfig);
    EXPECT_EQ(r.a.statusText, "Dropped: unknown type (notes.txt)");
    EXPECT_EQ(r.a.statusFrames, statusPasses(r.a.statusText, 150));
    // An image of every format the drive reads goes to drive A.
    for (std::string_view ext : floppy::kExtensions) {
        const std::string disk = r.file("disk" + std::string(ext), 1024);
        r.a.pendingDrops = {disk};
        rq = {};
        handleDrops(r.a, rq);
        EXPECT_EQ(rq.diskA, disk) << ext;
    }

    // A TOS image names the ROM and restarts the machine onto it in the same pass.
    const std::string tos = r.file("tos.img", 196608, std::string("\x60\x2E\x01\x04\x00\xFC\x00\x30", 8));
    r.a.pendingDrops = {tos};
    rq = {};
    handleDrops(r.a, rq);
    EXPECT_EQ(r.a.config.rom, tos);
    ASSERT_TRUE(rq.applyConfig);
    EXPECT_TRUE(rq.cart.empty());
    const std::string log = r.run(rq);
    EXPECT_EQ(r.a.machine->bus.rom.size(), 196608u);
    EXPECT_NE(log.find("live reconfigure"), std::string::npos) << log;

    // In kiosk mode drops are thrown away.
    r.a.kiosk = true;
    r.a.pendingDrops = {dir + "/one.st", folder};
    rq = {};
    handleDrops(r.a, rq);
    EXPECT_TRUE(r.a.pendingDrops.empty());
    EXPECT_TRUE(rq.diskA.empty() && rq.gemdos.empty());
}

// Two floppies dropped at once: the second goes into drive A, which the settings then name, and
// drive B is left as it was; the console and the status line name the one left out. One dropped
// alone says nothing more.
TEST(Drops, OfTwoFloppiesDroppedTogetherTheLastGoesToDriveA) {
    DropRig r;
    const std::string first = r.file("first.st", 737280), second = r.file("second.st", 737280);
    const std::string inB = r.file("b.st", 737280);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.a.machine->mountFloppy(1, inB));
    testing::internal::GetCapturedStderr();
    r.a.pendingDrops = {first, second};
    PassRequests rq;
    testing::internal::CaptureStderr();
    handleDrops(r.a, rq);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "[main] dropped floppy left out (drive A takes the last one dropped, second.st): " + first + "\n");
    EXPECT_EQ(r.a.statusText, "Drive A takes second.st, the last floppy dropped; left out: first.st");
    EXPECT_FALSE(r.a.statusFailed);
    r.run(rq);
    EXPECT_EQ(r.a.machine->floppyPath(0), second);
    EXPECT_EQ(r.a.machine->floppyPath(1), inB);
    EXPECT_EQ(r.a.config.disk, second);
    EXPECT_TRUE(r.a.config.diskB.empty());

    r.a.pendingDrops = {first};
    rq = {};
    r.a.statusText.clear();
    testing::internal::CaptureStderr();
    handleDrops(r.a, rq);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.a.statusText, "");
    EXPECT_EQ(rq.diskA, first);
    EXPECT_TRUE(rq.diskB.empty());
}

TEST(Drops, AFolderBecomesTheGemdosDriveUnlessItIsTooBroad) {
    DropRig r;
    const std::string folder = (r.root / "gem").string();
    fs::create_directories(r.root / "gem");
    fs::create_directories(r.root / "home" / "user");
    const std::string cart = r.file("cart.stc", 1024);
    PassRequests rq;
    rq.cart = cart;
    r.run(rq);
    ASSERT_EQ(r.a.config.cart, cart);

    // The root, the home folder and a folder that holds it are refused as too broad, which the
    // status line says (they exist): nothing changes.
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", (r.root / "home" / "user").c_str(), 1);
    std::string log;
    for (const fs::path& broad : {fs::path("/"), r.root / "home" / "user", r.root / "home"}) {
        SCOPED_TRACE(broad.string());
        r.a.pendingDrops = {broad.string()};
        handleDrops(r.a, rq);
        r.a.machine->bus.ram[0x4000] = 0x99;
        log = r.run(rq);
        EXPECT_NE(log.find("Folder too broad (root / home)"), std::string::npos) << log;
        EXPECT_EQ(r.a.statusText, "GEMDOS folder too broad (root / home) \xE2\x80\x94 refused");
        EXPECT_TRUE(r.a.statusFailed);
        EXPECT_FALSE(r.a.machine->gemdosHd.mounted());
        EXPECT_EQ(r.a.config.cart, cart);
        EXPECT_TRUE(r.a.config.gemdos.empty());
        EXPECT_EQ(r.a.machine->bus.ram[0x4000], 0x99);   // no restart
    }

    // A plain folder takes the cartridge port and restarts the machine from a cleared RAM.
    r.a.pendingDrops = {folder};
    handleDrops(r.a, rq);
    log = r.run(rq);
    if (oldHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_TRUE(r.a.machine->gemdosHd.mounted());
    EXPECT_EQ(r.a.config.gemdos, folder);
    EXPECT_TRUE(r.a.config.cart.empty());
    EXPECT_EQ(r.a.statusText, "Folder gem gives GEMDOS drive C:; the cartridge is taken out (both need the cartridge port), the machine restarted");
    EXPECT_EQ(r.a.machine->bus.ram[0x4000], 0x00);
    // F5 now: the snapshot header's peripheral flags (byte 13) say a folder is mounted.
    r.a.saveStateRequest = true;
    testing::internal::CaptureStderr();
    stateRequests(r.a);
    testing::internal::GetCapturedStderr();
    std::ifstream state(r.root / "varko.state", std::ios::binary);
    char header[26] = {};
    ASSERT_TRUE(state.read(header, sizeof header));
    EXPECT_EQ(header[13] & 1, 1);

    // A cartridge loaded while the folder is mapped unmounts it, and the status line says so.
    rq.cart = cart;
    r.run(rq);
    EXPECT_EQ(r.a.statusText, "Cartridge in: the GEMDOS drive is unmounted (both need the cartridge port), the machine restarted");
    EXPECT_FALSE(r.a.machine->gemdosHd.mounted());
    EXPECT_TRUE(r.a.config.gemdos.empty());
    EXPECT_EQ(r.a.config.cart, cart);
    EXPECT_EQ(r.a.machine->bus.cart.size(), 1024u);
}

TEST(MediaRequests, RefusalsLeaveTheSettingsAndMonitorChangesResetOnce) {
    DropRig r;
    r.a.config.disk = "keep.st";
    PassRequests rq;
    rq.diskA = (r.root / "missing.st").string();
    rq.diskB = (r.root / "missing.st").string();
    rq.cart = r.file("huge.rom", 131073);
    rq.gemdos = (r.root / "nowhere").string();
    r.run(rq);
    EXPECT_EQ(r.a.config.disk, "keep.st");
    EXPECT_TRUE(r.a.config.cart.empty() && r.a.config.gemdos.empty());
    EXPECT_EQ(r.a.statusText, "GEMDOS folder not found");   // the last refusal of the pass is shown

    r.a.machine->mfp.colorMonitor = true;
    r.a.machine->bus.ram[0x4000] = 0x11;
    rq.monitor = 1;   // the monitor already fitted: not even a reset
    r.run(rq);
    EXPECT_FALSE(r.a.config.mono);
    rq.monitor = 0;
    r.run(rq);
    EXPECT_FALSE(r.a.machine->mfp.colorMonitor);
    EXPECT_TRUE(r.a.config.mono);
    EXPECT_EQ(r.a.machine->bus.ram[0x4000], 0x11);
}

// A GEMDOS folder that maps no drive says why, on the console and the status line alike: asked for
// while the machine runs (a mapped drive stays), named by the settings at start-up (the machine
// starts without it and the setting is dropped, with no mount said to be kept), and met again by
// a machine restart (the setting stays).
TEST(MediaRequests, RefusedGemdosFolderSaysWhyAtStartAndWhileRunning) {
    struct Case {
        const char* folder;
        std::function<void(const fs::path&)> make;
        const char* status;   // before " — current one kept" or " — no GEMDOS drive"
        const char* console;
    };
    const Case cases[] = {
        {"nowhere", [](const fs::path&) {}, "GEMDOS folder not found", "[gemdos] folder not found or not a folder: "},
        {"repo",
         [](const fs::path& p) {
             fs::create_directories(p / ".git" / "objects");
             std::ofstream(p / ".DS_Store") << "x";
         },
         "GEMDOS folder holds only hidden entries (names beginning with '.'), which the ST does not see; put a file "
         "or folder in it",
         "it holds only hidden entries (names beginning with '.'), which the ST does not see; put a file or folder "
         "in it"},
        {"letters",
         [](const fs::path& p) {
             fs::create_directories(p);
             std::ofstream(p / "D") << "a file, not a drive";
         },
         "GEMDOS folder maps no drive", "none of its single-letter entries C to Z is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const bool missing = c.status == std::string("GEMDOS folder not found");
        auto said = [&](const char* rest) { return c.status + std::string(missing ? "" : rest); };
        {
            DropRig r;
            c.make(r.root / c.folder);
            fs::create_directories(r.root / "kept");
            ASSERT_TRUE(r.a.machine->gemdosHd.setDirectory((r.root / "kept").string()));
            PassRequests rq;
            rq.gemdos = (r.root / c.folder).string();
            const std::string log = r.run(rq);
            EXPECT_NE(log.find(c.console), std::string::npos) << log;
            EXPECT_EQ(log.find("(current mount kept)") != std::string::npos, !missing) << log;
            EXPECT_EQ(r.a.statusText, said(" \xE2\x80\x94 current one kept"));
            EXPECT_TRUE(r.a.statusFailed);
            EXPECT_TRUE(r.a.machine->gemdosHd.mounted());
        }
        DropRig r;
        c.make(r.root / c.folder);
        r.a.config.gemdos = (r.root / c.folder).string();
        const StartMedia media;
        testing::internal::CaptureStderr();
        mountMedia(r.a, (r.root / "no.img").string(), &media);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.console), std::string::npos) << log;
        EXPECT_EQ(log.find("mount kept"), std::string::npos) << log;
        EXPECT_EQ(r.a.statusText, said(" \xE2\x80\x94 no GEMDOS drive") + ": " + (r.root / c.folder).string());
        EXPECT_TRUE(r.a.statusFailed);
        EXPECT_FALSE(r.a.machine->gemdosHd.mounted());
        EXPECT_TRUE(r.a.config.gemdos.empty());
        // A machine restart that finds the folder so keeps the setting and says it all the same.
        r.a.config.gemdos = (r.root / c.folder).string();
        r.a.statusText.clear();
        testing::internal::CaptureStderr();
        mountMedia(r.a, (r.root / "no.img").string());
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(r.a.statusText, said(" \xE2\x80\x94 no GEMDOS drive") + ": " + (r.root / c.folder).string());
        EXPECT_FALSE(r.a.machine->gemdosHd.mounted());
        EXPECT_EQ(r.a.config.gemdos, (r.root / c.folder).string());
    }
}

TEST(MediaRequests, DisplayNameIsTheFileName) {
    EXPECT_EQ(mediaDisplayName(""), "\xE2\x80\x94");
    EXPECT_EQ(mediaDisplayName("disks/a.st"), "a.st");
    EXPECT_EQ(mediaDisplayName("/x/gem/"), "");
}

TEST(MediaRequests, AnAcsiImageMountsOnTargetZeroAndTheUnmountFreesIt) {
    DropRig r;
    Acsi& acsi = r.a.machine->fdc.acsi;
    PassRequests rq;
    rq.acsi = r.file("odd.hd", 1000);   // not whole sectors
    r.run(rq);
    EXPECT_EQ(r.a.statusText, "Unreadable ACSI image");
    EXPECT_TRUE(r.a.config.acsi.empty());
    // An image that is not there is "not found" on the status line, as on the console.
    const std::string absent = (r.root / "missing.hd").string();
    rq.acsi = absent;
    const std::string said = r.run(rq);
    EXPECT_EQ(r.a.statusText, "ACSI image not found");
    EXPECT_NE(said.find("[acsi] image not found: " + absent + " — not mounted\n"), std::string::npos) << said;
    EXPECT_TRUE(r.a.config.acsi.empty());

    rq = PassRequests{};
    const std::string image = r.file("disk.hd", 64 * 512);
    rq.acsi = image;
    const std::string log = r.run(rq);
    EXPECT_NE(log.find("[main] ACSI : 0 partition(s)\n"), std::string::npos) << log;
    EXPECT_EQ(r.a.config.acsi, image);
    EXPECT_EQ(acsi.mountedPath(0), image);

    rq = PassRequests{};
    rq.unmountAcsi = true;
    r.run(rq);
    EXPECT_TRUE(r.a.config.acsi.empty());
    EXPECT_TRUE(acsi.mountedPath(0).empty());
    EXPECT_FALSE(acsi.anyEnabled());
}

// Every drop that changes the machine says on the status line what it did; a hard disk that holds
// no partition says so, since TOS shows no drive for it.
TEST(Drops, EachDropSaysOnTheStatusLineWhatItDid) {
    struct Case {
        const char* name;
        std::function<std::string(DropRig&)> make;   // the path dropped
        const char* said;
    };
    const auto sparse = [](DropRig& r, const std::string& name, off_t bytes) {
        const std::string path = r.file(name, 0);
        EXPECT_EQ(::truncate(path.c_str(), bytes), 0);
        return path;
    };
    const Case cases[] = {
        {"folder", [](DropRig& r) { fs::create_directories(r.root / "gem"); return (r.root / "gem/").string(); },
         "Folder gem gives GEMDOS drive C:, the machine restarted"},
        {"drive folders",
         [](DropRig& r) {
             for (const char* d : {"games/C", "games/E"}) fs::create_directories(r.root / d);
             return (r.root / "games").string();
         },
         "Folder games gives GEMDOS drives C: E:, the machine restarted"},
        {"TOS", [](DropRig& r) { return r.file("tos.img", 196608, std::string("\x60\x2E\x01\x04", 4)); },
         "TOS image in ROM: tos.img, the machine restarted"},
        {"cartridge", [](DropRig& r) { return r.file("game.img", 65536); }, "Cartridge in: game.img, the machine restarted"},
        {"disk of 20 MB, no partition table",
         [&](DropRig& r) { return sparse(r, "big.img", 20 << 20); },
         "ACSI 0: big.img has no partition \xE2\x80\x94 the ST sees no drive on it, the machine restarted"},
        {"disk with two partitions",
         [](DropRig& r) {
             std::string mbr(64 * 512, '\0');
             mbr[510] = '\x55', mbr[511] = '\xAA', mbr[450] = 0x06, mbr[466] = 0x0E;
             return r.file("disk.hd", mbr.size(), mbr);
         },
         "ACSI 0: disk.hd, 2 partitions, the machine restarted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropRig r;
        r.a.pendingDrops = {c.make(r)};
        PassRequests rq;
        handleDrops(r.a, rq);
        r.run(rq);
        EXPECT_EQ(r.a.statusText, c.said);
        EXPECT_FALSE(r.a.statusFailed);
        EXPECT_EQ(r.a.statusFrames, statusPasses(r.a.statusText, 120));
    }
    // A TOS gone before the restart could load it is no TOS in ROM.
    DropRig r;
    const std::string tos = r.file("tos.img", 196608, std::string("\x60\x2E\x01\x04", 4));
    r.a.pendingDrops = {tos};
    PassRequests rq;
    handleDrops(r.a, rq);
    fs::remove(tos);
    r.run(rq);
    EXPECT_EQ(r.a.statusText, "Unreadable TOS image tos.img");
    EXPECT_TRUE(r.a.statusFailed);
}
