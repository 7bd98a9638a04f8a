#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/App.h"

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
    EXPECT_EQ(a.statusText, "No state / failed");

    a.saveStateRequest = a.loadStateRequest = true;
    stateRequests(a);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(root / "varko.state"));
    EXPECT_EQ(a.statusText, "\xEF\x80\x9E State restored (F7)");
    EXPECT_EQ(a.statusFrames, 120);
    EXPECT_FALSE(a.saveStateRequest || a.loadStateRequest);
    EXPECT_NE(log.find("[state] save OK → "), std::string::npos);
    EXPECT_NE(log.find("[state] load OK ← "), std::string::npos);
    std::filesystem::remove_all(root);
}
