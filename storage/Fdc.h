#pragma once
// The WD1772 floppy controller with the ST DMA chip and the ACSI bus behind it.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/FdcSound.h"
#include "base/Types.h"
#include "storage/Acsi.h"

class CpuPort;
class MemoryPort;
class Scheduler;
class StxImage;
struct StateArchive;
namespace floppy {
class SectorImage;
struct SectorDisk;
struct Opened;
}

enum FloppyFormat : int { FormatSectors = 0, FormatStx = 1 };
enum FloppyDensity : int { DensityDD = 1, DensityHD = 2, DensityED = 4 };

class Fdc {
public:
    // The image formats stay behind this header (storage/image/): a disk holds its STX model and
    // its sector image through pointers, whose owners are made and destroyed in Fdc.cpp.
    struct FloppyDisk {
        FloppyDisk();
        ~FloppyDisk();
        FloppyDisk(FloppyDisk&&) noexcept;
        FloppyDisk& operator=(FloppyDisk&&) noexcept;

        std::vector<u8> data;
        std::string path;
        int sectorsPerTrack = 9;
        int sides = 2;
        int density = DensityDD;
        int headTrack = 0;
        bool writeProtected = false;
        // Why a disk in the drive is write-protected, in a few words for the user; empty while
        // the ST may write it.
        std::string readOnlyWhy;
        bool canWriteBack = false;
        int container = 0;  // a FloppyContainer (storage/image/FloppyImage.h); 0 is ContainerRaw
        int format = FormatSectors;
        std::unique_ptr<StxImage> stx;
        std::string wd1772Path;
        int changeState = 0;
        i64 changeEndCycle = 0;
        // A write command was given to this drive since its motor last started: until the motor
        // stops, TOS may still write the FAT and folder it holds of this disk.
        bool wroteThisSpin = false;
        // The file the sectors came from, in its own format: where their writes go. Null for an
        // STX disk (its writes go to the side file) and an empty drive.
        std::unique_ptr<floppy::SectorImage> image;
        // The file the disk was read from, held open (read-only disks too) while it is in, so that
        // the drive can name it as it is named now after a rename on the host.
        struct HeldName {
            int fd = -1;
            HeldName() = default;
            HeldName(HeldName&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
            HeldName& operator=(HeldName&& o) noexcept {
                if (this != &o) reset(std::exchange(o.fd, -1));
                return *this;
            }
            ~HeldName() { reset(); }
            void reset(int to = -1);
        } heldName;

        bool hasDisk() const { return !data.empty() || stx != nullptr; }
        bool isStx() const { return stx != nullptr; }
        // Where sector `sector` (from 1) of a track side starts in `data`.
        u64 sectorOffset(int track, int side, int sector) const {
            return (u64(track * sides + side) * u64(sectorsPerTrack) + u64(sector - 1)) * 512;
        }
    };

    // The disk-change window: write protect shows this long after a disk goes in or out.
    static constexpr i64 kChangeWindow = 641024;
    // Past the window a change keeps showing while the motor runs, until a status read with the
    // motor off has shown it, but never longer than about a second of the ST's time after the
    // change: a program reading the status with its motor on must then see the disk as it is.
    static constexpr i64 kChangeHold = 8021248;

    Fdc();
    ~Fdc();
    Fdc(const Fdc&) = delete;
    Fdc& operator=(const Fdc&) = delete;

