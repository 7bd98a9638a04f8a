// The host MIDI service on the ALSA sequencer. The program is one sequencer client with one
// duplex port; opening an output or input connects that port to the device's port. A device's
// number is client << 8 | port, which changes when it is plugged again, so its unique id is
// made of names: "client:port", with the sound card's long name (which carries the USB path)
// for hardware.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "sound/MidiHost.h"

namespace varko::midi {
namespace {

constexpr Handle kOpen = Handle(1) << 32;   // keeps the handle of port 0:0 apart from "none"
constexpr Handle kOwnPort = Handle(1) << 33;   // a port of this client, heard by its subscribers

// ALSA calls return 0 or a negative errno, hence the sign change; a positive err would land in the
// default case.
unsigned resultOf(int err) {
    switch (-err) {
    case 0: return kOk;
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EINVAL: return kBadDevice;
    case EBUSY:
    case EPERM: return kBusy;
    case ENOMEM: return kNoMemory;
    default: return kError;
    }
}

// The sequencer is opened by the first call that needs it, through ensure(). Public methods that
// touch seq_ take mutex_ themselves, while the private helpers ensure, ensureWake and output
// expect it to be held already. waitInput gives the lock up while it sleeps in poll, so sending
// and waking go on meanwhile.
class AlsaBackend final : public Backend {
public:
    // Each member is tested because ensure() may not have run or may have stopped halfway, for
    // instance with enc_ made and dec_ still null.
    ~AlsaBackend() override {
        if (enc_) snd_midi_event_free(enc_);
        if (dec_) snd_midi_event_free(dec_);
        if (seq_) snd_seq_close(seq_);
        for (int fd : wake_)
            if (fd >= 0) ::close(fd);
    }

    const char* name() const override { return "alsa"; }

    // Asking counts as the one attempt to open the sequencer, so the answer "unavailable" stays
    // for the life of this object.
    const char* unavailable() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ensure() ? nullptr : "no ALSA sequencer (/dev/snd/seq)";
    }

    // Capabilities are seen from the other port: an output for this program is a port that can be
    // written to and subscribed for writing.
    std::vector<Device> outputs() override { return list(SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE); }
    std::vector<Device> inputs() override { return list(SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ); }

    unsigned openOutput(uint32_t index, Handle& out) override { return connect(index, out, snd_seq_connect_to); }

    void resetOutput(Handle h) override {
        // For n = 3 the packed word is 0x7BB3: status B3, controller 123, value 0. sendShort takes
        // mutex_ for every message, so it must not be held here.
        for (uint32_t n = 0; n < 16; ++n) sendShort(h, (0xB0 | n) | (123u << 8));   // All Notes Off
    }

    void closeOutput(Handle h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // This ends the subscription alone; the program's port stays for the other devices
        // connected to it.
        if (seq_) snd_seq_disconnect_to(seq_, port_, clientOf(h), portOf(h));
    }

    void sendShort(Handle h, uint32_t packed) override {
        // The status is the lowest byte: 0x403C90 becomes 90 3C 40, a Note On for key 60 at
        // velocity 64.
        const uint8_t msg[3] = {uint8_t(packed), uint8_t(packed >> 8), uint8_t(packed >> 16)};
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seq_) return;
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // Bytes left over from an unfinished message would otherwise be joined to this one.
        snd_midi_event_reset_encode(enc_);
        // The encoder leaves the type at NONE while a message is still incomplete, and such an
        // event must not go out.
        if (snd_midi_event_encode(enc_, msg, shortLength(msg[0]), &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE) return;
        output(h, ev);
    }

