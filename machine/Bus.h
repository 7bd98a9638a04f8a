#pragma once
// The 24-bit address space: RAM behind the ST memory controller, ROM, cartridge and the I/O page.
#include <functional>
#include <string>
#include <vector>

#include "machine/Fpu.h"
#include "machine/MegaSteControl.h"
#include "machine/Mmu.h"
#include "machine/StePads.h"
#include "base/Types.h"

class Shifter;
class YM2149;
class Mfp;
class Ikbd;
class Fdc;
class DmaSound;
class Blitter;
class Rtc;
class MidiAcia;
class Cpu68k;
class GemdosHd;
class Scc;
class Ne2000;
class Isp1160;
class Scheduler;
struct StateArchive;

class Bus {
public:
    // The bit of each model in a slot row's `models` and `oddOn`; kOnFpu stands for a Mega STE
    // whose MC68881 is enabled.
    static constexpr u8 kOnSt = 1, kOnMegaSt = 2, kOnSte = 4, kOnMegaSte = 8, kOnFpu = 16;

    // One row of the I/O slot table: an address range, the models on which the 68000 reaches it
    // without a bus error, who answers there now, and its handlers.
    struct MmioSlot {
        u32 first;
        u32 last;
        u8 models;    // kOn… bits: where these bytes answer to the CPU
        u8 oddOn;     // the models among them on which only the odd bytes answer
        bool (Bus::*claims)(u32) const;
        u8 (Bus::*read)(u32);
        void (Bus::*write)(u32, u8);
        const char* name;
    };

    static constexpr u32 kRomSmallMax = 0x30000;     // 192 KB images map at $FC0000
    static constexpr u32 kRomMax = 0x100000;         // larger ones, up to 1 MB, at $E00000
    static constexpr u32 kCartMax = 0x20000;         // 128 KB at $FA0000
    static constexpr u32 kCartBase = 0xFA0000;
    static constexpr u32 kIoBase = 0xFF8000;

    // What answers in a part of the 24-bit space: RAM one-to-one below the RAM limit, RAM through
    // the translation (or open bus) above it, the ROM window, cartridge space, nothing (a bus
    // error) and the I/O page.
    enum class Region : u8 { Ram, RamMapped, Rom, Cart, None, Io };
    static constexpr u32 kPageShift = 15;          // 32 KB pages: $FF8000 starts one
    static constexpr u32 kPages = 1u << (24 - kPageShift);
    // The bus map: the region of every page, built from the RAM limit and the TOS base it holds
    // as its key.
    struct Map {
        static constexpr u8 kMixed = 0xFF;     // a region boundary inside the page
        u8 page[kPages];
        u32 ramLimit = ~0u;
        u32 tosBase = ~0u;
    };

    explicit Bus(u64 ramBytes);
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    Shifter* shifter = nullptr;
    YM2149* psg = nullptr;
    Mmu mmu;                                 // $FF8001; its configuration byte is the Machine's
    Mfp* mfp = nullptr;
    Ikbd* ikbd = nullptr;
    Fdc* fdc = nullptr;
    DmaSound* dmaSound = nullptr;
    Blitter* blitter = nullptr;
    // The Blitter hears of CPU accesses inside the window around its start and, while it shares
    // the bus, counts them. Written only through the setters, which keep the CPU's plain-access
    // test in step (see Cpu68k::refreshPlainBus).
    i64 blitPreStartBegin = -1;
    i64 blitPreStartEnd = -1;
    bool blitCountCpuAccesses = false;
    void setBlitPreStart(i64 begin, i64 end);
    void setBlitCountCpuAccesses(bool on);
    Rtc* rtc = nullptr;
    MidiAcia* midiAcia = nullptr;
    Cpu68k* cpu = nullptr;
    u32 watchBase = 0xFF000000;              // matches no 24-bit address until set
    std::function<void(u32, u8)> writeWatch;
    GemdosHd* gemdos = nullptr;
    Scc* scc = nullptr;
    Ne2000* ne2000 = nullptr;
    Isp1160* isp1160 = nullptr;
    MachineType machineType = MachineType::Ste;
    u16 lastData = 0;                        // last word on the CPU data bus: what open bus reads
    std::vector<u8> ram;
    std::vector<u8> rom;
    std::vector<u8> cart;
    u32 tosBase = 0xE00000;
    u16 tosVersion = 0;
    bool resetOverlay = true;                // addresses 0-7 read the ROM during the reset fetch
    MegaSteControl mste{*this};              // $FF8E01-$FF8E0F SCU, $FF8E21 and the cache
    Fpu fpu;
    StePads pads;                            // $FF9200-$FF9223
    mutable std::vector<u8> ioFault;         // $FF8000-$FFFFFF, 1 = the byte faults
    mutable MachineType ioFaultType = MachineType::St;
    mutable bool ioFaultBuilt = false;
    u8 accessSize = 1;                       // 1, 2 or 4 while a CPU access is in progress
    std::string cartPath;
    std::string tosPath;                     // the file the mapped TOS came from, as named
    mutable Map map_;

