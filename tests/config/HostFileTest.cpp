// Whole-file replacement through links: the file a link names takes the new version and the link
// stays, whatever the link leads to; a link to a device or a FIFO leaves it as it is.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "config/HostFile.h"

namespace fs = std::filesystem;
namespace hostfile = varko::hostfile;

namespace {

struct Folder {
    fs::path root = fs::temp_directory_path() / ("varko-hostfile-" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(root);
        fs::create_directories(root / "home");
        fs::create_directories(root / "dotfiles");
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Our temporaries anywhere under the folder, left by a save that is over.
int temporaries(const fs::path& root) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().find(".varko~") != std::string::npos) ++n;
    return n;
}

}  // namespace

TEST(HostFileReplace, ALinkKeepsItsTargetAndTheTargetGetsTheNewBytes) {
    struct Case {
        const char* what;
        const char* link;     // the link made at home/varko.cfg
        const char* made;     // a file there before the save, under root ("" for none)
        const char* gets;     // the file that must hold the new bytes, under root
    };
    const Case cases[] = {
        {"relative link", "../dotfiles/varko.cfg", "dotfiles/varko.cfg", "dotfiles/varko.cfg"},
        {"absolute link", "@/dotfiles/varko.cfg", "dotfiles/varko.cfg", "dotfiles/varko.cfg"},
        {"link to a link", "../dotfiles/second", "dotfiles/varko.cfg", "dotfiles/varko.cfg"},
        {"link to nothing yet", "../dotfiles/varko.cfg", "", "dotfiles/varko.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const fs::path link = f.root / "home" / "varko.cfg";
        std::string to = c.link;
        if (to[0] == '@') to = f.root.string() + to.substr(1);
        fs::create_symlink(to, link);
        fs::create_symlink("varko.cfg", f.root / "dotfiles" / "second");
        if (*c.made) std::ofstream(f.root / c.made, std::ios::binary) << "old";
        ::chmod((f.root / "dotfiles").c_str(), 0755);
        if (*c.made) ::chmod((f.root / c.made).c_str(), 0640);

        const hostfile::Replaced r = hostfile::replaceWhole(link.string(), "new bytes", 9);
        EXPECT_EQ(r.result, hostfile::Replace::Ok) << r.error;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), to);
        EXPECT_EQ(slurp(f.root / c.gets), "new bytes");
        struct stat st {};
        ASSERT_EQ(::stat((f.root / c.gets).c_str(), &st), 0);
        EXPECT_EQ(std::uint64_t(st.st_ino), r.ino);
        // The replaced file keeps its permissions, and its temporary was beside it.
        if (*c.made) {
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
        EXPECT_EQ(fs::canonical(fs::path(r.temporary).parent_path()), fs::canonical(f.root / "dotfiles"))
            << r.temporary;
        EXPECT_EQ(temporaries(f.root), 0);
    }
}

TEST(HostFileReplace, ALinkThatLeadsNowhereUsableFailsAndChangesNothing) {
    Folder f;
    const fs::path home = f.root / "home";
    fs::create_directories(f.root / "dotfiles" / "folder");
    std::ofstream(f.root / "dotfiles" / "folder" / "inside", std::ios::binary) << "kept";
    fs::create_symlink("../dotfiles/folder", home / "to-folder");
    fs::create_symlink("../missing/varko.cfg", home / "to-missing-folder");
    fs::create_symlink("loop-b", home / "loop-a");
    fs::create_symlink("loop-a", home / "loop-b");
    std::ofstream(f.root / "dotfiles" / "locked", std::ios::binary) << "old";
    ::chmod((f.root / "dotfiles" / "locked").c_str(), 0444);
    fs::create_symlink("../dotfiles/locked", home / "to-locked");

    struct Case {
        const char* link;
        hostfile::Replace result;
        int error;
    };
    const Case cases[] = {
        {"to-folder", hostfile::Replace::RenameFailed, 0},
        {"to-missing-folder", hostfile::Replace::NoTemporary, ENOENT},
        {"loop-a", hostfile::Replace::NoTemporary, ELOOP},
        {"to-locked", hostfile::Replace::ReadOnly, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = home / c.link;
        const fs::path before = fs::read_symlink(link);
        const hostfile::Replaced r = hostfile::replaceWhole(link.string(), "new", 3);
        EXPECT_EQ(r.result, c.result);
        if (c.error) {
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), before);
    }
    EXPECT_TRUE(fs::is_directory(f.root / "dotfiles" / "folder"));
    EXPECT_EQ(slurp(f.root / "dotfiles" / "folder" / "inside"), "kept");
    EXPECT_EQ(slurp(f.root / "dotfiles" / "locked"), "old");
    EXPECT_FALSE(fs::exists(f.root / "missing"));
    EXPECT_EQ(temporaries(f.root), 0);
}

