/*
 * Moves snapshot bytes between fields and a byte buffer, in the direction `loading` selects, and
 * computes the checksums. Writing appends to `out`; loading advances `cur` towards `end`. A failed
 * load step clears `ok`, which nothing here sets again, so the caller must test it after the walk.
 */
#include "base/StateArchive.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

void StateArchive::raw(void* p, uint64_t n) {
    if (n == 0) return;
    if (!loading) {
        // Grown and copied rather than inserted: a range insert is a memmove, which the address
        // sanitizer runs a byte at a time, and a snapshot is a megabyte or more.
        const size_t at = out->size();
        if (bulk && n >= bulkMin) bulk->emplace_back(at, size_t(n));
        out->resize(at + n);
        std::memcpy(out->data() + at, p, n);
        return;
    }
    // Weighed as bytes left, since `cur + n` could overflow for a huge n; on failure `cur` stays
    // where it was.
    if (static_cast<uint64_t>(end - cur) < n) {
        ok = false;
        return;
    }
    std::memcpy(p, cur, n);
    cur += n;
}

void StateArchive::vec(std::vector<uint8_t>& v) {
    if (!loading) {
        uint32_t count = static_cast<uint32_t>(v.size());
        raw(&count, sizeof count);
        raw(v.data(), v.size());
        return;
    }
    if (end - cur < 4) {
        ok = false;
        return;
    }
    uint32_t count = 0;
    std::memcpy(&count, cur, 4);
    cur += 4;
    // With 10 bytes left and a count of 11, the load fails and v keeps its old contents.
    if (!ok || static_cast<uint64_t>(end - cur) < count) {
        ok = false;
        return;
    }
    v.resize(count);
    if (count) std::memcpy(v.data(), cur, count);
    cur += count;
}

void StateArchive::check(bool cond, const char* label) {
    if (!loading || cond) return;
    if (ok) std::fprintf(stderr, "[save-state] invariant rejected: %s\n", label ? label : "(unlabelled)");
    ok = false;
}

uint32_t stateCrc32(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    return uint32_t(crc32_z(0, data, size));
}

uint32_t cartFingerprint(const std::vector<uint8_t>& image) {
    if (image.empty()) return 0;
    std::vector<uint8_t> copy = image;
    // A 38-byte image has only bytes 36 and 37 cleared.
    for (size_t i = 36; i < 40 && i < copy.size(); ++i) copy[i] = 0;
    return stateCrc32(copy.data(), copy.size());
}