    u64 dmaCyclesBilled = 0;
    Acsi acsi;
    std::function<void(FdcSound)> soundHook;
    // Told, with a line for the user, when a write the ST made did not reach the disk's file, or
    // a disk goes in read-only although its file could be written.
    std::function<void(const std::string&)> writeLostHook;
    // What the Machine wires: memory for the DMA, the CPU for the bus error of a byte access,
    // the YM2149's port A output (drive and side select) and INTRQ into the MFP's GPIP 5.
    MemoryPort* memory = nullptr;
    CpuPort* cpu = nullptr;
    std::function<u8()> portA;
    std::function<void(bool)> irqLine;
    FloppyDisk drives[2];
    Scheduler* scheduler = nullptr;
    u8 cmdReg = 0, trackReg = 0, sectorReg = 1, dataReg = 0, statusReg = 0;
    int stepDir = 1;
    u8 side = 0;
    int curDrive = -1;
    u8 irqFlags = 0;
    u16 densityReg = 0;         // $FF860E Mega STE density (R/W)
    u32 cmdId = 0, state = 0;
    u8 cmdType = 1;
    bool cmdReplaceable = false, fastFdc = false, persistWrites = true, waitingIndex = false,
         typeIStatus = true;
    u8 lastIoStatus = 0;
    int indexCount = 0;
    u8 intConditions = 0, idTrack = 0, idSector = 1, idSize = 2, idCrcOk = 1;
    int stxSectorIndex = 0;
    i64 indexTime = 0;
    u32 noiseState = 0x2545F491;
    u16 dmaMode = 0;            // $FF8606 DMA mode (W)
    u32 dmaAddr = 0;            // $FF8609-$FF860D DMA address counter (R/W)
    u16 sectorCount = 0;        // $FF8604 with mode bit 4: sector count (W)
    i16 sectorBytesLeft = 512;
    int byteCountdown = 0;
    u8 fifo[16] = {};
    int fifoCount = 0;
    bool dmaError = false;
    u16 dataLatch = 0;
    u8 modeHighLatch = 0, dataHighLatch = 0;
    std::vector<u8> buffer;
    std::vector<u16> bufferTiming;
    u32 bufferPos = 0;

    // Registers ($FF8600-$FF860F, one byte at a time).
    int read8(u32 address);
    void write8(u32 address, u8 value);
    void reset(bool cold);
    bool serialize(StateArchive& ar);

    // DMA chip.
    void setIntrqLine(bool level);
    bool intrqLevel() const { return intrq_; }
    void fifoPush(u8 byte);
    u8 fifoPull();
    void dmaResetFifo();
    u8 dmaStatusWord() const;
    void billDmaCycles(int n);
    void noteFifoFlush();
    bool canHandleDensity() const;
    u32 dmaAddrMask() const;
    void fdcSetIrq(u8 sources);
    void fdcClearIrq();

    // ACSI: a command byte written with the hard-disk select bit, and the data phase it starts.
    void writeAcsi(u32 address, u8 byte);
    bool acsiDmaTransfer();

    // Command engine.
    void executeCommand(u8 cmd);
    void onFdcEvent();
    void refreshDriveSide();
    i64 now() const;
    i64 cyclesPerRev() const;
    i64 nextIndexCycles() const;
    int spinWaitDelay();
    bool indexState() const;
    i64 indexCurrentPosCycles() const;
    i64 indexCurrentPosBytes() const;
    int densityFactor() const;
    int transferDelay(int n) const { return n * 256 / densityFactor(); }
    int applyFastFdc(int delay) const;
    // Fast FDC leaves STX disks at their own pace: their protections time the tracks.
    bool fastFdcHeldBack() const;
    bool verifyTrack() const;
    bool transitionForceWprt(int drive);
    int currentSide() const { return side; }
    int selectedDrive() const { return curDrive; }
    int sidesPerDisk(int drive) const;
    int tracksPerDisk(int drive) const;
    int bytesPerTrack() const;
    void indexInit();
    void indexCheckUpdate();

    // Images.
    bool loadImage(const std::string& path, int drive);
    void eject(int drive);
    // The drive holds a disk that took a write command while its motor still runs: a disk put in
    // now would get the rest of that write, and the old disk's FAT and folder.
    bool writeRunning(int drive) const {
        const FloppyDisk& d = drives[drive & 1];
        return d.wroteThisSpin && d.hasDisk();
    }
    // What the drive holds, by its contents as the drive has them now (its writes included); 0
    // for an empty drive.
    u64 diskFingerprint(int drive) const;
    void updateFloppyDensity(int drive);
    // A disk read-only because another instance of the program held its file becomes writable
    // once that instance lets the file go, or is read again where the file changed meanwhile.
    // Cheap while the file is still held: for the main loop, about once a second.
    void reclaimHeldImages();
    // The name the drive's image file has now, renamed on the host or not; the path it was
    // mounted from when the host cannot say (or, for the settings, where an STX disk's writes are
    // in the side file of its old name: currentPath keeps that one, and says so).
    std::string nameNow(int drive) const;
    std::string currentPath(int drive) const;

