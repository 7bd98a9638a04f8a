// GEMDOS path translation against a folder of its own: whatever the guest path, a translation
// that succeeds must name a place the kernel resolves inside the folder (links followed), or
// nothing at all (an empty path translates to an empty name, which every host call refuses); and
// wildcard matching must hold up against any pattern and name.
#include <sys/stat.h>
#include <unistd.h>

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
    // a file, a sub-folder, a link inside, a link outside, a link that dangles outside, long names
    // that share their 8.3 form, one whose extension is cut, and a FIFO.
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        base = fs::path(tmp && *tmp ? tmp : "/tmp") / ("varko-fuzz-gemdos-" + std::to_string(::getpid()));
        fs::remove_all(base);
        const fs::path drive = base / "drive";
        fs::create_directories(drive / "SUB");
        fs::create_directories(base / "outside");
        std::FILE* f = std::fopen((drive / "SUB" / "FILE.TXT").c_str(), "wb");
        if (f) std::fclose(f);
        fs::create_directory_symlink(drive / "SUB", drive / "INSIDE");
        fs::create_directory_symlink(base / "outside", drive / "OUT");
        fs::create_symlink(base / "outside" / "new.txt", drive / "DANGLE");
        for (const char* name : {"LongFileName1.txt", "LongFileName2.txt", "data.jpeg"})
            if (std::FILE* g = std::fopen((drive / name).c_str(), "wb")) std::fclose(g);
        ::mkfifo((drive / "FIFO").c_str(), 0600);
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    const std::string path(reinterpret_cast<const char*>(data), size);
    std::string host;
    if (folder.machine->gemdosHd.createHostFileName(2, path, host) && !host.empty() && !folder.inside(host)) {
        std::fprintf(stderr, "fuzz: \"%s\" translated to %s, outside the drive\n", path.c_str(), host.c_str());
        std::abort();
    }
    const size_t cut = size ? data[0] % (size + 1) : 0;
    GemdosHd::fsfirst_match(path.substr(0, cut), path.substr(cut), size && (data[0] & 0x80));
    return 0;
}
