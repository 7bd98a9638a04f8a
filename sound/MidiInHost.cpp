// MIDI IN: the inputs opened from the settings, the reader thread and the merged queue.
#include "sound/MidiInHost.h"

#include <algorithm>
#include <cstdio>

// Opens the wanted inputs and carries their bytes from a reader thread to the consumer through one
// queue. readerLoop waits in the backend, take finds the device by its handle, feed runs that
// device's parser, and emitMessage appends whole messages, which tryPop hands out byte by byte.
// The reader handles events under devMutex_ and takes fifoMutex_ inside it, so code that needs
// both must keep that order. setDevices closes everything before it opens anew and starts the
// thread last.
MidiInHost::MidiInHost(std::shared_ptr<varko::midi::Backend> backend) : backend_(std::move(backend)) {}

MidiInHost::~MidiInHost() { close(); }

std::vector<varko::midi::Endpoint> MidiInHost::sources() { return varko::midi::endpointsOf(backend_->inputs()); }

size_t MidiInHost::setDevices(const std::vector<Want>& wanted) {
    close();
    if (wanted.empty()) return 0;
    std::vector<varko::midi::Wanted> w;
    for (const Want& d : wanted) w.push_back({d.name, d.uid});
    if (varko::midi::reportUnavailable("midi-in", *backend_, w)) return 0;
    const std::vector<varko::midi::Endpoint> present = sources();
    varko::midi::openMatched(
        "midi-in", w, present, backend_->inputs(),
        [&](uint32_t index, varko::midi::Handle& h) { return backend_->openInput(index, h); },
        [&](size_t i, const varko::midi::Endpoint& ep, uint32_t index, varko::midi::Handle h) {
            auto d = std::make_unique<Device>();
            d->name = ep.name, d->uid = ep.uid, d->channel = wanted[i].channel, d->owner = this, d->handle = h;
            {
                std::lock_guard<std::mutex> lock(devMutex_);
                devices.push_back(std::move(d));
            }
            std::fprintf(stderr, "[midi-in] \"%s\" -> MIDI IN (%s %u:%u%s%s)%s\n", ep.name.c_str(),
                         backend_->name(), index >> 8, index & 0xFF, ep.uid.empty() ? "" : ", uid ", ep.uid.c_str(),
                         wanted[i].channel != 0 ? " channelized" : "");
        });
    if (!devices.empty()) {
        // close() above left this true, and a reader started with it set would return at once.
        closing_ = false;
        reader_ = std::thread([this] { readerLoop(); });
    }
    return devices.size();
}

void MidiInHost::readerLoop() {
    std::vector<varko::midi::InEvent> events;
    while (!closing_) {
        events.clear();
        backend_->waitInput(events);
        // waitInput also returns when closeBackend wakes it; events gathered by then are
        // discarded.
        if (closing_) return;
        std::lock_guard<std::mutex> lock(devMutex_);
        for (const varko::midi::InEvent& e : events) take(e);
    }
}

void MidiInHost::take(const varko::midi::InEvent& e) {
    // Events can still name an input closed since they were gathered; its handle is 0 by now, so
    // they find no device.
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&](const auto& d) { return d->handle != 0 && d->handle == e.handle; });
    if (it == devices.end() || e.bytes.empty()) return;   // a closed input
    if (e.longData) {
        feed(**it, e.bytes.data(), e.bytes.size());
        return;
    }
    const uint8_t status = e.bytes[0];
    if (!(status & 0x80)) return;
    // Cut to the length the status calls for: a $C0 event of three bytes yields two, as the third
    // would otherwise be parsed as data under running status.
    feed(**it, e.bytes.data(), std::min(e.bytes.size(), size_t(varko::midi::shortLength(status))));
}

void MidiInHost::feed(Device& d, const uint8_t* bytes, size_t n) {
    // Each device has its own parser, so messages arriving in pieces from two inputs do not mix.
    for (size_t i = 0; i < n; ++i)
        d.parser.parse(bytes[i], [&](const uint8_t* msg, int len) { emitMessage(d, msg, len); });
}

