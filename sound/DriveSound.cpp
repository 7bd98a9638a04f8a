/*
 * Decodes WAV files to mono floats and adds the noises they make to the caller's frame buffer.
 * onEvent turns drive events into state, setting the cursor and playing flag of the motor loop and
 * index click or queueing one-shots in the engine, and mix later pulls their sum through
 * Engine::read in chunks. Both do nothing until init has succeeded and setEnabled(true) was
 * called. The engine holds plain pointers to the two sounds DriveSound owns, so shutdown drops all
 * three together.
 */
#include "sound/DriveSound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/HostFile.h"

namespace {

constexpr unsigned kChunk = 1024;   // frames read from the mixer per pass
constexpr float kIndexClickVolume = 0.18f;

// Reads a WAV file the user put in the data folder and converts it to mono floats at the
// mixer's rate; null when it is missing, not a regular file or not a WAV SDL can decode.
DriveSound::Samples decodeWav(const std::string& path, unsigned rate) {
    std::vector<unsigned char> bytes;
    if (varko::hostfile::readWhole(path, varko::hostfile::kNoSizeLimit, bytes).result != varko::hostfile::Read::Ok)
        return nullptr;

    SDL_AudioSpec wavFormat;
    Uint8* pcm = nullptr;
    Uint32 len = 0;
    // SDL reads straight from bytes, which must outlive the load; the 1 passed below makes
    // SDL_LoadWAV_RW close rw even when it fails.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw || !SDL_LoadWAV_RW(rw, 1, &wavFormat, &pcm, &len)) return nullptr;
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_F32SYS, 1, int(rate)) < 0) {
        SDL_FreeWAV(pcm);
        return nullptr;
    }
    // The conversion runs in place, so the buffer needs room for its widest stage: 8-bit samples
    // turned into floats already take 4 times len.
    std::vector<Uint8> work(size_t(len) * size_t(std::max(cvt.len_mult, 1)));
    std::memcpy(work.data(), pcm, len);
    SDL_FreeWAV(pcm);
    cvt.buf = work.data();
    cvt.len = int(len);
    if (cvt.needed && SDL_ConvertAudio(&cvt) < 0) return nullptr;
    const size_t outBytes = cvt.needed ? size_t(cvt.len_cvt) : size_t(len);
    // A partial float at the end is dropped: 4410 bytes give 1102 samples.
    auto samples = std::make_shared<std::vector<float>>(outBytes / sizeof(float));
    std::memcpy(samples->data(), work.data(), samples->size() * sizeof(float));
    return samples;
}

}  // namespace

void DriveSound::Sound::addInto(float* out, unsigned n) {
    const std::vector<float>& s = *samples;
    for (unsigned i = 0; i < n && playing; ++i) {
        // The end is noticed when the next frame is wanted: a 100-frame one-shot read with n = 100
        // is still playing afterwards and stops in the next call without adding anything.
        if (cursor >= s.size()) {
            // An empty loop has to stop here too, since wrapping to 0 would read s[0] of an empty
            // vector.
            if (!looping || s.empty()) {
                playing = false;
                break;
            }
            cursor = 0;
        }
        out[i] += s[cursor++] * volume;
    }
}

std::unique_ptr<DriveSound::Sound> DriveSound::Engine::load(const std::string& path) {
    Samples s = decodeWav(path, rate);
    if (!s) return nullptr;
    auto sound = std::make_unique<Sound>();
    sound->samples = std::move(s);
    // read() follows this pointer from now on, so the caller must keep the returned sound for as
    // long as the engine is read.
    attached.push_back(sound.get());
    return sound;
}

void DriveSound::Engine::play(const std::string& path) {
    auto it = decoded.find(path);
    // A file that failed to decode is stored as null, so later calls return without trying the
    // disk again.
    if (it == decoded.end()) it = decoded.emplace(path, decodeWav(path, rate)).first;
    if (!it->second) return;
    Sound s;
    s.samples = it->second;
    s.playing = true;
    // Each call gets its own cursor over the shared samples, so quick head steps overlap and add
    // up.
    oneShots.push_back(std::move(s));
}

