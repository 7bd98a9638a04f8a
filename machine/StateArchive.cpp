#include "machine/StateArchive.h"

#include <cstdio>
#include <cstring>

void StateArchive::raw(void* p, uint64_t n) {
    if (n == 0) return;
    if (!loading) {
        const auto* b = static_cast<const uint8_t*>(p);
        out->insert(out->end(), b, b + n);
        return;
    }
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
    if (!ok || static_cast<uint64_t>(end - cur) < count) {
        ok = false;
        return;
    }
    v.assign(cur, cur + count);
    cur += count;
}

void StateArchive::check(bool cond, const char* label) {
    if (!loading || cond) return;
    if (ok) std::fprintf(stderr, "[save-state] invariant rejected: %s\n", label ? label : "(unlabelled)");
    ok = false;
}
