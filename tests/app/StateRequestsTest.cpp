#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"
#include "storage/image/Msa.h"
#include "tests/FileSizeLimit.h"

TEST(StateRequests, F5ThenF7InOnePassSavesBesideTheProgramFolderAndLoadsItBack) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-staterq-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    App a;
    a.programDir = (root / "bin").string();
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);

    a.loadStateRequest = true;
    testing::internal::CaptureStderr();
    stateRequests(a);
    EXPECT_EQ(a.statusText, "No state / failed: no state file yet (F5 saves one)");
    EXPECT_TRUE(a.statusFailed);

    a.saveStateRequest = a.loadStateRequest = true;
    stateRequests(a);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(root / "varko.state"));
    EXPECT_EQ(a.statusText, "\xEF\x80\x9E State restored (F7)");
    EXPECT_FALSE(a.statusFailed);
    EXPECT_EQ(a.statusFrames, statusPasses(a.statusText, 120));
    EXPECT_FALSE(a.saveStateRequest || a.loadStateRequest);
    EXPECT_NE(log.find("[state] save OK → "), std::string::npos);
    EXPECT_NE(log.find("[state] load OK ← "), std::string::npos);
    std::filesystem::remove_all(root);
}

// F5 with the ST in \SUB of drive C:, something happens to the drive, F7: the status line says the
// state is restored, why the program's current folder is not found, and what brings it back.
TEST(StateRequests, F7SaysWhyTheRestoredCurrentFolderIsNotFound) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-f7lost-" + std::to_string(::getpid()));
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool beforeF5;                          // done before the state is saved, else after
        std::function<void(App&)> act;
        const char* text;                       // after "State restored (F7), but "
    };
    const Case cases[] = {
        {"moved out of the drive", false, [&](App&) { fs::rename(root / "drive" / "SUB", root / "SUB"); },
         "the current folder of C: is no longer on the drive: files the program names from there are not found "
         "(put the folder back, then F7 again)"},
        {"another folder mapped as C:", false,
         [&](App& a) { ASSERT_TRUE(a.machine->gemdosHd.setDirectory((root / "other").string())); },
         "C: serves another folder now than when the state was saved: the program's folders and open files there "
         "are not found (map the state's GEMDOS folder drive again, then F7 again)"},
        {"gone before F5, back after", true, [&](App&) { fs::rename(root / "drive" / "SUB", root / "SUB"); },
         "the current folder of C: had already left the drive when the state was saved: files the program names "
         "from there are not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "drive" / "SUB");
        fs::create_directories(root / "other" / "SUB");
        App a;
        a.programDir = (root / "bin").string();
        a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(a.machine->gemdosHd.setDirectory((root / "drive").string()));
        // Dsetpath "\SUB" as the stub hands it over: a supervisor-mode caller's frame, then the call.
        auto& ram = a.machine->bus.ram;
        const u8 call[] = {0x27, 0x00, 0, 0, 0, 0, 0x00, 0x3B, 0x00, 0x02, 0x00, 0x00};
        std::copy(std::begin(call), std::end(call), ram.begin() + 0x10000);
        const char name[] = "\\SUB";
        std::copy(std::begin(name), std::end(name), ram.begin() + 0x20000);
        a.machine->cpu.setSr(0x2700);
        a.machine->cpu.setReg(15, 0x10000);
        a.machine->gemdosHd.handleOpcode(0x0008);
        ASSERT_EQ(a.machine->cpu.reg(0), 0u);

        if (c.beforeF5) c.act(a);
        a.saveStateRequest = true;
        stateRequests(a);
        if (c.beforeF5) fs::rename(root / "SUB", root / "drive" / "SUB");
        else c.act(a);
        a.loadStateRequest = true;
        stateRequests(a);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.statusText, std::string("\xEF\x80\x9E State restored (F7), but ") + c.text) << log;
        EXPECT_TRUE(a.statusFailed);
    }
    fs::remove_all(root);
}

