// MIDI OUT: due times from bus cycles, the worker that releases the bytes, delivery through the
// channel masks, and the outputs opened from the settings.
#include "base/Switches.h"
#include "sound/MidiOutHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Sends bytes stamped with bus cycles to the opened host outputs at matching clock times. byteAt
// turns a cycle into a due time and queues the byte; the worker waits for that time, then parse
// builds messages and emit sends each to the destinations whose mask admits it and to the
// program's own port. byte goes straight to the parser without the queue. queueMutex_ covers the
// queue, the anchor and the stop flag, while sending takes destMutex_; the worker lets go of the
// first before it needs the second.
constexpr double kBusHz = 8021248.0;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(MidiOutHost::Clock::now().time_since_epoch()).count();
}

MidiOutHost::Clock::time_point timeOf(int64_t ns) {
    return MidiOutHost::Clock::time_point(std::chrono::duration_cast<MidiOutHost::Clock::duration>(
        std::chrono::nanoseconds(ns)));
}

}  // namespace

MidiOutHost::MidiOutHost(std::shared_ptr<varko::midi::Backend> backend) : backend_(std::move(backend)) {
    // Started in the body, when all members are constructed, since the loop uses the mutex and
    // queue at once.
    worker_ = std::thread([this] { workerLoop(); });
}

MidiOutHost::~MidiOutHost() {
    {
        // Set under the mutex, so the worker cannot check the flag, miss the notification and then
        // wait forever.
        std::lock_guard<std::mutex> lock(queueMutex_);
        stop_ = true;
    }
    queueCv_.notify_all();
    worker_.join();   // bytes still queued are dropped with the queue
    closeDestinations();
    closeVirtualPort();
}

void MidiOutHost::setLeadMs(int ms) { leadMs = std::clamp(ms, 0, kMaxLeadMs); }

void MidiOutHost::anchor(int64_t cycle, Clock::time_point t) {
    // Cycle and time change together under the lock, or byteAt could measure from a new cycle with
    // an old time.
    std::lock_guard<std::mutex> lock(queueMutex_);
    anchorCycle_ = cycle;
    anchorTime_ = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    anchored_ = true;
}

int64_t MidiOutHost::dueTime(int64_t anchorNs, int64_t anchorCycle, int64_t cycle, int leadMs) {
    // Whole microseconds of bus time, truncated toward zero.
    const auto us = int64_t(double(cycle - anchorCycle) / kBusHz * 1'000'000.0);
    return anchorNs + us * 1000 + int64_t(leadMs) * 1'000'000;
}

void MidiOutHost::byteAt(uint8_t b, int64_t cycle) {
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        int64_t due;
        // Until anchor() has been called a cycle has no clock time, so the byte is due now and the
        // lead does not apply.
        if (anchored_) {
            due = dueTime(anchorTime_, anchorCycle_, cycle, leadMs);
            if (nowNs() > due) ++lateCount;
        } else {
            due = nowNs();
        }
        // Bytes never overtake each other, so a late byte waits for those before it.
        if (!queue_.empty()) due = std::max(due, queue_.back().due);
        queue_.push_back({due, b});
    }
    queueCv_.notify_one();
}

void MidiOutHost::byte(uint8_t b) { parse(b); }

void MidiOutHost::workerLoop() {
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        if (stop_) return;
        if (queue_.empty()) {
            queueCv_.wait(lock);
            continue;
        }
        // The wait may end early, through a newly queued byte or for no reason, so the loop below
        // checks the due time again.
        queueCv_.wait_until(lock, timeOf(queue_.front().due));
        if (stop_) return;
        while (!queue_.empty() && queue_.front().due <= nowNs()) {
            const uint8_t b = queue_.front().value;
            queue_.pop_front();
            // Released while sending, so byteAt can go on queueing even if the backend is slow.
            // The stop flag may change meanwhile and is read again after relocking.
            lock.unlock();
            parse(b);
            lock.lock();
            if (stop_) return;
        }
    }
}