unsigned DriveSound::Engine::read(float* out, unsigned n) {
    std::fill(out, out + n, 0.0f);
    for (Sound* s : attached) s->addInto(out, n);
    for (Sound& s : oneShots) s.addInto(out, n);
    oneShots.erase(std::remove_if(oneShots.begin(), oneShots.end(), [](const Sound& s) { return !s.playing; }),
                   oneShots.end());
    return n;
}

DriveSound::DriveSound() = default;
DriveSound::~DriveSound() { shutdown(); }

bool DriveSound::init(const std::string& folder, unsigned sampleRate) {
    shutdown();
    if (sampleRate == 0) {
        std::fprintf(stderr, "[DriveSound] mixer init failed — no drive noises\n");
        return false;
    }
    engine_ = std::make_unique<Engine>();
    engine_->rate = sampleRate;
    clickPath_ = folder + "/drive_click.wav";
    seekPath_ = folder + "/drive_seek.wav";
    startupPath_ = folder + "/drive_startup.wav";
    const std::string spinPath = folder + "/drive_spin.wav";
    spin_ = engine_->load(spinPath);
    if (spin_)
        spin_->looping = true;
    else
        std::fprintf(stderr, "[DriveSound] %s not found — motor silent\n", spinPath.c_str());
    indexClick_ = engine_->load(clickPath_);
    if (indexClick_) indexClick_->volume = kIndexClickVolume;
    // The one-shots are decoded now too, so that a folder without any sample counts as missing.
    bool any = spin_ || indexClick_;
    // Filling the map under the same paths that onEvent passes to play() spares a file read in the
    // middle of emulation.
    for (const std::string* path : {&clickPath_, &seekPath_, &startupPath_}) {
        Samples& s = engine_->decoded[*path];
        if (!s) s = decodeWav(*path, sampleRate);
        any = any || s;
    }
    if (!any) {
        std::fprintf(stderr, "[DriveSound] no drive samples in %s — no drive noises\n", folder.c_str());
        shutdown();
        return false;
    }
    ready_ = true;
    std::printf("[DriveSound] ready (%s, mixed into the YM2149)\n", folder.c_str());
    std::fflush(stdout);
    return true;
}

void DriveSound::shutdown() {
    indexClick_.reset();
    spin_.reset();
    engine_.reset();
    ready_ = false;
}

void DriveSound::setEnabled(bool on) {
    enabled_ = on;
    if (!on) motorStop();
}

void DriveSound::motorStop() {
    if (motorOn_ && spin_) spin_->playing = false;
    motorOn_ = false;
}

void DriveSound::onEvent(FdcSound event) {
    if (!ready_ || !enabled_) return;
    switch (event) {
    case FdcSound::MotorOn:
        // A repeated MotorOn must not restart the spin loop or add a second start-up noise.
        if (motorOn_) return;
        motorOn_ = true;
        engine_->play(startupPath_);
        if (spin_) spin_->cursor = 0, spin_->playing = true;
        break;
    case FdcSound::Step: engine_->play(clickPath_); break;
    case FdcSound::SeekOrRestore: engine_->play(seekPath_); break;
    case FdcSound::MotorStop: motorStop(); break;
    case FdcSound::IndexPulse:
        // A click still sounding starts over.
        if (indexClick_) indexClick_->cursor = 0, indexClick_->playing = true;
        break;
    default: break;
    }
}

void DriveSound::mix(float* out, unsigned n) {
    if (!ready_ || !enabled_ || n == 0) return;
    float chunk[kChunk];
    for (unsigned done = 0; done < n;) {
        // For n = 2500 the passes are 1024, 1024 and 452 frames.
        const unsigned want = std::min(kChunk, n - done);
        const unsigned got = engine_->read(chunk, want);
        for (unsigned i = 0; i < got; ++i) out[done + i] += chunk[i];
        done += got;
        if (got < want || got == 0) break;
    }
}
