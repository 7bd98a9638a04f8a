// GEMDOS name resolution against a folder of its own: whatever the guest path (a NUL byte in it
// included), a resolution that succeeds must name a place the kernel resolves inside the folder
// (links followed); and wildcard matching must hold up against any pattern and name.
// An input that begins with $FF is one GEMDOS call instead (its kind, then one or two names
// separated by a NUL), run as the stub hands it over, or a swap of two host entries of the drive
// as another process might make between calls: whatever the names, the read-only file keeps its
// bytes and its name (TOS refuses to rename a read-only file too), no host entry takes a name
// GEMDOS never makes, nothing appears outside the drive and the drive's folder stays. Kind 7 is
// a snapshot instead, its drive block the bytes that follow.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;

namespace {
struct Folder {
    fs::path base;
    std::string root;
    std::unique_ptr<Machine> machine;

    // base/drive is the GEMDOS drive, base/outside a sibling it must never reach; the drive holds
    // a file, a sub-folder, links inside (to the folder and to the file), a link outside, a link
    // that dangles outside, a hidden link outside to swap in, long names that share their 8.3
    // form, one whose extension is cut, and a FIFO.
    Folder() {
        // The run's folder goes with the run however it ends; the destructor's removal is for a
        // run that returns.
        base = fs::path(fuzz::runFolder()) / "gemdos";
        fs::remove_all(base);
        fs::create_directories(base);
        const fs::path drive = base / "drive";
        fs::create_directories(drive / "SUB");
        fs::create_directories(base / "outside");
        std::FILE* f = std::fopen((drive / "SUB" / "FILE.TXT").c_str(), "wb");
        if (f) std::fclose(f);
        fs::create_directory_symlink(drive / "SUB", drive / "INSIDE");
        fs::create_directory_symlink(base / "outside", drive / "OUT");
        fs::create_symlink(base / "outside" / "new.txt", drive / "DANGLE");
        fs::create_symlink("SUB/FILE.TXT", drive / "CURRENT.TXT");
        fs::create_directory_symlink("../outside", drive / ".swap");
        for (const char* name : {"LongFileName1.txt", "LongFileName2.txt", "data.jpeg"})
            if (std::FILE* g = std::fopen((drive / name).c_str(), "wb")) std::fclose(g);
        ::mkfifo((drive / "FIFO").c_str(), 0600);
        if (std::FILE* g = std::fopen((drive / "locked.txt").c_str(), "wb")) {
            std::fputs("locked", g);
            std::fclose(g);
        }
        ::chmod((drive / "locked.txt").c_str(), 0444);
        machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        if (!machine->gemdosHd.setDirectory(drive.string())) std::abort();
        root = fs::canonical(drive).string();
    }
    ~Folder() { fs::remove_all(base); }

    // Where the kernel resolves the host name; a name it cannot resolve (a component longer than
    // the host allows) is judged by its longest resolvable part and a rest without "..".
    bool inside(const std::string& host) const {
        fs::path p = host, rest;
        std::error_code ec;
        std::string k = fs::weakly_canonical(p, ec).string();
        while (ec && p.has_relative_path() && p != p.parent_path()) {
            rest = p.filename() / rest;
            p = p.parent_path();
            k = fs::weakly_canonical(p, ec).string();
        }
        for (const fs::path& c : rest)
            if (c == "..") return false;
        return !ec && (k == root || k.rfind(root + "/", 0) == 0);
    }
};
constexpr u32 kStack = 0x10000, kFirst = 0x20000, kSecond = 0x20200, kBuffer = 0x30000;

void putName(Machine& m, u32 at, const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 0x1FF);
    for (std::size_t i = 0; i < n; ++i) m.bus.ram[at + i] = u8(s[i]);
    m.bus.ram[at + n] = 0;
}

i32 call(Machine& m, u16 f, std::initializer_list<std::pair<u32, int>> args) {
    std::vector<u8> frame = {0x27, 0x00, 0, 0, 0, 0, u8(f >> 8), u8(f)};
    for (auto [v, n] : args)
        for (int i = n - 1; i >= 0; --i) frame.push_back(u8(v >> (8 * i)));
    std::copy(frame.begin(), frame.end(), m.bus.ram.begin() + kStack);
    m.cpu.setSr(0x2700);
    m.cpu.setReg(15, kStack);
    m.gemdosHd.handleOpcode(0x0008);
    return i32(m.cpu.reg(0));
}

