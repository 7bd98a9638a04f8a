// The MIDI byte-stream parser and the merge of host inputs into the ST's MIDI IN: any bytes from
// up to four inputs, each channelized or not, then the merged queue drained as the ACIA would.
// Every byte the queue hands out must have been counted, and the queue never outgrows its size.
#include <cstdio>
#include <cstdlib>

#include "sound/MidiInHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // No backend: the inputs are the placeholders that need no port (never closed, so never torn down).
    static MidiInHost* host = new MidiInHost(nullptr);
    const uint64_t before = host->delivered;
    for (size_t at = 0; at < size; at += 16) {
        const size_t n = std::min<size_t>(16, size - at);
        const uint8_t head = data[at];
        host->pushForTest(head & 3, data + at + 1, n - 1, (head >> 2) % 17);
    }
    uint64_t popped = 0;
    uint8_t b = 0;
    while (host->tryPop(b)) ++popped;
    if (popped > MidiInHost::kFifoSize || host->delivered - before != popped) {
        std::fprintf(stderr, "fuzz: %llu bytes left the queue\n", static_cast<unsigned long long>(popped));
        std::abort();
    }
    return 0;
}