// A refused F7 says why on the status line: no file, a file of another machine, a damaged file,
// or one written by another version (newer or older, each called by its name). The session stays.
TEST(StateRequests, RefusedF7SaysWhy) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-f7why-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    const auto statePath = root / "varko.state";
    std::vector<u8> good;
    Machine(512 * 1024, CpuCore::Ruzar, MachineType::St).saveState(good);
    std::vector<u8> bigger;
    Machine(1024 * 1024, CpuCore::Ruzar, MachineType::St).saveState(bigger);
    auto withVersion = [&](int step) {
        std::vector<u8> v = good;
        u16 version;
        std::memcpy(&version, v.data() + 4, 2);
        version = u16(version + step);
        std::memcpy(v.data() + 4, &version, 2);
        return v;
    };
    std::vector<u8> flipped = good;
    flipped[flipped.size() / 2] ^= 0x55;
    struct Case {
        std::vector<u8> file;
        const char* why;
        const char* logged;
    };
    const Case cases[] = {
        {bigger, "saved on another machine set-up (see console)", "different config"},
        {flipped, "the state file is damaged", "corrupt file"},
        {std::vector<u8>{'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'a', 't', 'e'}, "the state file is damaged",
         "[state] load FAILED"},
        {withVersion(+1), "saved by a newer version of Varko", "a state of a newer version of Varko"},
        {withVersion(-1), "saved by an older version of Varko", "a state of an older version of Varko"},
    };
    App a;
    a.programDir = (root / "bin").string();
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    for (const Case& c : cases) {
        std::ofstream(statePath, std::ios::binary).write(reinterpret_cast<const char*>(c.file.data()), long(c.file.size()));
        a.machine->bus.ram[0x4000] = 0x77;
        a.loadStateRequest = true;
        testing::internal::CaptureStderr();
        stateRequests(a);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(a.statusText, std::string("No state / failed: ") + c.why);
        EXPECT_TRUE(a.statusFailed) << c.why;
        EXPECT_EQ(a.machine->bus.ram[0x4000], 0x77) << c.why;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("[state] load FAILED"), std::string::npos) << log;
    }
    std::filesystem::remove_all(root);
}

// A floppy write that does not reach its image file (here an MSA file replaced behind the
// emulator's back) is told on the status line, naming the drive and the file and what ends it:
// the disk put in again goes on with the new file, and its writes reach it.
TEST(StateRequests, FloppyWriteNotSavedIsToldOnTheStatusLine) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-lostwrite-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const std::string image = (root / "game.msa").string();
    std::vector<u8> disk(2 * 18 * 512, 0), msa;
    disk[19] = 36, disk[24] = 9, disk[26] = 2;  // its boot sector: 36 sectors, 9 per track, 2 sides
    ASSERT_TRUE(encodeMsa(disk, 9, 2, msa));
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(msa.data()), long(msa.size()));
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    reportLostFloppyWrites(a);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.machine->fdc.loadImage(image, 0));
    std::ofstream((root / "other").string()) << "not a disk";
    std::filesystem::rename(root / "other", image);
    EXPECT_FALSE(a.machine->fdc.writeBack(a.machine->fdc.drives[0], 0, 512));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.statusText, "Drive A: write NOT saved to game.msa, which was replaced on the host (put the disk in "
                            "again to go on with the new file)");
    EXPECT_EQ(a.statusFrames, statusPasses(a.statusText, 120));
    EXPECT_NE(log.find("[FDC] " + image + ": image file replaced since it was mounted — write NOT persisted; put "
                       "the disk in again to go on with the file there now\n"),
              std::string::npos)
        << log;

    // The disk put in again, as the user does: it reads the new file, and writes reach it.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(msa.data()), long(msa.size()));
    a.programDir = root.string();
    a.runFrames = true;
    PassRequests rq;
    rq.diskA = image;
    a.statusText.clear();
    testing::internal::CaptureStderr();
    endOfPassRequests(a, rq);
    a.machine->fdc.drives[0].data[0] = 0xE5;
    EXPECT_TRUE(a.machine->fdc.writeBack(a.machine->fdc.drives[0], 0, 512));
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.statusText, "") << log;
    std::ifstream written(image, std::ios::binary);
    std::vector<u8> now((std::istreambuf_iterator<char>(written)), {}), decoded;
    ASSERT_TRUE(decodeMsa(now, decoded));
    EXPECT_EQ(decoded[0], 0xE5);

    // A file removed, not replaced: nothing to put in again, and the console says so.
    std::filesystem::remove(image);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(a.machine->fdc.writeBack(a.machine->fdc.drives[0], 0, 512));
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(a.statusText, "Drive A: write NOT saved to game.msa (see console)");
    EXPECT_NE(log.find("image file removed since it was mounted — write NOT persisted\n"), std::string::npos) << log;
    std::filesystem::remove_all(root);
}

