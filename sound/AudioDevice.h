#pragma once
// The host playback device as Audio needs it: stereo 32-bit float, a requested rate, and a pull
// callback that the device calls on its own thread.
#include <memory>

#include "base/Types.h"

class AudioDevice {
public:
    enum class State { Uninitialized, Stopped, Started };
    // Fills frames interleaved stereo frames at out; rate is the device's own.
    using Callback = void (*)(void* user, float* out, u32 frames, u32 rate);

    virtual ~AudioDevice() = default;
    virtual bool init(u32 requestedRate, Callback callback, void* user) = 0;
    virtual bool start() = 0;
    virtual State state() const = 0;
    virtual u32 sampleRate() const = 0;
    // Stops the callback and closes the device; safe on a device that never opened.
    virtual void uninit() = 0;
};

// The SDL2 audio subsystem's default output device.
std::unique_ptr<AudioDevice> makeSdlAudioDevice();
