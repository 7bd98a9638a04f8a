#include "sound/GmSynth.h"

#include "config/HostFile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The .sf2 files directly in a folder, in path order; nothing when it cannot be listed.
std::vector<fs::path> banksIn(const fs::path& dir) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".sf2" && varko::hostfile::isRegularEntry(*it)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// FluidSynth's own log would print every file it is handed that is not a bank.
void quietLog() {
    static const bool done = [] {
        for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
        return true;
    }();
    (void)done;
}

}  // namespace

GmSynth::GmSynth() { events_.reserve(256); }

GmSynth::~GmSynth() { close(); }

void GmSynth::close() {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
    synth_ = nullptr;
    settings_ = nullptr;
    events_.clear();
    bankName.clear();
    parser_.reset();
}

bool GmSynth::open(const std::string& path, unsigned rate) {
    close();
    rate_ = rate;
    quietLog();

    std::vector<fs::path> candidates;
    std::error_code ec;
    if (!path.empty()) {
        if (fs::is_directory(path, ec))
            candidates = banksIn(path);
        else
            candidates.push_back(path);
    }
    for (const std::string& dir : systemDirs) {
        const fs::path def = fs::path(dir) / "default.sf2";
        if (fs::is_regular_file(def, ec)) candidates.push_back(def);
        if (fs::is_directory(dir, ec))
            for (fs::path& p : banksIn(dir)) candidates.push_back(std::move(p));
    }

    for (const fs::path& c : candidates) {
        // Only a file that opens for reading is handed over, as a bank is read from it.
        std::FILE* f = std::fopen(c.string().c_str(), "rb");
        if (!f) continue;
        std::fclose(f);
        // The user sees which file was passed over, say a bank that is damaged or misnamed. Its
        // header is weighed first: a file that is no bank at all never reaches the loaders, whose
        // own complaints would fill the console.
        auto skip = [&c] { std::fprintf(stderr, "[gm] skipped %s: not a usable SoundFont\n", c.string().c_str()); };
        if (!fluid_is_soundfont(c.string().c_str())) {
            skip();
            continue;
        }
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", rate_ < 1 ? 44100.0 : double(rate_));
        fluid_settings_setnum(settings, "synth.gain", 1.0);
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        const int id = synth ? fluid_synth_sfload(synth, c.string().c_str(), 1) : FLUID_FAILED;
        if (id == FLUID_FAILED) {
            if (synth) {
                skip();
                delete_fluid_synth(synth);
            }
            delete_fluid_settings(settings);
            continue;
        }
        // Channel 10 plays the drum kit when the bank has one; otherwise it keeps its default.
        fluid_synth_program_select(synth, 9, id, 128, 0);
        int presets = 0;
        if (fluid_sfont_t* sf = fluid_synth_get_sfont_by_id(synth, id)) {
            fluid_sfont_iteration_start(sf);
            while (fluid_sfont_iteration_next(sf)) ++presets;
        }
        settings_ = settings;
        synth_ = synth;
        channelReady_.reset();
        for (int ch = 0; ch < 10; ++ch) channelReady_.set(ch);
        bankName = c.filename().string();
        std::fprintf(stderr, "[gm] General MIDI synth started (FluidSynth, %s, %d presets)\n", c.string().c_str(),
                     presets);
        return true;
    }
    error = "no usable SoundFont (.sf2) — looked in \"" + path +
            "\" then the system folders; put TimGM6mb.sf2 (or any GM bank) in roms/gm/";
    return false;
}

void GmSynth::byteAt(uint8_t byte, int64_t cycle) {
    if (!synth_) return;
    // Real-time bytes, system common and system exclusive messages are consumed and not played.
    parser_.parse(byte, [&](const uint8_t* msg, int len) {
        if (len < 2 || msg[0] < 0x80 || msg[0] >= 0xF0 || events_.size() >= kMaxEvents) return;
        Event e{cycle, {msg[0], msg[1], len > 2 ? msg[2] : uint8_t(0)}, len};
        events_.push_back(e);
    });
}

void GmSynth::renderSlice(int from, int to) {
    if (to > from)
        fluid_synth_write_float(synth_, to - from, buffer_.data(), 2 * from, 2, buffer_.data(), 2 * from + 1, 2);
}

void GmSynth::render(float* out, int frames, int64_t startCycle, int64_t spanCycles) {
    if (!synth_ || frames <= 0) {
        events_.clear();
        return;
    }
    buffer_.assign(2 * size_t(frames), 0.0f);
    int done = 0;
    for (const Event& e : events_) {
        int pos = 0;
        if (spanCycles > 0) pos = int(double(e.cycle - startCycle) / double(spanCycles) * frames);
        pos = std::min(pos, frames - 1);
        if (pos > done) {
            renderSlice(done, pos);
            done = pos;
        }
        apply(e.bytes, e.length);
    }
    events_.clear();
    renderSlice(done, frames);
    for (int i = 0; i < 2 * frames; ++i) out[i] += gain * buffer_[size_t(i)];
}

void GmSynth::apply(const uint8_t* m, int length) {
    const int ch = m[0] & 15;
    switch (m[0] & 0xF0) {
    case 0x80: fluid_synth_noteoff(synth_, ch, m[1]); break;
    case 0x90:
        if (length < 3) break;
        if (m[2] == 0)
            fluid_synth_noteoff(synth_, ch, m[1]);
        else if (channelReady_.test(size_t(ch)))
            fluid_synth_noteon(synth_, ch, m[1], m[2]);
        break;
    case 0xB0:
        if (length < 3) break;
        channelReady_.set(size_t(ch));
        fluid_synth_cc(synth_, ch, m[1], m[2]);
        break;
    case 0xC0:
        channelReady_.set(size_t(ch));
        fluid_synth_program_change(synth_, ch, m[1]);
        break;
    case 0xE0:
        if (length < 3) break;
        channelReady_.set(size_t(ch));
        fluid_synth_pitch_bend(synth_, ch, m[2] * 128 + m[1]);
        break;
    default: break;   // polyphonic and channel pressure
    }
}
