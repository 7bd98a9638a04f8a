#pragma once
// The built-in General MIDI sound module: the ST's MIDI OUT bytes, parsed into timed channel
// messages, play on a SoundFont 2 bank through FluidSynth and are added into each emulated frame,
// every message at the sample of the bus cycle at which its last byte left the MIDI port.
#include <bitset>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "sound/MidiHost.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

class GmSynth {
public:
    struct Event {
        int64_t cycle;      // bus cycle of the byte that completed the message
        uint8_t bytes[3];   // status, then its data bytes
        int32_t length;     // 2 or 3
    };
    static constexpr size_t kMaxEvents = 8192;
    // Constant data, so that a GmSynth made before any other static of the program still has them.
    static constexpr const char* kSystemDirs[] = {"/usr/share/soundfonts", "/usr/share/sounds/sf2",
                                                  "/usr/local/share/soundfonts"};

    GmSynth();
    ~GmSynth();
    GmSynth(const GmSynth&) = delete;
    GmSynth& operator=(const GmSynth&) = delete;

    static bool available() { return true; }
    bool open(const std::string& path, unsigned rate);
    void close();
    bool isOpen() const { return synth_ != nullptr; }
    void byteAt(uint8_t byte, int64_t cycle);
    void render(float* out, int frames, int64_t startCycle, int64_t spanCycles);
    void clearEvents() { events_.clear(); }

    std::string bankName;
    std::string error;
    float gain = 0.9f;
    // Where banks are looked for after the configured place; tests point it elsewhere.
    std::vector<std::string> systemDirs{std::begin(kSystemDirs), std::end(kSystemDirs)};
    std::vector<Event> events_;

private:
    void apply(const uint8_t* message, int length);
    void renderSlice(int from, int to);

    _fluid_hashtable_t* settings_ = nullptr;
    _fluid_synth_t* synth_ = nullptr;
    unsigned rate_ = 48000;
    std::vector<float> buffer_;
    varko::midi::StreamParser parser_;
    // Channels 1-10 exist from the start; the others come into being with their first control
    // change, program change or pitch bend, and ignore notes until then.
    std::bitset<16> channelReady_;
};