    bool sendLong(Handle h, const std::vector<uint8_t>& bytes, uint64_t& ticket) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seq_) return false;
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        // The event stores a pointer to the bytes and not a copy, so the vector must stay
        // unchanged until output() returns.
        snd_seq_ev_set_sysex(&ev, unsigned(bytes.size()), const_cast<uint8_t*>(bytes.data()));
        ticket = 0;
        return output(h, ev);
    }

    // The sequencer has copied a System Exclusive message by the time it was output.
    bool longDone(uint64_t) override { return true; }
    void releaseLong(Handle, uint64_t) override {}

    bool portOffered() const override { return true; }
    const char* portKind() const override { return "ALSA"; }

    unsigned openPort(const char* portName, Handle& out) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ensure()) return kNoDriver;
        // The port can be read and subscribed to but not written to: other programs pick it up as
        // a source.
        const int p = snd_seq_create_simple_port(seq_, portName, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (p < 0) return resultOf(p);
        out = kOwnPort | uint32_t(p);
        return kOk;
    }

    void closePort(Handle h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag test keeps a device handle from deleting a port of this client that happens to
        // have the same number.
        if (seq_ && (h & kOwnPort)) snd_seq_delete_simple_port(seq_, portOf(h));
    }

    unsigned openInput(uint32_t index, Handle& out) override { return connect(index, out, snd_seq_connect_from); }

    void closeInput(Handle h) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (seq_) snd_seq_disconnect_from(seq_, port_, clientOf(h), portOf(h));
    }

    void waitInput(std::vector<InEvent>& events) override {
        std::vector<pollfd> fds(1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ensure()) {
                const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
                // Slot 0 is for the wake pipe and the sequencer's descriptors follow; without a
                // sequencer the thread waits on the pipe alone.
                fds.resize(size_t(1 + std::max(n, 0)));
                if (n > 0) snd_seq_poll_descriptors(seq_, fds.data() + 1, unsigned(n), POLLIN);
            }
        }
        if (wake_[0] < 0) {   // no wake pipe: look again a little later
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return;
        }
        fds[0] = {wake_[0], POLLIN, 0};
        // There is no timeout, so the wait ends with input, a wakeInput() or an error such as an
        // interrupting signal, which returns with no events added.
        if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0) return;
        if (fds[0].revents & POLLIN) {
            char drain[64];
            // The pipe does not block, so read fails once it is empty; several wake-ups thus count
            // as one.
            while (::read(wake_[0], drain, sizeof drain) > 0) {
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!seq_) return;
        while (snd_seq_event_input_pending(seq_, 1) > 0) {
            snd_seq_event_t* ev = nullptr;
            if (snd_seq_event_input(seq_, &ev) < 0 || !ev) break;
            InEvent in;
            // Built like the handle connect() gives out, so both compare equal: client 20, port 0
            // is 0x100001400 in either place.
            in.handle = kOpen | uint32_t(ev->source.client) << 8 | ev->source.port;
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                const auto* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
                in.longData = true;
                // The data belongs to the library's input buffer and must be copied before the
                // next event is fetched.
                in.bytes.assign(p, p + ev->data.ext.len);
            } else {
                uint8_t buf[16];
                const long n = snd_midi_event_decode(dec_, buf, sizeof buf, ev);
                // Sequencer events with no MIDI bytes, such as notices about ports, end up here
                // and are passed over.
                if (n <= 0) continue;
                in.bytes.assign(buf, buf + n);
            }
            events.push_back(std::move(in));
        }
    }

    void wakeInput() override {
        std::lock_guard<std::mutex> lock(mutex_);
        // A wake-up may come before the first waitInput; the byte then stays in the pipe and ends
        // that wait at once.
        ensureWake();
        if (wake_[1] >= 0) {
            const char b = 1;
            // The result does not matter: when the pipe is too full to write, it is already
            // readable and wakes the poll.
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], &b, 1);
        }
    }

