#pragma once
// Folders that refuse writes whoever runs the test, root included: a small tmpfs over a folder
// that the test fills up, or a tmpfs of a few inodes that the test uses up, so that no new file
// can be made while the files in it stay writable. The mounts are made in this
// process's own mount namespace, so nothing outside it sees them and they go with the process.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "storage/image/Msa.h"
#include "tests/FileSizeLimit.h"
#include "tests/storage/FdcRig.h"
#include "tests/storage/StxBuilder.h"

struct FolderMount {
    enum Kind { SmallTmpfs, FewInodes };
    std::string at;
    bool active = false;
    std::string why;  // what stopped the mount, for a skip message

    FolderMount(Kind kind, const std::string& folder, unsigned long bytes = 65536) : at(folder) {
        if (!ownMountNamespace()) return;
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (kind == FewInodes) options += ",nr_inodes=16";
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) fail("tmpfs mount");
        else active = true;
    }
    ~FolderMount() {
        if (active) ::umount2(at.c_str(), MNT_DETACH);
    }
    FolderMount(const FolderMount&) = delete;
    FolderMount& operator=(const FolderMount&) = delete;

    // A tmpfs filled with one file until not one byte more fits; room again once it is removed.
    bool fill() const {
        const int fd = ::open((at + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        static const char block[4096] = {};
        while (::write(fd, block, sizeof block) > 0) {}
        while (::write(fd, block, 1) > 0) {}
        ::close(fd);
        return true;
    }

    // Files made until the tmpfs has no inode left: no new file can be made in it, by root either.
    bool useUpInodes() const {
        for (int i = 0; i < 64; ++i) {
            const int fd = ::open((at + "/inode" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

private:
    void fail(const char* what) { why = std::string(what) + ": " + std::strerror(errno); }

    // A gtest process is single-threaded, as unshare needs; / is made private so that no mount
    // made here travels back to the namespace the process came from.
    bool ownMountNamespace() {
        static const std::string failure = [] {
            if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("making / private: ") + std::strerror(errno);
            return std::string();
        }();
        why = failure;
        return failure.empty();
    }
};

// A folder whose disk runs full at fillUp(): a small tmpfs over it, filled, where this process may
// mount one; else a limit of `bytes` on the size of the files this process writes. makeRoom()
// gives the room back.
struct FullFolder {
    FolderMount tmpfs;
    std::optional<FileSizeLimit> limit;

    explicit FullFolder(const std::string& folder) : tmpfs(FolderMount::SmallTmpfs, folder, 1 << 20) {}
    bool fillUp(rlim_t bytes) {
        if (tmpfs.active) return tmpfs.fill();
        limit.emplace(bytes);
        return limit->active;
    }
    void makeRoom() {
        if (tmpfs.active) ::unlink((tmpfs.at + "/filler").c_str());
        limit.reset();
    }
};

// A two-track MSA or STX disk, a.msa or a.stx, in a folder whose disk runs full at fillUp().
struct DiskInAFullFolder {
    TempDir dir;
    FullFolder full{dir.path.string()};
    const bool stx;
    const std::string image = dir.file(stx ? "a.stx" : "a.msa");
    std::vector<u8> file;

    explicit DiskInAFullFolder(bool isStx) : stx(isStx) {
        if (stx) file = stxbuild::plainDisk(2);
        else EXPECT_TRUE(encodeMsa(bootedImage(2), 9, 2, file));
        writeFile(image, file);
    }
};