    void refreshRamLimit() const { mmu.refresh(ram.size(), machineType); }
    bool ramLimitFresh() const { return mmu.fresh(ram.size(), machineType); }
    // The Blitter wants to hear of CPU accesses now.
    bool blitterWatching() const { return blitPreStartEnd >= 0 || blitCountCpuAccesses; }
    u32 romWindowSize() const { return tosBase == 0xE00000 ? kRomMax : kRomSmallMax; }
    bool romWindow(u32 a) const { return a - tosBase < romWindowSize(); }

    // The host bytes of n bytes from a, when every one of them is what read8's fast path reads
    // (RAM one-to-one below the limit, clear of the reset overlay); null otherwise.
    const u8* plainRamRun(u32 a, u64 n) const {
        refreshRamLimit();
        return a >= 8 && u64(a) + n <= mmu.ramLimit ? &ram[a] : nullptr;
    }

    // CPU fast paths: RAM below the limit and the ROM image directly, the rest the slow way.
    u8 read8(u32 a) {
        a &= 0xFFFFFF;
        refreshRamLimit();
        if (a < mmu.ramLimit && !(resetOverlay && a < 8)) return ram[a];
        const u32 r = a - tosBase;
        if (r < rom.size()) return rom[r];
        return read8Slow(a);
    }
    u16 read16(u32 a) {
        a &= 0xFFFFFF;
        refreshRamLimit();
        if (a + 1 < mmu.ramLimit && !(resetOverlay && a < 8)) return u16(ram[a] << 8 | ram[a + 1]);
        const u32 r = a - tosBase;
        if (r < rom.size() && r + 1 < rom.size()) return u16(rom[r] << 8 | rom[r + 1]);
        return read16Slow(a);
    }
    void write8(u32 a, u8 v) {
        a &= 0xFFFFFF;
        if (writeWatch && a - watchBase <= 767) writeWatch(a, v);
        refreshRamLimit();
        if (a < mmu.ramLimit) {
            ram[a] = v;
            return;
        }
        write8Slow(a, v);
    }

    u8 read8Slow(u32 a);
    u16 read16Slow(u32 a);
    u32 read32(u32 a);
    void write8Slow(u32 a, u8 v);
    void write16(u32 a, u16 v);
    void write32(u32 a, u32 v);
    int peek8(u32 a) const;
    i64 mmuTranslate(u32 a) const { return mmu.translate(a, ram.size(), machineType); }
    u8* hostRamPtr(u32 a, u32 len);
    bool busFault(u32 a) const;
    bool busFaultNSlow(u32 a, int n, bool write) const;
    void buildIoFault() const;
    // The region of an address, from the map (rebuilt first when its key has moved).
    Region region(u32 a) const {
        a &= 0xFFFFFF;
        if (map_.ramLimit != mmu.ramLimit || map_.tosBase != tosBase) [[unlikely]] buildMap();
        const u8 r = map_.page[a >> kPageShift];
        return r != Map::kMixed ? Region(r) : classify(a);
    }
    // The region of an address from the memory map's bounds, without the map.
    Region classify(u32 a) const;
    void buildMap() const;

