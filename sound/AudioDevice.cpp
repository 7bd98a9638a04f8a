#include "sound/AudioDevice.h"

#include <cstdio>

#include <SDL2/SDL.h>

namespace {

class SdlAudioDevice final : public AudioDevice {
public:
    ~SdlAudioDevice() override { uninit(); }

    bool init(u32 requestedRate, Callback callback, void* user) override {
        if (id_ != 0) return true;
        // The program keeps SIGINT and SIGTERM: SDL's own handlers would queue a quit event nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "[Audio] SDL audio: %s\n", SDL_GetError());
            return false;
        }
        subsystem_ = true;
        callback_ = callback;
        user_ = user;
        SDL_AudioSpec want{};
        want.freq = int(requestedRate);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 512;   // about 10 ms a period at 48 kHz
        want.callback = &SdlAudioDevice::pull;
        want.userdata = this;
        want_ = want;
        if (!open_()) {
            std::fprintf(stderr, "[Audio] SDL audio: %s\n", SDL_GetError());
            uninit();
            return false;
        }
        return true;
    }

    bool start() override {
        if (id_ == 0) return false;
        // A device that went away (unplugged output) cannot be resumed; it is opened again.
        if (SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_STOPPED) {
            SDL_CloseAudioDevice(id_);
            id_ = 0;
            if (!open_()) return false;
        }
        SDL_PauseAudioDevice(id_, 0);
        return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING;
    }

    State state() const override {
        if (id_ == 0) return State::Uninitialized;
        return SDL_GetAudioDeviceStatus(id_) == SDL_AUDIO_PLAYING ? State::Started : State::Stopped;
    }

    u32 sampleRate() const override { return rate_; }

    void uninit() override {
        if (id_ != 0) SDL_CloseAudioDevice(id_);   // waits for a running callback to return
        id_ = 0;
        if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        subsystem_ = false;
    }

private:
    bool open_() {
        SDL_AudioSpec have{};
        // Rate and buffer size may follow the device; SDL converts format and channels if needed.
        id_ = SDL_OpenAudioDevice(nullptr, 0, &want_, &have,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (id_ == 0) return false;
        rate_ = have.freq > 0 ? u32(have.freq) : 0;
        return true;
    }

    static void SDLCALL pull(void* self, Uint8* stream, int len) {
        auto* d = static_cast<SdlAudioDevice*>(self);
        d->callback_(d->user_, reinterpret_cast<float*>(stream), u32(len) / (2 * sizeof(float)), d->rate_);
    }

    SDL_AudioDeviceID id_ = 0;
    bool subsystem_ = false;
    SDL_AudioSpec want_{};
    u32 rate_ = 0;
    Callback callback_ = nullptr;
    void* user_ = nullptr;
};

}  // namespace

std::unique_ptr<AudioDevice> makeSdlAudioDevice() { return std::make_unique<SdlAudioDevice>(); }
