#include "sound/Mt32Synth.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::optional<Mt32Synth::Pick> Mt32Synth::choosePair(std::vector<RomInfo>& found, const std::string& model) {
    // Among several dumps of one model the greatest name wins: "ctrl_mt32_bluer" before
    // "ctrl_mt32_2_07" before "ctrl_mt32_1_07".
    std::sort(found.begin(), found.end(), [](const RomInfo& a, const RomInfo& b) { return a.shortName > b.shortName; });
    const std::vector<std::string> keys =
        model == "mt32" ? std::vector<std::string>{"mt32"}
        : model == "cm32l" ? std::vector<std::string>{"cm32l"}
                           : std::vector<std::string>{"cm32l", "mt32"};
    for (const std::string& key : keys) {
        // The underscore after the key keeps "ctrl_cm32ln_1_00" out of the "cm32l" search.
        const std::string ctrlPrefix = "ctrl_" + key + "_";
        const std::string pcmName = "pcm_" + key;
        std::optional<std::size_t> ctrl, pcm;
        for (std::size_t i = 0; i < found.size(); ++i) {
            const RomInfo& r = found[i];
            if (!ctrl && r.control && r.shortName.rfind(ctrlPrefix, 0) == 0) ctrl = i;
            if (!pcm && !r.control && r.shortName == pcmName) pcm = i;
        }
        if (ctrl && pcm) return Pick{*ctrl, *pcm, key == "cm32l" ? "CM-32L" : "MT-32"};
    }
    return std::nullopt;
}

namespace {
// Every open fails for this reason first; what the ROM folder holds follows it.
constexpr const char* kNoSynthesis = "this build has no MT-32 synthesis (no libmt32emu); ";
}  // namespace

bool Mt32Synth::open(const std::string& romFolder, unsigned rate, const std::string& model) {
    close();
    rate_ = rate;
    error = std::string(kNoSynthesis) + romFolderReport(romFolder, model);
    return false;
}

// What the ROM folder holds, told as the library's own search would find it.
std::string Mt32Synth::romFolderReport(const std::string& romFolder, const std::string& model) const {
    std::error_code ec;
    if (!fs::is_directory(romFolder, ec)) return "no ROM folder: " + romFolder;
    // The folder itself, not its sub-folders; unreadable, unknown and partial images are skipped.
    std::vector<RomInfo> found;
    for (fs::directory_iterator it(romFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_regular_file(typeEc)) continue;
        const std::optional<RomInfo> info = identify(it->path().string());
        if (info && info->fullImage) found.push_back(*info);
    }
    const std::optional<Pick> pick = choosePair(found, model);
    if (!pick) {
        const char* missing = model == "mt32"    ? "no complete MT-32 ROM pair (MT32_CONTROL + MT32_PCM) in "
                              : model == "cm32l" ? "no complete CM-32L ROM pair (CM32L_CONTROL + CM32L_PCM) in "
                                                 : "no complete MT-32/CM-32L ROM pair in ";
        return missing + romFolder;
    }
    return pick->model + " ROM pair " + found[pick->control].shortName + " + " + found[pick->pcm].shortName +
           " found in " + romFolder;
}
