// Symbol tables for the debugger: the DRI table of TOS programs and plain text lists.
#include "machine/Symbols.h"

#include "config/HostFile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {
// unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

u32 be32(const unsigned char* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u16 be16(const unsigned char* p) { return u16(p[0] << 8 | p[1]); }

// A name field: trailing NULs and spaces dropped, then cut at the first NUL.
std::string fieldName(const unsigned char* p, size_t n) {
    while (n > 0 && (p[n - 1] == 0 || p[n - 1] == ' ')) --n;
    std::string s(reinterpret_cast<const char*>(p), n);
    const size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

// The file's length, or -1 when it cannot be found.
long long fileLength(std::FILE* f) {
    // Measures by seeking to the end, then rewinds so that the caller's first read starts at byte
    // 0.
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long long n = std::ftell(f);
    if (std::fseek(f, 0, SEEK_SET) != 0) return -1;
    return n;
}

// Opens a symbol file only when it is a regular file: a FIFO or a device would block or never end.
File openSymbolFile(const std::string& path) {
    varko::hostfile::Open opened;
    File f(varko::hostfile::openRegular(path, opened));
    // Only this outcome is reported here; callers turn a null file into a false result.
    if (opened == varko::hostfile::Open::NotRegular)
        std::fprintf(stderr, "[symbols] %s: not a regular file, symbols not loaded\n", path.c_str());
    return f;
}

constexpr size_t kRecord = 14;
constexpr size_t kHeader = 28;
}  // namespace

// Peeks at the first two bytes to choose the parser: 0x601A means a TOS program, anything else,
// even a file too short to tell, is tried as text. The parsers append to syms, so they run on a
// fresh table that replaces this one only on success.
bool SymbolTable::load(const std::string& path, u32 base) {
    unsigned char magic[2] = {};
    size_t got = 0;
    {
        File f = openSymbolFile(path);
        if (!f) return false;
        got = std::fread(magic, 1, 2, f.get());
    }
    SymbolTable fresh;
    const bool ok = got == 2 && magic[0] == 0x60 && magic[1] == 0x1A ? fresh.loadTosProgram(path, base)
                                                                      : fresh.loadSymText(path);
    if (!ok) return false;
    syms = std::move(fresh.syms);
    byName = std::move(fresh.byName);
    return true;
}

bool SymbolTable::loadTosProgram(const std::string& path, u32 base) {
    File f = openSymbolFile(path);
    if (!f) return false;
    const long long length = fileLength(f.get());
    unsigned char h[kHeader];
    if (length < static_cast<long long>(kHeader) || std::fread(h, 1, kHeader, f.get()) != kHeader) return false;
    if (h[0] != 0x60 || h[1] != 0x1A) return false;
    // Header fields are big-endian. Offset 10 holds the BSS size, which is left out because BSS
    // takes no room in the file.
    const u64 text = be32(h + 2), data = be32(h + 6), size = be32(h + 14);
    // A program without symbols counts as loaded, so load then replaces the current names with an
    // empty table.
    if (size == 0) return true;
    // Summed in 64 bits: a header whose sizes wrap 32 bits must not point back into the file.
    const u64 start = kHeader + text + data, end = start + size;
    if (end > 0xFFFFFFFFull) {
        std::fprintf(stderr, "[symbols] %s: segment sizes overflow 32 bits, symbols not loaded\n", path.c_str());
        return false;
    }
    if (end > u64(length)) {
        std::fprintf(stderr, "[symbols] %s: symbol table ends past the end of the file, symbols not loaded\n",
                     path.c_str());
        return false;
    }
    // Checked before the allocation below, whose size comes straight from the header.
    if (size > kMaxSymbolTable) {
        std::fprintf(stderr, "[symbols] %s: symbol table larger than 64 MiB, symbols not loaded\n", path.c_str());
        return false;
    }
    std::vector<unsigned char> table(static_cast<size_t>(size));
    if (std::fseek(f.get(), long(start), SEEK_SET) != 0 ||
        std::fread(table.data(), 1, table.size(), f.get()) != table.size())
        return false;

    // Steps through 14-byte records: 8 of name, 2 of type, 4 of value. A shorter remainder at the
    // end is ignored.
    for (size_t at = 0; at + kRecord <= table.size(); at += kRecord) {
        const unsigned char* rec = table.data() + at;
        std::string name = fieldName(rec, 8);
        const u16 type = be16(rec + 8);
        const u32 value = be32(rec + 10);
        // A long name continues in the whole record that follows.
        if ((type & 0x0048) == 0x0048 && at + 2 * kRecord <= table.size()) {
            name += fieldName(rec + kRecord, kRecord);
            // Skips the continuation so that it isn't parsed as a symbol; with the loop's own
            // step, a long name consumes 28 bytes and can hold 22 characters.
            at += kRecord;
        }
        if (name.empty()) continue;
        // Rebases the value to the load address: 0x1234 with base 0x10000 becomes 0x11234. The
        // mask keeps the 24 address bits that nameFor compares.
        syms.push_back({name, (value + base) & 0xFFFFFF});
    }
    finalize();
    return !syms.empty();
}

bool SymbolTable::loadSymText(const std::string& path) {
    File f = openSymbolFile(path);
    if (!f) return false;
    const long long length = fileLength(f.get());
    if (length < 0) return false;
    if (u64(length) > kMaxSymbolTable) {
        std::fprintf(stderr, "[symbols] %s: symbol list larger than 64 MiB, symbols not loaded\n", path.c_str());
        return false;
    }
    std::string text(size_t(length), '\0');
    // Shrinks the text to what was really read, so a short read leaves no NUL padding to parse.
    text.resize(std::fread(text.data(), 1, text.size(), f.get()));
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string w; words >> w;) tokens.push_back(w);
        // The address comes first and the name last, with anything between ignored: "1234 T _main"
        // gives _main at 0x1234.
        if (tokens.size() < 2 || tokens[0][0] == '#' || tokens[0][0] == ';') continue;
        std::string hex = tokens[0];
        if (hex.size() >= 2 && hex[0] == '0' && (hex[1] == 'x' || hex[1] == 'X')) hex.erase(0, 2);
        char* endp = nullptr;
        const unsigned long long a = std::strtoull(hex.c_str(), &endp, 16);
        // No hex digit was consumed, so the line holds no address.
        if (endp == hex.c_str()) continue;
        // Sign-extended I/O addresses fold to 24 bits: FFFF8240 is stored as 0xFF8240.
        syms.push_back({tokens.back(), u32(a) & 0xFFFFFF});
    }
    finalize();
    return !syms.empty();
}