// A device or a FIFO named as the file (a settings file linked to /dev/null to throw the settings
// away) is refused: a rename would put a plain file in its place.
TEST(HostFileReplace, ADeviceOrAFifoIsNeverReplaced) {
    Folder f;
    const fs::path dot = f.root / "dotfiles";
    ASSERT_EQ(::mkfifo((dot / "fifo").c_str(), 0644), 0);
    const bool device = ::mknod((dot / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::create_symlink("../dotfiles/fifo", f.root / "home" / "to-fifo");
    fs::create_symlink("../dotfiles/null", f.root / "home" / "to-device");
    fs::create_symlink("to-fifo", f.root / "home" / "to-link-to-fifo");

    struct Case {
        fs::path path;
        fs::path node;
        bool isDevice;
    };
    const Case cases[] = {
        {dot / "fifo", dot / "fifo", false},
        {f.root / "home" / "to-fifo", dot / "fifo", false},
        {f.root / "home" / "to-link-to-fifo", dot / "fifo", false},
        {f.root / "home" / "to-device", dot / "null", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        if (c.isDevice && !device) {
            std::printf("(no device node of our own without the right to make one: %s not tried)\n", c.path.c_str());
            continue;
        }
        const hostfile::Replaced r = hostfile::replaceWhole(c.path.string(), "new", 3);
        EXPECT_EQ(r.result, hostfile::Replace::NotRegular);
        struct stat st {};
        ASSERT_EQ(::lstat(c.node.c_str(), &st), 0);
        EXPECT_TRUE(c.isDevice ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode)) << std::oct << st.st_mode;
        if (c.path != c.node) {
            EXPECT_TRUE(fs::is_symlink(c.path));
        }
    }
    EXPECT_EQ(temporaries(f.root), 0);
}

// A save may keep the new file, held under the lock its temporary was made with from before it took
// the name, and may be called off at the last moment before the rename, the old file kept whole.
TEST(HostFileReplace, TheNewFileStaysLockedOrTheSaveIsCalledOffBeforeTheRename) {
    Folder f;
    const fs::path file = f.root / "home" / "disk.msa";
    std::ofstream(file, std::ios::binary) << "old";
    const auto lockedElsewhere = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return held;
    };
    hostfile::ReplaceHow how;
    how.keepLocked = true;
    how.stillWanted = [&] { return !lockedElsewhere(); };   // the old file is nobody's yet
    const hostfile::Replaced kept = hostfile::replaceWhole(file.string(), "new", 3, hostfile::kKeepMode, how);
    ASSERT_EQ(kept.result, hostfile::Replace::Ok);
    ASSERT_GE(kept.fd, 0);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_TRUE(lockedElsewhere());
    ::close(kept.fd);
    EXPECT_FALSE(lockedElsewhere());

    how.stillWanted = [] { return false; };
    const hostfile::Replaced off = hostfile::replaceWhole(file.string(), "newer", 5, hostfile::kKeepMode, how);
    EXPECT_EQ(off.result, hostfile::Replace::Withdrawn);
    EXPECT_EQ(off.fd, -1);
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(temporaries(f.root), 0);
}
