#include "sound/Mt32Synth.h"

// The library rewrites its top-level <mt32emu.h> at every configure; the header it forwards to is
// rewritten only when it changes, so a configure with nothing changed rebuilds nothing here.
#include <mt32emu/mt32emu.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "config/HostFile.h"

namespace fs = std::filesystem;

namespace {

// The library's notes go to the console through one handler for the whole process, so that a
// repeat is folded and the foreign-manufacturer note stays muted across synthesizers.
class VarkoReport : public MT32Emu::ReportHandler {
public:
    void printDebug(const char* fmt, va_list list) override {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, list);
        log_.debug(text, stderr);
    }
    void showLCDMessage(const char* message) override { log_.lcd(message, stderr); }

private:
    Mt32Report log_;
};

VarkoReport& report() {
    static VarkoReport r;
    return r;
}

// An image the scan made goes with the file it was read from.
void freeRom(const MT32Emu::ROMImage*& image) {
    if (!image) return;
    MT32Emu::File* file = image->getFile();
    MT32Emu::ROMImage::freeROMImage(image);
    delete file;
    image = nullptr;
}

std::string utf8Of(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// The images the library recognises among the regular files directly in the folder; `ec` tells
// why the folder could not be listed.
std::vector<const MT32Emu::ROMImage*> scanRoms(const std::string& folder, std::error_code& ec) {
    std::vector<const MT32Emu::ROMImage*> found;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!varko::hostfile::isRegularEntry(*it)) continue;
        auto* file = new MT32Emu::FileStream;
        if (!file->open(utf8Of(it->path()).c_str())) {
            delete file;
            continue;
        }
        const MT32Emu::ROMImage* image = MT32Emu::ROMImage::makeROMImage(file);
        if (!image) {
            delete file;
            continue;
        }
        if (!image->getROMInfo()) {
            freeRom(image);
            continue;
        }
        found.push_back(image);
    }
    return found;
}

}  // namespace

void Mt32Report::debug(const char* message, std::FILE* to) {
    if (std::strncmp(message, last_, sizeof last_ - 1) == 0) {
        ++repeats_;
        return;
    }
    if (repeats_ != 0) {
        std::fprintf(to, "[mt32] (message précédent répété %u fois)\n", repeats_);
        repeats_ = 0;
    }
    std::snprintf(last_, sizeof last_, "%s", message);
    if (std::strstr(message, "not intended for this device manufacturer")) {
        if (!muted_)
            std::fprintf(to, "[mt32] %s (SysEx destiné à un autre fabricant — ignoré ; répétitions tues)\n", message);
        muted_ = true;
        return;
    }
    std::fprintf(to, "[mt32] %s\n", message);
}

Mt32Synth::Queue::Queue() {
    parser_.sysexLimit = kMaxSysEx;
    parser_.sysex.reserve(256);
    events_.reserve(kMaxEvents);
    sysex_.reserve(16 * kMaxSysEx);
}

void Mt32Synth::Queue::byteAt(uint8_t byte, int64_t cycle) {
    parser_.parse(byte, [&](const uint8_t* m, int length) {
        // Real-time bytes, the single bytes $F4-$F7 and system common messages do not play.
        if (length < 2 || (m[0] > 0xF0 && m[0] <= 0xF7)) return;
        if (events_.size() >= kMaxEvents) return;
        if (m[0] == 0xF0) {
            events_.push_back({cycle, 0, uint32_t(sysex_.size()), uint32_t(length)});
            sysex_.insert(sysex_.end(), m, m + length);
        } else {
            const uint32_t second = length == 3 ? uint32_t(m[2]) << 16 : 0;
            events_.push_back({cycle, uint32_t(m[0]) | uint32_t(m[1]) << 8 | second, 0, 0});
        }
    });
}

double Mt32Synth::Queue::samplePosition(int64_t cycle, int64_t startCycle, int64_t spanCycles, int frames) {
    if (spanCycles <= 0) return 0.0;
    const double at = double(cycle - startCycle) / double(spanCycles) * double(frames);
    return std::max(std::min(at, double(frames - 1)), 0.0);
}

std::optional<Mt32Synth::Pick> Mt32Synth::choosePair(const std::vector<RomInfo>& found, const std::string& model) {
    // Among several dumps of one model the greatest name wins: "ctrl_mt32_bluer" before
    // "ctrl_mt32_2_07" before "ctrl_mt32_1_07".
    std::vector<size_t> order(found.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return found[a].shortName > found[b].shortName; });
    const std::vector<std::string> keys = model == "mt32"    ? std::vector<std::string>{"mt32"}
                                          : model == "cm32l" ? std::vector<std::string>{"cm32l"}
                                                             : std::vector<std::string>{"cm32l", "mt32"};
    for (const std::string& key : keys) {
        // The underscore after the key keeps "ctrl_cm32ln_1_00" out of the "cm32l" search.
        const std::string ctrlPrefix = "ctrl_" + key + "_";
        const std::string pcmName = "pcm_" + key;
        std::optional<size_t> ctrl, pcm;
        for (size_t i : order) {
            const RomInfo& r = found[i];
            if (!r.fullImage) continue;   // halves and interleaved parts of split ROMs
            if (!ctrl && r.control && r.shortName.rfind(ctrlPrefix, 0) == 0) ctrl = i;
            if (!pcm && !r.control && r.shortName == pcmName) pcm = i;
        }
        if (ctrl && pcm) return Pick{*ctrl, *pcm, key == "cm32l" ? "CM-32L" : "MT-32"};
    }
    return std::nullopt;
}

