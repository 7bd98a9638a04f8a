#pragma once
// The ACSI hard-disk bus behind the DMA chip: eight targets with their disk images and the
// SCSI-style command interpreter a hard-disk driver talks to.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Types.h"

class UltraSatan;

class Acsi {
public:
    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f) std::fclose(f);
        }
    };

    struct Target {
        std::unique_ptr<std::FILE, FileCloser> file;
        bool enabled = false;
        bool readOnly = false;
        u32 sectors = 0;
        u32 sectorSize = 512;
        u8 senseCode = 0;
        u32 infoLba = 0;
        u8 infoValid = 0;
        u32 scsiLevel = 1;
        std::string path;
        bool lossTold = false;   // the console has said this image lost a write
        int heldBy = -1;          // the target that writes the image this one got read-only, or -1
    };

    Acsi() = default;
    ~Acsi();
    Acsi(const Acsi&) = delete;
    Acsi& operator=(const Acsi&) = delete;

    Target targets[8];
    int curTarget = 0;
    int cmdPos = 0;
    u8 cmd[16] = {};
    u8 opcode = 0;
    int status = 0;       // low byte: the status byte the host reads
    u8 errLatch = 0;
    std::vector<u8> resp;   // data-phase buffer, only ever grown
    int respLen = 0;
    u8 dataOut = 0;         // the pending phase goes from the ST to the target
    UltraSatan* usatan = nullptr;
    int usBase = -1;
    u8 usWritePending = 0;
    // Told, with a line for the user, when a write the ST made did not reach an image's file, or
    // an image goes in read-only because another instance holds it.
    std::function<void(const std::string&)> writeLostHook;

    bool mount(int target, const std::string& path);
    void unmountAll();
    bool anyEnabled() const;
    bool targetEnabled() const { return targets[curTarget & 7].enabled; }
    int partitionCount();
    int partitionCount(int target);   // of that target's image alone (0 without one)
    std::string mountedPath(int target) const;
    void attachUltraSatan(int first, UltraSatan* adapter);
    void detachUltraSatan();
    bool isAdapterTarget(int target) const;

    void reset();
    void selectTarget(int id);
    // True when the byte completed a command.
    bool feedByte(u8 byte);
    void emulateCommand();
    void executeUltraSatan();
    void writeToDisk(const u8* data, int length);

    u32 lba() const;
    int count() const;

private:
    Target& cur() { return targets[curTarget & 7]; }
    // The other target that writes the image open on `target`, or -1.
    int holderOf(int target) const;
    bool openTarget(int target, const std::string& path);
    // The targets that got an image read-only because `released` wrote it, once it no longer does.
    void takeOverFrom(int released);
    void fail(u8 sense, bool lbaValid = false);
    void succeed();
    bool lun0() const { return cmd[1] < 0x20; }
    void growResp(size_t n) {
        if (resp.size() < n) resp.resize(n);
    }
    void cmdReadSector();
    void cmdWriteSector();
    void cmdSeek();
    void cmdInquiry();
    void cmdModeSense();
    void cmdReadCapacity();
    void cmdReportLuns();
    void cmdRequestSense();
    static int partitionCountOne(std::FILE* f);
};