void MidiOutHost::parse(uint8_t b) {
    // Looked up at the first byte: shows when each byte really leaves, after scheduling.
    static const bool trace = switches().text(Sw::MidioutTrace) != nullptr;
    static const int64_t traceStart = nowNs();
    if (trace) std::fprintf(stderr, "[midi-out] %.1f %02X\n", double(nowNs() - traceStart) / 1e6, unsigned(b));
    // Other methods only raise the flag; the reset itself happens here, ahead of the next byte,
    // and not in the middle of a parse.
    if (resetParser_.exchange(false)) parser_.reset();
    parser_.parse(b, [this](const uint8_t* msg, int len) { emit(msg, len); });
}

void MidiOutHost::emit(const uint8_t* msg, int len) {
    if (len <= 0) return;
    std::lock_guard<std::mutex> lock(destMutex_);
    // Finished System Exclusive messages are released on any traffic, not just when the next one
    // is sent.
    if (!inFlight_.empty()) reapSysEx_(false);
    // Bit n of a mask stands for status nibble n: mask $0001 lets $90 through and stops $91.
    // Messages from $F0 up ignore the masks.
    const bool channel = msg[0] >= 0x80 && msg[0] <= 0xEF;
    for (const OpenDest& d : dests_)
        if (!channel || (d.mask >> (msg[0] & 0x0F) & 1)) sendTo(d, msg, len);
    if (port_.handle) sendTo(port_, msg, len);
}

void MidiOutHost::sendTo(const OpenDest& d, const uint8_t* msg, int len) {
    if (d.handle == 0) return;
    // The first byte is tested as well as the length, because $F0 $F7 is a complete System
    // Exclusive message of two bytes.
    if (msg[0] == 0xF0 || len > 3) {
        sendSysEx_(d.handle, msg, len);
        return;
    }
    uint32_t packed = 0;
    // $90 $3C $64 becomes $643C90.
    for (int i = 0; i < len; ++i) packed |= uint32_t(msg[i]) << (8 * i);
    backend_->sendShort(d.handle, packed);
}

void MidiOutHost::sendSysEx_(varko::midi::Handle h, const uint8_t* msg, int len) {
    // Finished messages make room before the limit is tested.
    reapSysEx_(false);
    if (inFlight_.size() >= kMaxInFlight) {
        // Counted, and told once, so that a flood of SysEx from the ST does not flood the console.
        if (sysExDropped++ == 0)
            std::fprintf(stderr, "[midi-out] %zu System Exclusive messages in flight: further ones are dropped\n",
                         kMaxInFlight);
        return;
    }
    LongMsg m{h, 0};
    // A refused message is not recorded, so it is never polled or released.
    if (backend_->sendLong(h, std::vector<uint8_t>(msg, msg + len), m.ticket)) inFlight_.push_back(m);
}

// With all set, messages are released without asking whether the service is done, as closing
// needs; otherwise unfinished ones stay in the list.
void MidiOutHost::reapSysEx_(bool all) {
    std::erase_if(inFlight_, [&](const LongMsg& m) {
        if (!all && !backend_->longDone(m.ticket)) return false;
        backend_->releaseLong(m.handle, m.ticket);
        return true;
    });
}

std::vector<varko::midi::Endpoint> MidiOutHost::destinations() { return varko::midi::endpointsOf(backend_->outputs()); }

size_t MidiOutHost::setDestinations(const std::vector<Dest>& wanted) {
    // Must come before the lock below: closeDestinations takes destMutex_ itself, and the mutex is
    // not recursive.
    closeDestinations();
    if (wanted.empty()) return 0;
    std::vector<varko::midi::Wanted> w;
    for (const Dest& d : wanted) w.push_back({d.name, d.uid});
    if (varko::midi::reportUnavailable("midi-out", *backend_, w)) return 0;
    const std::vector<varko::midi::Endpoint> present = destinations();

    // Held through all the opening, since the callback appends to dests_; a message the worker
    // emits meanwhile waits and then sees the full list.
    std::lock_guard<std::mutex> lock(destMutex_);
    varko::midi::openMatched(
        "midi-out", w, present, backend_->outputs(),
        [&](uint32_t index, varko::midi::Handle& h) { return backend_->openOutput(index, h); },
        [&](size_t i, const varko::midi::Endpoint& ep, uint32_t index, varko::midi::Handle h) {
            dests_.push_back({ep.name, wanted[i].mask, h, ep.uid});
            std::fprintf(stderr, "[midi-out] MIDI OUT -> \"%s\" (%s %u:%u%s%s) channels $%04X\n", ep.name.c_str(),
                         backend_->name(), index >> 8, index & 0xFF, ep.uid.empty() ? "" : ", uid ", ep.uid.c_str(),
                         unsigned(wanted[i].mask));
        });
    return dests_.size();
}