// Must run after syms is filled and before any lookup, since nameFor needs the order and lookup
// needs the map. The stable sort keeps file order among equal addresses, and emplace never
// overwrites, so names that differ only in case resolve to the lowest address.
void SymbolTable::finalize() {
    std::stable_sort(syms.begin(), syms.end(), [](const Sym& a, const Sym& b) { return a.addr < b.addr; });
    byName.clear();
    for (const Sym& s : syms) {
        std::string key = s.name;
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        byName.emplace(std::move(key), s.addr);
    }
}

void SymbolTable::clear() {
    syms.clear();
    byName.clear();
}

// Ignores case by folding the name as finalize does; on a miss, address is left untouched.
bool SymbolTable::lookup(const std::string& name, u32& address) const {
    std::string key = name;
    for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto it = byName.find(key);
    if (it == byName.end()) return false;
    address = it->second;
    return true;
}

std::string SymbolTable::nameFor(u32 address, u32* offset) const {
    const u32 a = address & 0xFFFFFF;
    // Finds the first symbol above the address, so the one before it is the match. With symbols at
    // 0x1000 and 0x1200, 0x1180 yields the first with offset 0x180. Among symbols sharing an
    // address, the last in file order wins.
    const auto above = std::upper_bound(syms.begin(), syms.end(), a, [](u32 v, const Sym& s) { return v < s.addr; });
    // Below the first symbol there is no name, and offset is not written.
    if (above == syms.begin()) return {};
    const Sym& s = *(above - 1);
    if (offset) *offset = a - s.addr;
    return s.name;
}