void MidiInHost::emitMessage(Device& d, const uint8_t* msg, int len) {
    if (len <= 0) return;
    uint8_t s = msg[0];
    const bool channelMsg = s >= 0x80 && s <= 0xEF;
    // The low four bits hold the channel less one: with channel 3, $95 becomes $92.
    if (channelMsg && d.channel >= 1 && d.channel <= 16) s = uint8_t((s & 0xF0) | (d.channel - 1));
    std::lock_guard<std::mutex> lock(fifoMutex_);
    // After $90 $3C $64, a second note on $90 adds only its two data bytes.
    const bool omitStatus = channelMsg && s == lastStatus_ && len != 1;
    const size_t count = omitStatus ? size_t(len - 1) : size_t(len);
    // A message goes in whole or not at all. With 1,022 bytes queued, a note under running status
    // still fits, but one that needs its status byte is dropped. lastStatus_ stays as it was,
    // since the consumer never sees the lost status.
    if (fifo_.size() + count > kFifoSize) {
        dropped += uint64_t(len);
        return;
    }
    if (!omitStatus) fifo_.push_back(s);
    // The first byte is left out here because s, perhaps moved to another channel, has taken its
    // place.
    fifo_.insert(fifo_.end(), msg + 1, msg + len);
    if (s <= 0xEF)
        lastStatus_ = s;
    else if (s <= 0xF7)
        lastStatus_ = 0;   // System Exclusive and system common end running status; realtime does not
    fifoSize_ = fifo_.size();
}

bool MidiInHost::tryPop(uint8_t& out) {
    if (fifoSize_ == 0) return false;   // the ACIA polls whether or not an input plays: no lock for that
    std::lock_guard<std::mutex> lock(fifoMutex_);
    if (fifo_.empty()) return false;
    out = fifo_.front();
    fifo_.pop_front();
    fifoSize_ = fifo_.size();
    ++delivered;
    return true;
}

void MidiInHost::closeBackend() {
    {
        // Holding the mutex means the reader is not in the middle of an event while handles are
        // closed and zeroed.
        std::lock_guard<std::mutex> lock(devMutex_);
        closing_ = true;
        for (auto& d : devices) {
            if (d->handle != 0) backend_->closeInput(d->handle);
            d->handle = 0;
        }
    }
    // The mutex is free again, so a reader waiting for it can finish its message and see closing.
    backend_->wakeInput();
    // No thread exists when no input was opened, and join would throw then.
    if (reader_.joinable()) reader_.join();
}

// The reader must be joined before the devices go, because feed works on references into them.
void MidiInHost::close() {
    closeBackend();
    {
        std::lock_guard<std::mutex> lock(devMutex_);
        devices.clear();
    }
    std::lock_guard<std::mutex> lock(fifoMutex_);
    fifo_.clear();
    fifoSize_ = 0;
    // The next message must carry its status byte, as the queue it would have relied on is gone.
    lastStatus_ = 0;
}

std::vector<std::string> MidiInHost::openNames() const {
    std::vector<std::string> out;
    for (const auto& d : devices) out.push_back(d->name);
    return out;
}

std::vector<varko::midi::Endpoint> MidiInHost::openEndpoints() const {
    std::vector<varko::midi::Endpoint> out;
    for (const auto& d : devices) out.push_back({d->name, d->uid});
    return out;
}

MidiInHost::Device& MidiInHost::deviceForTest(int index, int channel) {
    // Index 2 on an empty list creates positions 0, 1 and 2. Their handles stay 0, so take never
    // picks them.
    while (devices.size() <= size_t(index)) {
        auto d = std::make_unique<Device>();
        d->name = "test:" + std::to_string(devices.size());
        d->owner = this;
        devices.push_back(std::move(d));
    }
    devices[size_t(index)]->channel = channel;
    return *devices[size_t(index)];
}

void MidiInHost::pushForTest(int index, const uint8_t* bytes, size_t n, int channel) {
    feed(deviceForTest(index, channel), bytes, n);
}