private:
    // Opening a device connects the program's port to it (to_ for an output, from_ for an input).
    unsigned connect(uint32_t index, Handle& out, int (*how)(snd_seq_t*, int, int, int)) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ensure()) return kNoDriver;
        const unsigned r = resultOf(how(seq_, port_, int(index >> 8), int(index & 0xFF)));
        // out is left untouched on failure.
        if (r == kOk) out = kOpen | index;
        return r;
    }

    static int clientOf(Handle h) { return int(h >> 8 & 0xFF); }
    static int portOf(Handle h) { return int(h & 0xFF); }

    void ensureWake() {
        if (wake_[0] >= 0) return;
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    }

    // Opens the sequencer, the program's port and the byte coders; false without a sequencer.
    // Tried once: ALSA reports a missing sequencer on the console itself at every attempt.
    bool ensure() {
        // Comes before the tests below so that waitInput can be woken even when there is no
        // sequencer.
        ensureWake();
        if (seq_) return true;
        if (tried_) return false;
        tried_ = true;
        // Non-blocking mode is what makes a full pool show up as -EAGAIN, which output() relies on
        // for its retries.
        if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) {
            seq_ = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq_, "varko");
        port_ = snd_seq_create_simple_port(seq_, "Atari ST MIDI",
                                           SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                               SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0 || snd_midi_event_new(StreamParser::kMaxSysEx, &enc_) < 0 ||
            snd_midi_event_new(StreamParser::kMaxSysEx, &dec_) < 0) {
            snd_seq_close(seq_);
            seq_ = nullptr;
            return false;
        }
        snd_midi_event_no_status(dec_, 1);   // whole messages, each with its status byte
        return true;
    }

    // Sends one event straight to the device; a full sequencer pool is waited out briefly.
    bool output(Handle h, snd_seq_event_t& ev) {
        // An event from an own port goes to whoever has subscribed to it; otherwise the event
        // names the one device, so other connected outputs do not hear it.
        if (h & kOwnPort) {
            snd_seq_ev_set_source(&ev, portOf(h));
            snd_seq_ev_set_subs(&ev);
        } else {
            snd_seq_ev_set_source(&ev, port_);
            snd_seq_ev_set_dest(&ev, clientOf(h), portOf(h));
        }
        snd_seq_ev_set_direct(&ev);
        // Up to 100 tries with 1 ms between them, so a stuck pool costs about a tenth of a second
        // before the message is given up.
        for (int tries = 0; tries < 100; ++tries) {
            const int r = snd_seq_event_output_direct(seq_, &ev);
            if (r >= 0) return true;
            if (r != -EAGAIN) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::vector<Device> list(unsigned caps) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Device> out;
        if (!ensure()) return out;
        snd_seq_client_info_t* ci;
        snd_seq_port_info_t* pi;
        snd_seq_client_info_alloca(&ci);
        snd_seq_port_info_alloca(&pi);
        // -1 makes the query start before the first client; the port query below is reset the same
        // way for each client.
        snd_seq_client_info_set_client(ci, -1);
        const int self = snd_seq_client_id(seq_);
        while (snd_seq_query_next_client(seq_, ci) >= 0) {
            const int client = snd_seq_client_info_get_client(ci);
            if (client == self || client == SND_SEQ_CLIENT_SYSTEM) continue;
            const std::string clientName = snd_seq_client_info_get_name(ci);
            std::string card;
            // Clients that are plain programs have no card and report -1, so their uid ends after
            // the port name.
            if (const int c = snd_seq_client_info_get_card(ci); c >= 0) {
                char* longName = nullptr;
                if (snd_card_get_longname(c, &longName) == 0 && longName) card = longName;
                std::free(longName);
            }
            snd_seq_port_info_set_client(pi, client);
            snd_seq_port_info_set_port(pi, -1);
            while (snd_seq_query_next_port(seq_, pi) >= 0) {
                const unsigned have = snd_seq_port_info_get_capability(pi);
                // Both requested bits must be present: a port that can be written to but not
                // subscribed to could not be connected.
                if ((have & caps) != caps || (have & SND_SEQ_PORT_CAP_NO_EXPORT)) continue;
                const char* portName = snd_seq_port_info_get_name(pi);
                if (!portName || !*portName) continue;
                Device d;
                d.name = portName;
                d.uid = clientName + ":" + d.name + (card.empty() ? "" : ", " + card);
                // The number openOutput and openInput take back: client 20, port 1 is 0x1401.
                d.index = uint32_t(client) << 8 | uint32_t(snd_seq_port_info_get_port(pi));
                out.push_back(std::move(d));
            }
        }
        return out;
    }

    std::mutex mutex_;
    snd_seq_t* seq_ = nullptr;
    int port_ = -1;
    bool tried_ = false;
    snd_midi_event_t* enc_ = nullptr;
    snd_midi_event_t* dec_ = nullptr;
    // Read end, then write end; -1 marks the pipe as not open, and ensureWake tries again at its
    // next call.
    int wake_[2] = {-1, -1};
};

}  // namespace

// Nothing is opened yet, so making the backend succeeds even on a host without a sequencer.
std::unique_ptr<Backend> makeAlsaBackend() { return std::make_unique<AlsaBackend>(); }

}  // namespace varko::midi