Mt32Synth::Mt32Synth() { buffer_.reserve(2 * 4096); }

Mt32Synth::~Mt32Synth() { close(); }

void Mt32Synth::close() {
    delete converter_;
    converter_ = nullptr;
    if (synth_) {
        synth_->close();
        delete synth_;
        synth_ = nullptr;
    }
    freeRom(controlRom_);
    freeRom(pcmRom_);
    queue_.clear();
    modelName.clear();
}

bool Mt32Synth::open(const std::string& romFolder, unsigned rate, const std::string& model) {
    close();
    rate_ = rate;
    std::error_code ec;
    const auto unreadable = [&] { return "cannot read the ROM folder " + romFolder + " (" + ec.message() + ")"; };
    if (!fs::is_directory(romFolder, ec)) {
        // A folder behind one that may not be searched is there for all the user knows.
        const bool absent = !ec || ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        error = absent ? "no ROM folder: " + romFolder : unreadable();
        return false;
    }
    std::vector<const MT32Emu::ROMImage*> images = scanRoms(romFolder, ec);
    if (ec) {
        for (const MT32Emu::ROMImage*& image : images) freeRom(image);
        error = unreadable();
        return false;
    }
    std::vector<RomInfo> infos;
    for (const MT32Emu::ROMImage* image : images) {
        const MT32Emu::ROMInfo* info = image->getROMInfo();
        infos.push_back({info->shortName ? info->shortName : "", info->type == MT32Emu::ROMInfo::Control,
                         info->pairType == MT32Emu::ROMInfo::Full});
    }
    const std::optional<Pick> pick = choosePair(infos, model);
    for (size_t i = 0; i < images.size(); ++i)
        if (!pick || (i != pick->control && i != pick->pcm)) freeRom(images[i]);
    if (!pick) {
        const char* missing = model == "mt32"    ? "no complete MT-32 ROM pair (MT32_CONTROL + MT32_PCM) in "
                              : model == "cm32l" ? "no complete CM-32L ROM pair (CM32L_CONTROL + CM32L_PCM) in "
                                                 : "no complete MT-32/CM-32L ROM pair in ";
        error = missing + romFolder;
        return false;
    }
    controlRom_ = images[pick->control];
    pcmRom_ = images[pick->pcm];
    synth_ = new MT32Emu::Synth(&report());
    if (!synth_->open(*controlRom_, *pcmRom_, 32, MT32Emu::AnalogOutputMode_COARSE)) {
        delete synth_;
        synth_ = nullptr;
        freeRom(controlRom_);
        freeRom(pcmRom_);
        error = "libmt32emu refused the ROMs";
        return false;
    }
    modelName = pick->model;
    synth_->setOutputGain(1.0f);
    converter_ = new MT32Emu::SampleRateConverter(*synth_, double(rate), MT32Emu::SamplerateConversionQuality_GOOD);
    std::fprintf(stderr, "[mt32] %s emulation started (libmt32emu, control ROM %s, PCM ROM %s)\n", modelName.c_str(),
                 infos[pick->control].shortName.c_str(), infos[pick->pcm].shortName.c_str());
    return true;
}

void Mt32Synth::render(float* out, int frames, int64_t startCycle, int64_t spanCycles) {
    if (!synth_ || frames <= 0) {
        queue_.clear();
        return;
    }
    // The library's own clock runs at its internal rate; a message is due at the synthesizer
    // sample that the output frame of its bus cycle stands for.
    const MT32Emu::Bit32u base = synth_->getInternalRenderedSampleCount();
    for (const Event& e : queue_.events()) {
        const double at = Queue::samplePosition(e.cycle, startCycle, spanCycles, frames);
        const auto stamp = base + MT32Emu::Bit32u(converter_->convertOutputToSynthTimestamp(at));
        if (e.sysexLength) synth_->playSysex(queue_.sysexOf(e), e.sysexLength, stamp);
        else synth_->playMsg(e.message, stamp);
    }
    queue_.clear();
    if (buffer_.size() < 2 * size_t(frames)) buffer_.resize(2 * size_t(frames), 0.0f);
    converter_->getOutputSamples(buffer_.data(), unsigned(frames));
    for (size_t i = 0; i < 2 * size_t(frames); ++i) out[i] += gain * buffer_[i];
}