    // Sector image access; the engine passes the head track, not the track register.
    void bufferAdd(u8 byte);
    void clearBuffer() {
        buffer.clear();
        bufferTiming.clear();
        bufferPos = 0;
    }
    int nextSectorID(int& cycles);
    int readAddressST(u8 track, u8 sector, u8 side);
    int readSectorST(u8 track, u8 sector, u8 side, int& length);
    int writeSectorST(u8 track, u8 sector, u8 side, int count);
    int readTrackST(u8 track, u8 side);
    int writeTrackBuffer();
    // False when the write did not reach the file: an MSA file not saved, or a raw or DIM file
    // that took no byte of it. The write is then a fault.
    bool writeBack(FloppyDisk& disk, u64 offset, u64 length);

    // STX twins of the sector image operations; the sector ones hand STX drives over to them.
    int nextSectorIDStx(int& delay);
    int readAddressStx();
    int readSectorStx(int& length);
    int writeSectorStx(int count);
    int readTrackStx(int track, int side);
    int writeTrackStx();
    // False when the side file could not be saved; the overlays stay in memory.
    bool stxPersist(FloppyDisk& disk);
    int stxTrackBytes() const;
    bool driveIsStx() const { return curDrive >= 0 && drives[curDrive].stx != nullptr; }

    static u16 crc16(const u8* bytes, size_t n, u16 crc = 0xFFFF);

private:
    static constexpr int kSettle = 120000;  // head settle: the V flag of type I, the E flag of II and III
    static constexpr int kRetry = 50000;    // wait while no ID field can come under the head
    static constexpr int kPoll = 500;       // wait while no index pulse can be predicted

    u8 statusRead();
    void commandWrite(u8 cmd);
    int step();
    int updateRestore();
    int updateSeek();
    int updateStep();
    int updateReadSectors();
    int updateWriteSectors();
    int updateReadAddress();
    int updateReadTrack();
    int updateWriteTrack();
    int updateMotorStop();
    bool setMotorOn(u8 cmd);
    int spinUp(u32 first);
    int cmdComplete();
    int stepTime() const;
    int restoreStep(int counter);
    int verifyTail(u32 first);
    int idSearch(u32 retryState, u32 foundState, int idBytes);
    int sectorSearch(u32 first, u32 notFound);
    int handOver(u32 nextState, int endDelay);
    bool sectorIdMatches() const;
    // Steps the xorshift behind unformatted tracks and the index phase at spin-up.
    u32 nextNoise();
    void addNoiseTrack();
    void sound(FdcSound e) const {
        if (soundHook) soundHook(e);
    }
    void endDmaBurst();
    void raiseFlags(u8 flags);
    void clearFlags();
    bool driveHasDisk() const { return curDrive >= 0 && drives[curDrive].hasDisk(); }
    bool gateOpen() const;
    bool byteAccessFromCpu() const;
    // replaced: another file took the image's name on the host, which putting the disk in again takes up.
    void tellWriteLost(const FloppyDisk& disk, const std::string& file, bool replaced = false) const;
    bool sectorsKept(FloppyDisk& disk, u64 offset, const std::vector<u8>& before);
    void startChangeWindow(FloppyDisk& d, bool had);
    void noteWrite();
    bool mountStx(const std::string& path, int drive, std::unique_ptr<StxImage> stx, bool had);
    void mountSectors(const std::string& path, int drive, floppy::SectorDisk& disk, bool had);
    static void holdName(FloppyDisk& d, u64 dev, u64 ino);
    // A file as a drive wrote it: its path and identity (none for a disk read-only or empty).
    struct FileId {
        std::string path;
        u64 dev = 0, ino = 0;
    };
    static FileId writtenFile(const FloppyDisk& d);
    static bool sameAsCopy(const FloppyDisk& d, const floppy::Opened& opened);
    static bool stillTheOldFile(const FloppyDisk& d, const FileId& gone);
    void takeOverFrom(int released, const FileId& gone);
    bool reclaimFromElsewhere(int drive);
    bool retake(int drive, const std::string& why);

    bool intrq_ = false;
    int stepCounter_ = 0;
    int lastCmd_ = -1, lastState_ = -1;
    i64 lastFlush_ = -1;
    long flushCount_ = 0;
    i64 flushSum_ = 0;
    long lateCount_ = 0;
    double lateSum_ = 0;
    i64 lateMax_ = 0;
};
