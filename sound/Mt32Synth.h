#pragma once
// The built-in Roland MT-32 / CM-32L sound module. The MT-32 emulation library is not part of
// this build: every open fails with a text that says so first and then tells what the ROM folder
// holds, its pair found as the library would find it; the ST's MIDI bytes reach the module only
// while it is open, that is never.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class Mt32Synth {
public:
    // What a ROM image is, as told by its content.
    struct RomInfo {
        std::string shortName;   // "ctrl_mt32_1_07", "pcm_cm32l", ...
        bool control = false;    // a control ROM, else a PCM ROM
        bool fullImage = true;   // a complete image, not a half or an interleaved part
    };
    using Identify = std::function<std::optional<RomInfo>(const std::string& path)>;

    Mt32Synth() = default;
    ~Mt32Synth() { close(); }
    Mt32Synth(const Mt32Synth&) = delete;
    Mt32Synth& operator=(const Mt32Synth&) = delete;

    // Whether the menus offer the MT-32: not without its emulation library.
    static bool available() { return false; }
    bool open(const std::string& romFolder, unsigned rate, const std::string& model);
    void close() { modelName.clear(); }
    bool isOpen() const { return false; }
    // The ST's MIDI bytes and the frame's render: nothing to play while closed.
    void byteAt(uint8_t, int64_t) {}
    void render(float*, int, int64_t, int64_t) {}
    void clearEvents() {}

    // The pair a model key picks from the images found, as indexes into `found` sorted by short
    // name in descending byte order; nullopt when no key finds both ROMs.
    struct Pick {
        std::size_t control, pcm;
        std::string model;   // "MT-32" or "CM-32L"
    };
    static std::optional<Pick> choosePair(std::vector<RomInfo>& found, const std::string& model);

    std::string modelName;
    std::string error;
    float gain = 0.9f;
    // Tells a file's ROM from its content. This build carries no catalogue of ROM dumps, so by
    // default no file is recognised; tests put their own here.
    Identify identify = [](const std::string&) { return std::optional<RomInfo>(); };

private:
    std::string romFolderReport(const std::string& romFolder, const std::string& model) const;

    unsigned rate_ = 48000;
};
