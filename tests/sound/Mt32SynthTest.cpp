// The MT-32 module without its emulation library: every open fails with a text that first says so,
// then tells what the ROM folder holds, its images paired as the library would pair them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/Mt32Synth.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path path = fs::temp_directory_path() / ("varko-mt32-" + std::to_string(getpid()));
    Folder() {
        fs::remove_all(path);
        fs::create_directories(path / "sub");
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    void file(const std::string& name, std::size_t size) {
        std::ofstream(path / name, std::ios::binary) << std::string(size, '\x5A');
    }
};

// What every failed open says first.
const std::string kNoSynthesis = "this build has no MT-32 synthesis (no libmt32emu); ";

std::vector<Mt32Synth::RomInfo> roms(std::initializer_list<const char*> names) {
    std::vector<Mt32Synth::RomInfo> v;
    for (const char* n : names) v.push_back({n, std::string(n).rfind("ctrl_", 0) == 0, true});
    return v;
}

}  // namespace

TEST(Mt32Synth, MissingFolderJunkAndWrongSizedFilesGiveTheTextsThatSayWhy) {
    Mt32Synth s;
    EXPECT_FALSE(s.open("/nonexistent/mt32", 48000, "auto"));
    EXPECT_EQ(s.error, kNoSynthesis + "no ROM folder: /nonexistent/mt32");

    Folder f;
    f.file("junk.rom", 1000);
    f.file("MT32_CONTROL.ROM", 65536 + 3);
    const std::string dir = f.path.string();
    const std::map<std::string, std::string> texts = {
        {"auto", "no complete MT-32/CM-32L ROM pair in "},
        {"mt32", "no complete MT-32 ROM pair (MT32_CONTROL + MT32_PCM) in "},
        {"cm32l", "no complete CM-32L ROM pair (CM32L_CONTROL + CM32L_PCM) in "},
    };
    for (const auto& [model, text] : texts) {
        EXPECT_FALSE(s.open(dir, 48000, model));
        EXPECT_EQ(s.error, kNoSynthesis + text + dir) << model;
        EXPECT_TRUE(s.modelName.empty());
        EXPECT_FALSE(s.isOpen());
    }
}

TEST(Mt32Synth, PairsAreChosenByModelKeyAndTheGreatestDump) {
    struct Case {
        std::vector<Mt32Synth::RomInfo> found;
        const char* model;
        const char* control;   // nullptr: no pair
        const char* pcm;
        const char* name;
    };
    const std::vector<Case> cases = {
        // The underscore after the key keeps the CM-32LN's control ROM out of the CM-32L search.
        {roms({"ctrl_cm32ln_1_00", "pcm_cm32l"}), "auto", nullptr, nullptr, nullptr},
        {roms({"pcm_mt32", "ctrl_mt32_1_07", "ctrl_cm32l_1_02", "pcm_cm32l"}), "auto", "ctrl_cm32l_1_02", "pcm_cm32l", "CM-32L"},
        {roms({"pcm_mt32", "ctrl_mt32_1_07", "ctrl_cm32l_1_02", "pcm_cm32l"}), "mt32", "ctrl_mt32_1_07", "pcm_mt32", "MT-32"},
        {roms({"ctrl_mt32_1_07", "ctrl_mt32_bluer", "ctrl_mt32_2_07", "pcm_mt32"}), "auto", "ctrl_mt32_bluer", "pcm_mt32", "MT-32"},
        {roms({"ctrl_mt32_1_07", "pcm_mt32"}), "cm32l", nullptr, nullptr, nullptr},
        // A PCM ROM's name must match exactly.
        {roms({"ctrl_mt32_1_07", "pcm_mt32_l"}), "mt32", nullptr, nullptr, nullptr},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        auto found = cases[k].found;
        const auto pick = Mt32Synth::choosePair(found, cases[k].model);
        if (!cases[k].control) {
            EXPECT_FALSE(pick) << k;
            continue;
        }
        ASSERT_TRUE(pick) << k;
        EXPECT_EQ(found[pick->control].shortName, cases[k].control) << k;
        EXPECT_EQ(found[pick->pcm].shortName, cases[k].pcm) << k;
        EXPECT_EQ(pick->model, cases[k].name) << k;
    }
}

TEST(Mt32Synth, AFoundPairIsNamedButNotPlayedAndHalvesAndSubfoldersAreNotUsed) {
    Folder f;
    for (const char* n : {"ctrl", "pcm", "half"}) f.file(n, 16);
    f.file("sub/pcm2", 16);
    Mt32Synth s;
    std::vector<std::string> asked;
    s.identify = [&](const std::string& path) -> std::optional<Mt32Synth::RomInfo> {
        const std::string name = fs::path(path).filename().string();
        asked.push_back(name);
        if (name == "ctrl") return Mt32Synth::RomInfo{"ctrl_mt32_1_07", true, true};
        if (name == "half") return Mt32Synth::RomInfo{"pcm_mt32", false, false};
        return std::nullopt;
    };
    // The PCM half does not complete the pair.
    EXPECT_FALSE(s.open(f.path.string(), 48000, "mt32"));
    EXPECT_EQ(s.error, kNoSynthesis + "no complete MT-32 ROM pair (MT32_CONTROL + MT32_PCM) in " + f.path.string());
    EXPECT_EQ(asked.size(), 3u);   // the sub-folder is neither entered nor identified

    f.file("pcm", 16);
    s.identify = [](const std::string& path) -> std::optional<Mt32Synth::RomInfo> {
        const std::string name = fs::path(path).filename().string();
        if (name == "ctrl") return Mt32Synth::RomInfo{"ctrl_mt32_1_07", true, true};
        if (name == "pcm") return Mt32Synth::RomInfo{"pcm_mt32", false, true};
        return std::nullopt;
    };
    EXPECT_FALSE(s.open(f.path.string(), 48000, "auto"));
    EXPECT_EQ(s.error, kNoSynthesis + "MT-32 ROM pair ctrl_mt32_1_07 + pcm_mt32 found in " + f.path.string());
    EXPECT_FALSE(s.isOpen());
    EXPECT_TRUE(s.modelName.empty());
}
