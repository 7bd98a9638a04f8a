#pragma once
// Two-way serializer: the same walk writes a snapshot or reads one back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct StateArchive {
    bool loading = false;
    bool ok = true;
    std::vector<uint8_t>* out = nullptr;
    const uint8_t* cur = nullptr;
    const uint8_t* end = nullptr;
    // While writing, where each copy of at least `bulkMin` bytes lands (offset, length): the
    // large arrays (RAM, pixels, sample rings), told apart from the fields around them.
    std::vector<std::pair<size_t, size_t>>* bulk = nullptr;
    size_t bulkMin = 0;
    // While writing, where each integer field lands (offset, size): what a test needs to damage
    // every field the loader reads, one at a time.
    std::vector<std::pair<size_t, uint8_t>>* fields = nullptr;
    // While writing, the places a reader of the bytes finds by name: each block's start, and the
    // fields a test changes ("sched.now"), each noted by `mark` just before its bytes.
    std::vector<std::pair<std::string_view, size_t>>* marks = nullptr;

    // An archive that appends a snapshot to `bytes`, and one that reads `size` bytes back.
    static StateArchive writer(std::vector<uint8_t>& bytes) {
        StateArchive ar;
        ar.out = &bytes;
        return ar;
    }
    static StateArchive reader(const uint8_t* data, size_t size) {
        StateArchive ar;
        ar.loading = true;
        ar.cur = data;
        ar.end = data + size;
        return ar;
    }

    // Copies n bytes of a field in or out; a short read fails the archive and keeps the field.
    void raw(void* p, uint64_t n);
    // A u32 count then the bytes; the count is weighed against the bytes left before any resize.
    void vec(std::vector<uint8_t>& v);
    // While loading, a false condition fails the archive; only the load's first failure prints.
    void check(bool cond, const char* label = nullptr);

    template <class T> void value(T& v) {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
            if (fields && !loading) fields->emplace_back(out->size(), uint8_t(sizeof v));
        raw(&v, sizeof v);
    }
    // An array of integers, copied in one piece; each element is a field of its own.
    template <class T, size_t N> void values(T (&a)[N]) {
        static_assert(std::is_integral_v<T>);
        if (fields && !loading)
            for (size_t i = 0; i < N; ++i) fields->emplace_back(out->size() + i * sizeof(T), uint8_t(sizeof(T)));
        raw(a, sizeof a);
    }
    // Notes, while writing, that the next byte is the place called `name`.
    void mark(std::string_view name) {
        if (marks && !loading) marks->emplace_back(name, out->size());
    }
    // One byte; any non-zero byte loads as true.
    void flag(bool& b) {
        uint8_t v = b ? 1 : 0;
        raw(&v, 1);
        if (loading) b = v != 0;
    }
    uint64_t remaining() const { return loading ? uint64_t(end - cur) : 0; }
    // Bytes written so far, or read so far from `start`.
    size_t position(const uint8_t* start) const { return loading ? size_t(cur - start) : out->size(); }
};

// Reflected CRC-32 (polynomial $EDB88320), as stored in the snapshot header.
uint32_t stateCrc32(const uint8_t* data, size_t size);
// Identifies a cartridge regardless of bytes 36-39, which some images patch at run time.
uint32_t cartFingerprint(const std::vector<uint8_t>& image);