// A floppy file that goes in read-only, and a hard-disk write that the host disk did not take,
// are told on the status line, naming the drive and the file.
TEST(StateRequests, ReadOnlyFloppiesAndLostHardDiskWritesAreToldOnTheStatusLine) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-readonly-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    auto make = [&](const char* name, size_t size) {
        const std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << std::string(size, '\0');
        return path;
    };
    App a;
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    reportLostFloppyWrites(a);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a.machine->fdc.loadImage(make("tos.img", 196608), 0));
    EXPECT_EQ(a.statusText, "Drive A: tos.img is read-only (not a floppy's size)");

    Acsi& acsi = a.machine->fdc.acsi;
    ASSERT_TRUE(acsi.mount(0, make("hd.img", 16 * 512)));
    {
        FileSizeLimit full(4 * 512);
        acsi.targets[0].infoLba = 12;
        const std::vector<u8> sector(512, 0x5A);
        acsi.writeToDisk(sector.data(), 512);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(acsi.status, 2);
    EXPECT_EQ(a.statusText, "ACSI 0: write NOT saved to hd.img (see console)");
    std::filesystem::remove_all(root);
}

// A floppy asked for while the ST writes that drive waits for the drive's motor to stop, the
// status line saying so: a newer request or an eject replaces it, the other drive is not held
// up, and the settings name the disk once it is in. A reset stops the motor, and so lets it in.
TEST(StateRequests, AFloppyAskedForWhileItsDriveWritesWaitsForTheMotorToStop) {
    const auto root = std::filesystem::temp_directory_path() / ("varko-waitfloppy-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "bin");
    auto disk = [&](const char* name) {
        const std::string path = (root / name).string();
        std::ofstream(path, std::ios::binary) << std::string(737280, '\0');
        return path;
    };
    const std::string a1 = disk("a.st"), b1 = disk("b.st"), c1 = disk("c.st");
    App a;
    a.programDir = (root / "bin").string();
    a.runFrames = true;   // no settings file is written
    a.machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    Fdc& fdc = a.machine->fdc;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(fdc.loadImage(a1, 0));
    a.config.disk = a1;
    fdc.drives[0].wroteThisSpin = true;   // the ST has written drive A, whose motor runs
    auto pass = [&](std::function<void(PassRequests&)> ask) {
        PassRequests rq;
        if (ask) ask(rq);
        endOfPassRequests(a, rq);
    };

    pass([&](PassRequests& rq) { rq.diskA = b1; });
    EXPECT_EQ(fdc.drives[0].path, a1);
    EXPECT_EQ(a.statusText, "Drive A is busy: b.st goes in when drive A stops");
    pass([&](PassRequests& rq) { rq.diskA = c1; });
    EXPECT_EQ(a.statusText, "Drive A is busy: c.st goes in when drive A stops");
    pass([&](PassRequests& rq) { rq.diskB = b1; });
    EXPECT_EQ(fdc.drives[1].path, b1);
    pass(nullptr);
    EXPECT_EQ(fdc.drives[0].path, a1);
    EXPECT_EQ(a.config.disk, a1);
    fdc.reset(false);
    pass(nullptr);
    EXPECT_EQ(fdc.drives[0].path, c1);
    EXPECT_EQ(a.config.disk, c1);
    EXPECT_EQ(a.statusText, "c.st is in drive A");

    fdc.drives[0].wroteThisSpin = true;
    pass([&](PassRequests& rq) { rq.ejectA = true; });
    EXPECT_EQ(a.statusText, "Drive A is busy: c.st comes out when drive A stops");
    pass([&](PassRequests& rq) { rq.diskA = a1; });
    pass([&](PassRequests& rq) { rq.ejectA = true; });
    EXPECT_EQ(fdc.drives[0].path, c1);
    fdc.drives[0].wroteThisSpin = false;   // the motor has stopped
    pass(nullptr);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fdc.drives[0].hasDisk());
    EXPECT_EQ(a.config.disk, "");
    EXPECT_EQ(a.statusText, "Drive A is empty");
    std::filesystem::remove_all(root);
}
