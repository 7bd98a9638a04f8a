/*
 * Turns a test vector file into flat arrays that the accessors slice. load reads the whole file
 * into bytes_, and parse walks it with nested cursors: a file header, then one record per test
 * with its name, initial state, final state and bus block in that order. Memory words and bus
 * cycles of all tests share mem_ and bus_, where each test keeps a first index and a count. Names
 * are views into bytes_, so they last only until the next load.
 */
#include "tests/cpu/vectors/VectorFile.h"

#include <cstdio>
#include <cstring>

namespace varko::cpuvectors {

namespace {

constexpr std::uint32_t kFileMagic = 0x1A3F5D71;
constexpr std::uint32_t kTestMagic = 0xABC12367;
constexpr std::uint32_t kNameMagic = 0x89ABCDEF;
constexpr std::uint32_t kStateMagic = 0x01234567;
constexpr std::uint32_t kBusMagic = 0x456789AB;

// Bounds-checked little-endian cursor over one block of the file.
struct Cursor {
    const unsigned char* p;
    const unsigned char* end;

    // Compares the bytes left with n rather than forming p + n, which a huge n from the file could
    // push far past the block.
    bool has(std::size_t n) const { return std::size_t(end - p) >= n; }
    bool u8(std::uint8_t& v) {
        if (!has(1)) return false;
        v = *p++;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (!has(4)) return false;
        // Shifts make the result independent of the host's byte order; the casts come first
        // because a high byte shifted by 24 may not fit an int.
        v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
            std::uint32_t(p[3]) << 24;
        p += 4;
        return true;
    }
    bool u16(std::uint16_t& v) {
        if (!has(2)) return false;
        v = std::uint16_t(p[0] | p[1] << 8);
        p += 2;
        return true;
    }
    // Opens the block at the cursor: checks size and magic, returns the block's body and
    // moves this cursor past the whole block.
    bool block(std::uint32_t magic, Cursor& body) {
        const unsigned char* start = p;
        std::uint32_t size = 0, m = 0;
        // The size counts its own 8 bytes of size and magic: a name block for "ab" says 14, and
        // its body is the last 6. A size under 8 would put the body's end before its start.
        if (!u32(size) || !u32(m) || m != magic || size < 8 || std::size_t(end - start) < size)
            return false;
        body = {p, start + size};
        p = start + size;
        return true;
    }
};

}  // namespace

bool VectorFile::load(const std::string& path, std::string& error) {
    bytes_.clear();
    tests_.clear();
    mem_.clear();
    bus_.clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0) {
        std::fclose(f);
        error = "cannot size " + path;
        return false;
    }
    bytes_.resize(std::size_t(size));
    // An empty file skips the read and is then turned down by parse, which finds no magic.
    std::size_t got = size ? std::fread(bytes_.data(), 1, bytes_.size(), f) : 0;
    std::fclose(f);
    if (got != bytes_.size()) {
        error = "short read of " + path;
        return false;
    }
    if (!parse(error)) {
        error = path + ": " + error;
        // Tests parsed before the bad one go too, so a failed load offers none.
        tests_.clear();
        return false;
    }
    return true;
}

