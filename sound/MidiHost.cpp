// Host MIDI devices matched to the settings, error texts and the stream parser's reset.
#include "sound/MidiHost.h"

#include <cstdio>

namespace varko::midi {

// Pairs the devices named in the settings with those the host lists, opens them, and puts result
// codes into words, for the input and the output host alike. openMatched drives the work:
// matchWanted picks a position in the first listing, findDevice looks up the same name and id in
// the later one, and the number found there goes to the open callback. A device that opens is
// passed on through a second callback, so no handle is kept here. A present device once claimed is
// out of reach for later entries, so two entries of one name need two devices.
std::vector<int> matchWanted(const std::vector<Wanted>& wanted, const std::vector<Endpoint>& present) {
    std::vector<int> result(wanted.size(), -1);
    std::vector<bool> taken(present.size(), false);
    auto claim = [&](size_t i, auto&& same) {
        for (size_t j = 0; j < present.size(); ++j) {
            if (taken[j] || !same(present[j])) continue;
            result[i] = int(j);
            taken[j] = true;
            return;
        }
    };
    // Unique ids first, so that of two identical devices each entry finds its own.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (!wanted[i].uid.empty()) claim(i, [&](const Endpoint& p) { return p.uid == wanted[i].uid; });
    // Names come in a pass of their own: with ids x and y wanted and y and z present under one
    // name, the entry for y already holds position 0, and the entry for x now gets position 1
    // instead of stealing it.
    for (size_t i = 0; i < wanted.size(); ++i)
        if (result[i] < 0) claim(i, [&](const Endpoint& p) { return p.name == wanted[i].name; });
    return result;
}

int findDevice(const std::vector<Device>& devices, const Endpoint& endpoint, int hint) {
    auto is = [&](const Device& d) { return d.name == endpoint.name && d.uid == endpoint.uid; };
    // The hint also tells apart devices equal in name and id: with two such at 0 and 1, hint 1
    // returns 1, while the search below would return 0 for both.
    if (hint >= 0 && size_t(hint) < devices.size() && is(devices[size_t(hint)])) return hint;
    for (size_t k = 0; k < devices.size(); ++k)
        if (is(devices[k])) return int(k);
    return -1;
}

void openMatched(const char* tag, const std::vector<Wanted>& wanted, const std::vector<Endpoint>& present,
                 const std::vector<Device>& listed, const std::function<unsigned(uint32_t, Handle&)>& open,
                 const std::function<void(size_t, const Endpoint&, uint32_t, Handle)>& opened) {
    const std::vector<int> match = matchWanted(wanted, present);
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (match[i] < 0) continue;
        const Endpoint& ep = present[size_t(match[i])];
        // Gone or renumbered since the first listing: skipped without a word.
        const int k = findDevice(listed, ep, match[i]);
        if (k < 0) continue;
        const uint32_t index = listed[size_t(k)].index;
        Handle handle = 0;
        const unsigned r = open(index, handle);
        if (r != kOk || handle == 0) {
            std::fprintf(stderr, "[%s] cannot open \"%s\": %s\n", tag, ep.name.c_str(), errorText(r));
            continue;
        }
        opened(i, ep, index, handle);
        // Two known ids can differ only after a match by name; if either is empty there is nothing
        // to compare.
        if (!wanted[i].uid.empty() && !ep.uid.empty() && wanted[i].uid != ep.uid)
            std::fprintf(stderr,
                         "[%s] note: \"%s\" opened by NAME — its unique id differs (configured %s, found %s): "
                         "other USB port, or same-model replacement?\n",
                         tag, ep.name.c_str(), wanted[i].uid.c_str(), ep.uid.c_str());
    }
}

bool reportUnavailable(const char* tag, Backend& backend, const std::vector<Wanted>& wanted) {
    const char* why = backend.unavailable();
    if (!why) return false;
    for (const Wanted& w : wanted) std::fprintf(stderr, "[%s] cannot open \"%s\": %s\n", tag, w.name.c_str(), why);
    return true;
}

const char* errorText(unsigned code) {
    switch (code) {
    case kOk: return "ok";
    case kBadDevice: return "no such device (unplugged?)";
    case kBusy: return "device busy - another application holds it";
    case kInvalidHandle: return "invalid handle";
    case kNoDriver: return "no MIDI service (the ALSA sequencer, /dev/snd/seq, cannot be opened)";
    case kNoMemory: return "out of memory";
    default: return "ALSA sequencer error";
    }
}

std::vector<Endpoint> endpointsOf(const std::vector<Device>& devices) {
    std::vector<Endpoint> out;
    out.reserve(devices.size());
    for (const Device& d : devices) out.push_back({d.name, d.uid});
    return out;
}

int shortLength(uint8_t status) {
    // StreamParser takes one off this for its count of data bytes, so $90 waits for two and $C0
    // for one.
    if (status >= 0x80 && status <= 0xBF) return 3;
    if (status >= 0xC0 && status <= 0xDF) return 2;
    if (status >= 0xE0 && status <= 0xEF) return 3;
    if (status == 0xF2) return 3;
    if (status == 0xF1 || status == 0xF3) return 2;
    return 1;
}

void StreamParser::reset() {
    // The data bytes may stay, since have at 0 lets new ones overwrite them, and sysexLimit keeps
    // its setting. Data bytes are then ignored until a status byte comes.
    status = 0;
    need = have = 0;
    inSysEx = false;
    sysex.clear();
}

}  // namespace varko::midi
