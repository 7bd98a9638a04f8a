#pragma once
// Two-way serializer: the same walk writes a snapshot or reads one back.
#include <cstdint>
#include <vector>

struct StateArchive {
    bool loading = false;
    bool ok = true;
    std::vector<uint8_t>* out = nullptr;
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;

    // Copies n bytes of a field in or out; a short read fails the archive and keeps the field.
    void raw(void* p, uint64_t n);
    // A u32 count then the bytes.
    void vec(std::vector<uint8_t>& v);
    // While loading, a false condition fails the archive with one console line.
    void check(bool cond, const char* label = nullptr);

    template <class T> void value(T& v) { raw(&v, sizeof v); }
};