bool VectorFile::parse(std::string& error) {
    auto* base = reinterpret_cast<const unsigned char*>(bytes_.data());
    Cursor file{base, base + bytes_.size()};
    std::uint32_t magic = 0, count = 0;
    if (!file.u32(magic) || magic != kFileMagic || !file.u32(count)) {
        error = "not a test vector file";
        return false;
    }
    // Each record is at least 8 bytes, so a count beyond that is a corrupt header.
    if (count > bytes_.size() / 8) {
        error = "test count " + std::to_string(count) + " exceeds the file";
        return false;
    }
    tests_.reserve(count);
    mem_.reserve(std::size_t(count) * 16);
    bus_.reserve(std::size_t(count) * 12);

    auto readState = [&](Cursor& c, CpuState& s) {
        std::uint32_t* regs[21] = {&s.d[0], &s.d[1], &s.d[2], &s.d[3], &s.d[4], &s.d[5], &s.d[6],
                                   &s.d[7], &s.a[0], &s.a[1], &s.a[2], &s.a[3], &s.a[4], &s.a[5],
                                   &s.a[6], &s.usp, &s.ssp, &s.sr, &s.pc, &s.ird, &s.irc};
        for (auto* r : regs)
            if (!c.u32(*r)) return false;
        std::uint32_t n = 0;
        // Each word takes 6 bytes, address and value; n is widened first so that a 64-bit size_t
        // keeps a huge count from wrapping. With the room checked here, the reads in the loop
        // cannot fail.
        if (!c.u32(n) || !c.has(std::size_t(n) * 6)) return false;
        // An index rather than a pointer, since mem_ may move its storage when it outgrows the
        // reserve.
        s.memFirst = std::uint32_t(mem_.size());
        s.memCount = n;
        for (std::uint32_t i = 0; i < n; ++i) {
            MemWord w{};
            c.u32(w.addr);
            c.u16(w.value);
            mem_.push_back(w);
        }
        return true;
    };

    for (std::uint32_t t = 0; t < count; ++t) {
        const std::string where = "test " + std::to_string(t);
        Cursor rec{}, name{}, init{}, fin{}, bus{};
        if (!file.block(kTestMagic, rec)) {
            error = where + ": bad test record";
            return false;
        }
        Vector v{};
        std::uint32_t len = 0;
        if (!rec.block(kNameMagic, name) || !name.u32(len) || !name.has(len)) {
            error = where + ": bad name block";
            return false;
        }
        v.name = std::string_view(reinterpret_cast<const char*>(name.p), len);
        // Both states carry the same magic, so only their order tells initial from final.
        if (!rec.block(kStateMagic, init) || !readState(init, v.initial)) {
            error = where + ": bad initial state";
            return false;
        }
        if (!rec.block(kStateMagic, fin) || !readState(fin, v.final)) {
            error = where + ": bad final state";
            return false;
        }
        std::uint32_t n = 0;
        if (!rec.block(kBusMagic, bus) || !bus.u32(v.cycles) || !bus.u32(n)) {
            error = where + ": bad transaction block";
            return false;
        }
        v.busFirst = std::uint32_t(bus_.size());
        v.busCount = n;
        // Entries take 5 bytes when idle and 25 otherwise, so n alone does not give the length and
        // each read is tested.
        for (std::uint32_t i = 0; i < n; ++i) {
            BusCycle b{};
            if (!bus.u8(b.kind) || !bus.u32(b.cycles)) {
                error = where + ": truncated transaction";
                return false;
            }
            if (b.kind != kIdle) {
                std::uint32_t uds = 0, lds = 0;
                if (!bus.u32(b.fc) || !bus.u32(b.addr) || !bus.u32(b.data) || !bus.u32(uds) ||
                    !bus.u32(lds)) {
                    error = where + ": truncated transaction";
                    return false;
                }
                b.uds = uds != 0;
                b.lds = lds != 0;
            }
            bus_.push_back(b);
        }
        tests_.push_back(v);
    }
    return true;
}

bool splitDisagreement(std::string_view line, std::string& name) {
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (std::size_t pos = line.find(" # "); pos != std::string_view::npos;
         pos = line.find(" # ", pos + 1)) {
        // The four digits must be a whole word: at the line's start (pos 4) or after a space. In
        // "000 ANDItoCCR # 023c # why" the first separator is at 13, where line[8] is 't', so it
        // is passed over; the second is at 20, after " 023c", and the name is the first 20
        // characters.
        if (pos < 4 || (pos > 4 && line[pos - 5] != ' ')) continue;
        if (!isHex(line[pos - 4]) || !isHex(line[pos - 3]) || !isHex(line[pos - 2]) ||
            !isHex(line[pos - 1]))
            continue;
        std::string_view reason = line.substr(pos + 3);
        if (reason.find_first_not_of(" \t\r") == std::string_view::npos) return false;
        name.assign(line.substr(0, pos));
        return true;
    }
    return false;
}

}  // namespace varko::cpuvectors
