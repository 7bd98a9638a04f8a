// Writes test vector files in the shared format, for the reader's and the runner's own tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace varko::cpuvectors {

// Builds a vector file in memory, one test at a time, from plain register, memory and bus values.
// Each call of test appends a record of nested blocks to body_ and raises count_; bytes puts the
// file header in front, and save writes the result to disk. A block's length is unknown when it
// starts, so open leaves a zero there and close fills it in once the contents are written.
struct WriterState {
    std::uint32_t d[8] = {};
    std::uint32_t a[7] = {};
    std::uint32_t usp = 0, ssp = 0, sr = 0, pc = 0, ird = 0, irc = 0;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> mem;
};

struct WriterBus {
    std::uint8_t kind;
    std::uint32_t cycles;
    std::uint32_t fc = 0, addr = 0, data = 0;
    bool uds = true, lds = true;
};

class VectorWriter {
public:
    void test(const std::string& name, const WriterState& initial, const WriterState& final,
              std::uint32_t cycles, const std::vector<WriterBus>& bus) {
        ++count_;
        std::size_t rec = open(0xABC12367);
        std::size_t nb = open(0x89ABCDEF);
        u32(std::uint32_t(name.size()));
        for (char c : name) u8(std::uint8_t(c));
        close(nb);
        state(initial);
        state(final);
        std::size_t tb = open(0x456789AB);
        u32(cycles);
        u32(std::uint32_t(bus.size()));
        for (const WriterBus& b : bus) {
            u8(b.kind);
            u32(b.cycles);
            // An idle entry ends here, 5 bytes long; the reader expects no bus fields after kind
            // 0.
            if (b.kind == 0) continue;
            u32(b.fc);
            u32(b.addr);
            u32(b.data);
            u32(b.uds);
            u32(b.lds);
        }
        close(tb);
        close(rec);
    }

    // The header is made afresh on each call because it holds the test count, so more tests can be
    // added afterwards.
    std::vector<unsigned char> bytes() const {
        std::vector<unsigned char> out;
        auto put = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back((unsigned char)(v >> (8 * i)));
        };
        put(0x1A3F5D71);
        put(count_);
        out.insert(out.end(), body_.begin(), body_.end());
        return out;
    }

    bool save(const std::string& path) const {
        auto b = bytes();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
        // fclose comes first in the test so the file is closed even after a short write, and its
        // own result catches data that fails to flush.
        return std::fclose(f) == 0 && ok;
    }

private:
    void u8(std::uint8_t v) { body_.push_back(v); }
    void u16(std::uint16_t v) { u8(std::uint8_t(v)); u8(std::uint8_t(v >> 8)); }
    void u32(std::uint32_t v) { u16(std::uint16_t(v)); u16(std::uint16_t(v >> 16)); }
    // Returns an offset, which stays valid when body_ reallocates as the block grows.
    std::size_t open(std::uint32_t magic) {
        std::size_t at = body_.size();
        u32(0);
        u32(magic);
        return at;
    }
    // The size runs from the size field itself to the present end, so call it right after the
    // block's last byte and close inner blocks before the outer one. A state with two memory words
    // gives 8 + 21 * 4 + 4 + 2 * 6 = 108.
    void close(std::size_t at) {
        std::uint32_t size = std::uint32_t(body_.size() - at);
        for (int i = 0; i < 4; ++i) body_[at + i] = (unsigned char)(size >> (8 * i));
    }
    void state(const WriterState& s) {
        std::size_t at = open(0x01234567);
        for (auto v : s.d) u32(v);
        for (auto v : s.a) u32(v);
        for (auto v : {s.usp, s.ssp, s.sr, s.pc, s.ird, s.irc}) u32(v);
        u32(std::uint32_t(s.mem.size()));
        for (auto [a, v] : s.mem) {
            u32(a);
            u16(v);
        }
        close(at);
    }

    std::vector<unsigned char> body_;
    std::uint32_t count_ = 0;
};

}  // namespace varko::cpuvectors
