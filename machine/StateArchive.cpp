/*
 * Moves program state into and out of a flat byte buffer, and computes the CRC-32 used to
 * fingerprint images. The loading flag picks the direction: a save appends to out, while a load
 * copies from cur and advances it towards end. Failures latch in ok, which nothing here sets back
 * to true, so a caller can test it once after the whole walk.
 */
#include "machine/StateArchive.h"

#include <cstdio>
#include <cstring>

void StateArchive::raw(void* p, uint64_t n) {
    // An empty vector may pass a null pointer here, so zero bytes must return before p is used.
    if (n == 0) return;
    if (!loading) {
        const auto* b = static_cast<const uint8_t*>(p);
        out->insert(out->end(), b, b + n);
        return;
    }
    // Compares with the bytes left instead of forming cur + n, which a huge n could push beyond
    // the buffer.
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
    // The count is checked before assign, so a corrupt one can't cause a huge allocation; v keeps
    // its contents.
    if (!ok || static_cast<uint64_t>(end - cur) < count) {
        ok = false;
        return;
    }
    v.assign(cur, cur + count);
    cur += count;
}

void StateArchive::check(bool cond, const char* label) {
    if (!loading || cond) return;
    // Only the first failure prints, as ok is false afterwards.
    if (ok) std::fprintf(stderr, "[save-state] invariant rejected: %s\n", label ? label : "(unlabelled)");
    ok = false;
}

namespace {
// Eight tables for eight bytes a step: table k gives a byte's CRC followed by k zero bytes.
struct CrcTables {
    uint32_t t[8][256];
};
const CrcTables& crcTables() {
    static const CrcTables tables = [] {
        CrcTables tables{};
        auto& t = tables.t;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return tables;
    }();
    return tables;
}

uint32_t littleU32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

uint32_t stateCrc32(const uint8_t* data, size_t size) {
    const auto& t = crcTables().t;
    uint32_t c = 0xFFFFFFFFu;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        // The running CRC folds into the first four bytes. The first byte uses t[7] because seven
        // more follow it in the step.
        const uint32_t lo = c ^ littleU32(data + i);
        const uint32_t hi = littleU32(data + i + 4);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; i < size; ++i) c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t cartFingerprint(const std::vector<uint8_t>& image) {
    if (image.empty()) return 0;
    std::vector<uint8_t> copy = image;
    // Images differing only in bytes 36 to 39 get the same fingerprint.
    for (size_t i = 36; i < 40 && i < copy.size(); ++i) copy[i] = 0;
    return stateCrc32(copy.data(), copy.size());
}
