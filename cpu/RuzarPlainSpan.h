// The host's plain memory: spans of bytes the 68000's and 68010's accesses read and write
// without a call to the host. Included by Ruzar.h.
#pragma once

#include "cpu/RuzarTypes.h"

namespace ruzar {

// Memory whose accesses have no effect but the word they leave on the data bus (and, for a
// writable span, the bytes they store): the core makes them without a call, and stores each
// word there in `*latch`. An access first waits until the clock is `slotPhase` modulo
// slotMask + 1 (slotMask 0: no wait). The host sets the spans and must close them (size 0)
// before such an access could mean more: a wait of another kind, a fault, a watcher or
// other bytes. Only the 68000's and 68010's plain accesses use them.
struct PlainSpan {
    u8* bytes = nullptr;
    u32 base = 0;
    u32 size = 0;
    u16* latch = nullptr;
    u32 slotMask = 0;
    i64 slotPhase = 0;
    bool writable = false;
    u32 superBelow = 0;   // addresses below it are plain only in supervisor mode
};

// The core's spans, tried in order; an access of S bytes that lies in none goes to the host.
class PlainSpans {
public:
    static constexpr int kCount = 2;

    void set(int i, const PlainSpan& span) {
        Span& s = spans_[i];
        s.p = span;
        if (!span.bytes || !span.latch) s.p.size = 0;
        s.words = s.p.size >= 2 ? s.p.size - 1 : 0;
    }
    const PlainSpan& get(int i) const { return spans_[i].p; }

    template <int S> [[gnu::always_inline]] bool read(u32 a, u32& v, const StatusRegister& sr, i64& clock) {
        Span* s = find<S>(a, sr);
        if (!s) return false;
        wait(*s, clock);
        const u8* b = s->p.bytes + (a - s->p.base);
        if constexpr (S == 1) {
            v = b[0];
            *s->p.latch = u16(v * 0x101);
        } else {
            v = u32(b[0]) << 8 | b[1];
            *s->p.latch = u16(v);
        }
        return true;
    }
    template <int S> [[gnu::always_inline]] bool write(u32 a, u32 v, const StatusRegister& sr, i64& clock) {
        Span* s = find<S>(a, sr);
        if (!s || !s->p.writable) return false;
        u8* b = s->p.bytes + (a - s->p.base);
        if constexpr (S == 1) {
            *s->p.latch = u16((v & 0xFF) * 0x101);
            wait(*s, clock);
            b[0] = u8(v);
        } else {
            *s->p.latch = u16(v);
            wait(*s, clock);
            b[0] = u8(v >> 8);
            b[1] = u8(v);
        }
        return true;
    }

private:
    struct Span {
        PlainSpan p;
        u32 words = 0;   // the offsets where a whole word starts
    };
    Span spans_[kCount];

    // A span holding the S bytes at a, or null.
    template <int S> [[gnu::always_inline]] Span* find(u32 a, const StatusRegister& sr) {
        Span* s = spans_;
        if (a - s->p.base >= (S == 1 ? s->p.size : s->words)) {
            ++s;
            if (a - s->p.base >= (S == 1 ? s->p.size : s->words)) return nullptr;
        }
        if (a < s->p.superBelow && !sr.s) [[unlikely]] return nullptr;
        return s;
    }
    static void wait(const Span& s, i64& clock) {
        if (s.p.slotMask) clock += i64((u64(s.p.slotPhase) - u64(clock)) & s.p.slotMask);
    }
};

}  // namespace ruzar
