#pragma once
// A playback device that never calls back by itself: the test drains the ring through
// Audio::render, and sets the rate and the state the device reports.
#include <memory>

#include "sound/Audio.h"
#include "sound/AudioDevice.h"

struct FakeDeviceControl {
    u32 rate = 48000;
    bool initOk = true;
    bool startOk = true;
    AudioDevice::State state = AudioDevice::State::Uninitialized;
    int starts = 0;
};

class FakeAudioDevice final : public AudioDevice {
public:
    explicit FakeAudioDevice(FakeDeviceControl& c) : c_(c) {}
    bool init(u32, Callback, void*) override {
        if (c_.initOk) c_.state = State::Stopped;
        return c_.initOk;
    }
    bool start() override {
        ++c_.starts;
        if (c_.startOk) c_.state = State::Started;
        return c_.startOk;
    }
    State state() const override { return c_.state; }
    u32 sampleRate() const override { return c_.rate; }
    void uninit() override { c_.state = State::Uninitialized; }

private:
    FakeDeviceControl& c_;
};

inline void useFakeDevice(Audio& audio, FakeDeviceControl& c) {
    audio.deviceFactory_ = [&c] { return std::make_unique<FakeAudioDevice>(c); };
}