std::vector<MidiOutHost::Dest> MidiOutHost::openDestinations() const {
    std::vector<Dest> out;
    for (const OpenDest& d : dests_) out.push_back({d.name, d.mask, d.uid});
    return out;
}

// All Sound Off, Reset All Controllers and All Notes Off on every channel, through the masks;
// the program's own port hears them only when asked.
void MidiOutHost::sendResetControllers(bool toPort) {
    // The lock is taken for each of the 48 messages and not around them all, so the worker can
    // send in between.
    for (uint8_t n = 0; n < 16; ++n)
        for (uint8_t controller : {120, 121, 123}) {
            const uint8_t msg[3] = {uint8_t(0xB0 + n), controller, 0};
            std::lock_guard<std::mutex> lock(destMutex_);
            for (const OpenDest& d : dests_)
                if (d.mask >> n & 1) sendTo(d, msg, 3);
            if (toPort && port_.handle) sendTo(port_, msg, 3);
        }
}

bool MidiOutHost::openVirtualPort() {
    if (port_.handle) return true;
    if (!backend_->portOffered()) {
        std::fprintf(stderr, "[midi-out] %s has no port of the program's own\n", backend_->name());
        return false;
    }
    varko::midi::Handle h = 0;
    const unsigned r = backend_->openPort(kPortName, h);
    if (r != varko::midi::kOk || h == 0) {
        // Without its service the port is all that is lost: the synthesizers and the machine go on.
        const char* missing = r == varko::midi::kNoDriver ? backend_->unavailable() : nullptr;
        // Kept only when the service itself is missing; any other failure leaves it empty and is
        // reported by its error text.
        portServiceMissing_ = missing ? missing : "";
        std::fprintf(stderr, "[midi-out] cannot create the port \"%s\": %s\n", kPortName,
                     missing ? (portServiceMissing_ + kRunsOnWithout).c_str() : varko::midi::errorText(r));
        return false;
    }
    portServiceMissing_.clear();
    std::lock_guard<std::mutex> lock(destMutex_);
    // The port stands apart from dests_, so changing the destinations leaves it open.
    port_ = {kPortName, 0xFFFF, h, ""};
    std::fprintf(stderr, "[midi-out] MIDI OUT -> %s port \"%s\" for other programs\n", backend_->portKind(), kPortName);
    return true;
}

void MidiOutHost::closeVirtualPort() {
    std::lock_guard<std::mutex> lock(destMutex_);
    if (port_.handle) backend_->closePort(port_.handle);
    // The handle is back to 0, so emit skips the port and a second call closes nothing.
    port_ = {};
}

void MidiOutHost::closeDestinations() {
    if (!dests_.empty()) {
        // Sent while the outputs are still open, and before the lock below because it locks
        // destMutex_ itself. The program's own port is left out, as it stays open.
        sendResetControllers(false);
        // A message half received for the old outputs must not be completed on the new ones.
        resetParser_ = true;
    }
    std::lock_guard<std::mutex> lock(destMutex_);
    for (const OpenDest& d : dests_) backend_->resetOutput(d.handle);
    // Messages are released with their handles still open, hence between the reset and the close.
    // This covers those sent to the program's own port too.
    reapSysEx_(true);
    for (const OpenDest& d : dests_) backend_->closeOutput(d.handle);
    dests_.clear();
}

// Unlike closeDestinations, this keeps the outputs open and includes the program's own port.
void MidiOutHost::panic() {
    sendResetControllers(true);
    resetParser_ = true;
}