void runCall(Folder& folder, const uint8_t* data, size_t size) {
    Machine& m = *folder.machine;
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t nul = rest.find('\0');
    putName(m, kFirst, rest.substr(0, nul));
    putName(m, kSecond, nul == std::string::npos ? std::string() : rest.substr(nul + 1));
    switch (data[1] % 9) {
    case 0:
        if (call(m, 0x3C, {{kFirst, 4}, {0, 2}}) == 64) {
            call(m, 0x40, {{64, 2}, {4, 4}, {kBuffer, 4}});
            call(m, 0x3E, {{64, 2}});
        }
        break;
    case 1:
        if (call(m, 0x3D, {{kFirst, 4}, {u32(data[1] >> 3) & 3, 2}}) == 64) {
            call(m, 0x40, {{64, 2}, {4, 4}, {kBuffer, 4}});
            call(m, 0x3E, {{64, 2}});
        }
        break;
    case 2: call(m, 0x41, {{kFirst, 4}}); break;
    case 3: call(m, 0x56, {{0, 2}, {kFirst, 4}, {kSecond, 4}}); break;
    case 4: call(m, 0x39, {{kFirst, 4}}); break;
    case 5: call(m, 0x3A, {{kFirst, 4}}); break;
    case 6:
        m.bus.ram[32] = 0, m.bus.ram[33] = u8(kBuffer >> 16), m.bus.ram[34] = 0x10, m.bus.ram[35] = 0;  // the DTA
        if (call(m, 0x4E, {{kFirst, 4}, {0x10, 2}}) == 0)
            for (int i = 0; i < 4 && call(m, 0x4F, {}) == 0; ++i) {}
        break;
    case 8: {
        // Two host entries of the drive exchanged, a folder for a link among them, while the ST
        // makes, opens and deletes a file under the first; then put back. The read-only file
        // stays where the check looks for it.
        auto entry = [](const std::string& n) {
            return !n.empty() && n.find('/') == std::string::npos && n != "." && n != ".." && n != "locked.txt";
        };
        const std::string a = rest.substr(0, nul), b = nul == std::string::npos ? std::string() : rest.substr(nul + 1);
        if (!entry(a) || !entry(b)) break;
        const std::string pa = (fs::path(folder.root) / a).string(), pb = (fs::path(folder.root) / b).string();
#ifdef RENAME_EXCHANGE
        if (::renameat2(AT_FDCWD, pa.c_str(), AT_FDCWD, pb.c_str(), RENAME_EXCHANGE) != 0) break;
#else
        break;
#endif
        putName(m, kFirst, a + "\\FILE.TXT");
        if (call(m, 0x3C, {{kFirst, 4}, {0, 2}}) == 64) call(m, 0x3E, {{64, 2}});
        if (call(m, 0x3D, {{kFirst, 4}, {2, 2}}) == 64) {
            call(m, 0x40, {{64, 2}, {4, 4}, {kBuffer, 4}});
            call(m, 0x3E, {{64, 2}});
        }
        call(m, 0x41, {{kFirst, 4}});
#ifdef RENAME_EXCHANGE
        ::renameat2(AT_FDCWD, pa.c_str(), AT_FDCWD, pb.c_str(), RENAME_EXCHANGE);
#endif
        break;
    }
    default: {
        // The drive's own snapshot; with bytes after the kind, a snapshot whose drive block (its
        // last) is those bytes: refused, it leaves the machine as it was; taken, what the machine
        // then saves loads again.
        std::vector<u8> state, own, after;
        m.saveState(state);
        std::vector<u8> crafted = state;
        if (size > 2) {
            StateArchive w = StateArchive::writer(own);
            m.gemdosHd.serialize(w);
            crafted.resize(state.size() - own.size());
            crafted.insert(crafted.end(), data + 2, data + size);
            const u32 crc = stateCrc32(crafted.data() + 26, crafted.size() - 26);
            std::memcpy(crafted.data() + 22, &crc, 4);
        }
        if (!m.loadState(crafted.data(), crafted.size())) {
            m.saveState(after);
            if (size == 2 || after != state) {
                std::fprintf(stderr, size == 2 ? "fuzz: the drive's own snapshot did not load\n"
                                               : "fuzz: a refused drive block changed the machine\n");
                std::abort();
            }
        } else if (size > 2) {
            m.saveState(after);
            if (!m.loadState(after.data(), after.size())) {
                std::fprintf(stderr, "fuzz: the machine saved a drive block its own loader refuses\n");
                std::abort();
            }
        }
    }
    }
    std::error_code ec;
    if (!fs::is_directory(folder.root) || !fs::is_empty(folder.base / "outside", ec)) {
        std::fprintf(stderr, "fuzz: the drive's folder went, or something was made outside it\n");
        std::abort();
    }
    std::FILE* f = std::fopen((fs::path(folder.root) / "locked.txt").c_str(), "rb");
    char text[8] = {};
    const std::size_t got = f ? std::fread(text, 1, sizeof text, f) : 0;
    if (f) std::fclose(f);
    if (got != 6 || std::string(text, 6) != "locked") {
        std::fprintf(stderr, "fuzz: the read-only file changed\n");
        std::abort();
    }
    for (auto it = fs::recursive_directory_iterator(folder.root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        for (unsigned char c : it->path().filename().string())
            if (c < 0x20 || c == '*' || c == '?' || c == ':') {
                std::fprintf(stderr, "fuzz: the host entry %s was made\n", it->path().c_str());
                std::abort();
            }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size >= 2 && data[0] == 0xFF) {
        runCall(folder, data, size);
        return 0;
    }
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string host;
    if (folder.machine->gemdosHd.resolvedPath(2, path, host) && !host.empty() && !folder.inside(host)) {
        std::fprintf(stderr, "fuzz: \"%s\" translated to %s, outside the drive\n", path.c_str(), host.c_str());
        std::abort();
    }
    const size_t cut = size ? data[0] % (size + 1) : 0;
    GemdosHd::fsfirst_match(path.substr(0, cut), path.substr(cut), size && (data[0] & 0x80));
    return 0;
}
