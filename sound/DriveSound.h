#pragma once
// The floppy drive made audible: motor start-up and spin, head steps, seeks and the index click,
// from WAV samples of a real drive. The samples play in a mixer of our own with no device: the
// frame production pulls one emulated frame of mono samples at a time, so the noises stay in step
// with the emulated sound.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/FdcSound.h"

class DriveSound {
public:
    using Samples = std::shared_ptr<const std::vector<float>>;   // mono, at the mixer's rate

    // One sample loaded in full, with its cursor, volume and looping.
    struct Sound {
        Samples samples;
        size_t cursor = 0;
        float volume = 1.0f;
        bool looping = false;
        bool playing = false;
        // Adds up to n frames into out; a one-shot stops at its end, a loop wraps.
        void addInto(float* out, unsigned n);
    };

    // The sounds playing at one sample rate, read a frame's worth at a time.
    struct Engine {
        unsigned rate = 0;
        std::map<std::string, Samples> decoded;   // one-shot files by path; a missing one stays null
        std::vector<Sound> oneShots;              // fire-and-forget sounds still playing
        std::vector<Sound*> attached;             // the loaded sounds of the owner

        std::unique_ptr<Sound> load(const std::string& path);
        void play(const std::string& path);
        // The next n frames of every sound playing, written over out; returns n.
        unsigned read(float* out, unsigned n);
    };

    DriveSound();
    ~DriveSound();
    DriveSound(const DriveSound&) = delete;
    DriveSound& operator=(const DriveSound&) = delete;

    bool init(const std::string& folder, unsigned sampleRate);
    void shutdown();
    void setEnabled(bool on);
    void onEvent(FdcSound event);
    void motorStop();
    // Adds the next n frames of mono drive noise into out.
    void mix(float* out, unsigned n);

    // The sample folder, looked up among the data folders, and its four files.
    static constexpr const char* kFolder = "roms/drivesound/epson_smd480l";

    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Sound> spin_;         // the motor loop; null when its file is missing
    std::unique_ptr<Sound> indexClick_;   // restarted on each index pulse; null when missing
    bool ready_ = false;
    bool enabled_ = false;
    bool motorOn_ = false;
    std::string clickPath_;
    std::string seekPath_;
    std::string startupPath_;
};