    // ROM and cartridge images.
    bool loadTos(const std::string& path);
    bool loadCart(const std::string& path);
    void ejectCart();
    void seedResetVectors();

    // DMA masters and bus sharing.
    u8 dmaRead8(u32 address);
    void dmaWrite8(u32 address, u8 v);
    void stealBusCycles(Scheduler* scheduler, int n);

    // Mega STE cache.
    void megaSteCacheFlush() { mste.cacheFlush(); }
    bool megaSteCacheable(u32 a, int size, bool write, bool supervisor) const {
        return mste.cacheable(a, size, write, supervisor);
    }
    bool megaSteCacheRead(u32 a, int size, u16& value, bool supervisor) const {
        return mste.cacheRead(a, size, value, supervisor);
    }
    bool megaSteCacheUpdate(u32 a, int size, u16 value, bool write, bool supervisor) {
        return mste.cacheUpdate(a, size, value, write, supervisor);
    }

    // I/O slot table.
    static const MmioSlot* mmioTable(int& count);
    static int mmioTableSize();
    static bool mmioTableDisjoint(const char** first = nullptr, const char** second = nullptr);
    const MmioSlot* mmioSlotFor(u32 a) const;
    // The kOn… bits a row must hold to answer on this bus: its model, and its FPU while enabled.
    u8 answeringModels() const;
    u8 mmioRead8(u32 a);
    void mmioWrite8(u32 a, u8 v);
    void peripheralReset();

    void serialize(StateArchive& ar);

    bool claimsShifter(u32) const;
    bool claimsPsg(u32) const;
    bool claimsFdc(u32) const;
    bool claimsDmaSnd(u32) const;
    bool claimsBlitter(u32) const;
    bool claimsScc(u32) const;
    bool claimsScu(u32) const;
    bool claimsMsteCtrl(u32) const;
    bool claimsStePads(u32) const;
    bool claimsMfp(u32) const;
    bool claimsFpu(u32) const;
    bool claimsIkbd(u32) const;
    bool claimsMidi(u32) const;
    bool claimsRtc(u32) const;
    bool claimsMmu(u32) const;
    bool claimsNone(u32) const { return false; }

    u8 rdShifter(u32 a);
    void wrShifter(u32 a, u8 v);
    u8 rdPsg(u32 a);
    void wrPsg(u32 a, u8 v);
    u8 rdFdc(u32 a);
    void wrFdc(u32 a, u8 v);
    u8 rdDmaSnd(u32 a);
    void wrDmaSnd(u32 a, u8 v);
    u8 rdBlitter(u32 a);
    void wrBlitter(u32 a, u8 v);
    u8 rdScc(u32 a);
    void wrScc(u32 a, u8 v);
    u8 rdScu(u32 a);
    void wrScu(u32 a, u8 v);
    u8 rdMsteCtl(u32 a);
    void wrMsteCtl(u32 a, u8 v);
    u8 rdStePads(u32 a);
    void wrStePads(u32 a, u8 v);
    u8 rdMfp(u32 a);
    void wrMfp(u32 a, u8 v);
    u8 rdFpu(u32 a);
    void wrFpu(u32 a, u8 v);
    u8 rdIkbd(u32 a);
    void wrIkbd(u32 a, u8 v);
    u8 rdMidi(u32 a);
    void wrMidi(u32 a, u8 v);
    u8 rdRtc(u32 a);
    void wrRtc(u32 a, u8 v);
    u8 rdMmu(u32 a);
    void wrMmu(u32 a, u8 v);

private:
    bool cartSpace(u32 a) const { return a - kCartBase < 0x20000; }
    bool inRomImage(u32 a) const { return a - tosBase < rom.size(); }
    u8 openBus(u32 a) const {
        return (accessSize == 1 || (a & 1)) ? u8(lastData) : u8(lastData >> 8);
    }
    bool blitterTakes(u32 a, u32 n) const;
    // One byte of a word or long access: direct RAM and ROM, else the slow byte path.
    u8 wideByte(u32 a) {
        if (a < mmu.ramLimit && !(resetOverlay && a < 8)) return ram[a];
        if (inRomImage(a)) return rom[a - tosBase];
        return read8Slow(a);
    }
};
