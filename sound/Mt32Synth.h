#pragma once
// The built-in Roland MT-32 / CM-32L sound module on libmt32emu. The ST's MIDI OUT bytes become
// messages stamped with the bus cycle of their last byte; once per emulated frame the frame's
// samples are rendered at the host rate with every message placed at the sample of its cycle.
// The two ROM images are the user's own, found in a folder by their content.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "sound/MidiHost.h"

namespace MT32Emu {
class FileStream;
class ROMImage;
class SampleRateConverter;
class Synth;
}  // namespace MT32Emu

class Mt32Synth {
public:
    // One message for the synthesizer, stamped with the bus cycle of its last byte.
    struct Event {
        int64_t cycle;
        uint32_t message;      // status | data 1 << 8 | data 2 << 16; 0 for a SysEx
        uint32_t sysexAt;      // where its F0 ... F7 lie in the queue's SysEx bytes
        uint32_t sysexLength;  // 0 for a short message
    };

    // The ST's byte stream turned into a frame's events. The parser lives on across frames and
    // across a close, so a message cut by a close goes on with the next byte received while open.
    class Queue {
    public:
        static constexpr size_t kMaxEvents = 8192;
        static constexpr size_t kMaxSysEx = 4097;   // F0, 4095 data bytes and F7

        Queue();
        void byteAt(uint8_t byte, int64_t cycle);
        void clear() { events_.clear(), sysex_.clear(); }
        const std::vector<Event>& events() const { return events_; }
        const uint8_t* sysexOf(const Event& e) const { return sysex_.data() + e.sysexAt; }
        // The output frame, 0 to frames - 1, at which an event of this cycle plays in a frame of
        // `frames` samples covering `spanCycles` bus cycles from `startCycle`.
        static double samplePosition(int64_t cycle, int64_t startCycle, int64_t spanCycles, int frames);

    private:
        varko::midi::StreamParser parser_;
        std::vector<Event> events_;
        std::vector<uint8_t> sysex_;   // the frame's SysEx messages, one after another
    };

    // What the library tells of one ROM image found in the folder.
    struct RomInfo {
        std::string shortName;   // "ctrl_mt32_1_07", "pcm_cm32l", ...
        bool control = false;    // a control ROM, else a PCM ROM
        bool fullImage = true;   // a complete image, not a half or an interleaved part
    };
    // The pair chosen, as indexes into the images found.
    struct Pick {
        size_t control, pcm;
        std::string model;   // "MT-32" or "CM-32L"
    };
    // The pair the model key ("mt32", "cm32l", anything else for either) picks among complete
    // images, the greatest short name first; nullopt when no key finds both ROMs.
    static std::optional<Pick> choosePair(const std::vector<RomInfo>& found, const std::string& model);

    Mt32Synth();
    ~Mt32Synth();
    Mt32Synth(const Mt32Synth&) = delete;
    Mt32Synth& operator=(const Mt32Synth&) = delete;

    static bool available() { return true; }
    bool open(const std::string& romFolder, unsigned rate, const std::string& model);
    void close();
    bool isOpen() const { return synth_ != nullptr; }
    void byteAt(uint8_t byte, int64_t cycle) {
        if (synth_) queue_.byteAt(byte, cycle);
    }
    void render(float* out, int frames, int64_t startCycle, int64_t spanCycles);
    void clearEvents() { queue_.clear(); }

    std::string modelName;
    std::string error;
    float gain = 0.9f;

private:
    MT32Emu::Synth* synth_ = nullptr;
    MT32Emu::SampleRateConverter* converter_ = nullptr;
    const MT32Emu::ROMImage* controlRom_ = nullptr;
    const MT32Emu::ROMImage* pcmRom_ = nullptr;
    unsigned rate_ = 48000;
    std::vector<float> buffer_;
    Queue queue_;
};

// The library's notes on the console as "[mt32]" lines: a note repeated is told once with its
// count when another follows, and of SysEx meant for another manufacturer only the first is told.
class Mt32Report {
public:
    void debug(const char* message, std::FILE* to);
    void lcd(const char* message, std::FILE* to) { std::fprintf(to, "[mt32] LCD: %s\n", message); }

private:
    bool muted_ = false;
    char last_[512] = {};
    uint32_t repeats_ = 0;
};
