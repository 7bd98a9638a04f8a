// Fsfirst and Fsnext on a host folder: the search lives on the host side, tied to the guest's DTA
// through its reserved bytes, and each entry is written into the DTA in 8.3 form.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/MemoryPort.h"
#include "storage/GemdosHd.h"

namespace {
constexpr u32 kDtaTag = 0x12983476;
constexpr u32 kDtaSize = 44;
constexpr std::size_t kDtaBlock = 256, kDtaMax = 16384;
}  // namespace

void GemdosHd::clearInternalDTA(int i) { dtas_[std::size_t(i)] = InternalDta{}; }

void GemdosHd::clearAllInternalDTAs() {
    if (dtas_.empty()) dtas_.resize(kDtaBlock);
    for (std::size_t i = 0; i < dtas_.size(); ++i) clearInternalDTA(int(i));
    nextDta_ = 0;
}

u32 GemdosHd::dtaAddress() { return readLong(runningProcess() + 32); }

bool GemdosHd::populateDTA(InternalDta& state, const std::string& name, const std::string& dosName, u32 dta) {
    // Only what a call could open: a file or a folder, and through a link only one in the drive.
    HostAt at;
    struct stat st;
    if (reachHost(state.dirPath + "/" + name, true, at) != 0 ||
        fstatat(at.dir, at.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool dir = S_ISDIR(st.st_mode);
    if (!dir && !S_ISREG(st.st_mode)) return false;
    const u8 attr = hostAttribute(at, dir, st.st_mode);
    if (dir && !(state.attr & 0x10)) return false;
    u16 time, date;
    dosDateTime(st.st_mtime, time, date);
    flushCache();
    // A folder takes no room of its own on a GEMDOS disk: the desktop adds up these sizes.
    writeLong(dta + 26, dir ? 0 : u32(st.st_size));
    writeWord(dta + 22, time);
    writeWord(dta + 24, date);
    writeByte(dta + 21, attr);
    for (u32 i = 0; i < 14; ++i) writeByte(dta + 30 + i, i < dosName.size() ? u8(dosName[i]) : 0);
    return true;
}

GemdosHd::Verdict GemdosHd::gemSFirst(u32 p) {
    const u16 attr = readWord(p + 4);
    std::string pattern;
    if (!getString(readLong(p), pattern) || !mounted_) return Verdict::PassOn;
    int drive = currentDrive_;
    if (pattern.size() > 1) {
        drive = nameDrive(readLong(p), pattern, true);
        if (drive < 0) return Verdict::PassOn;
    }
    if (!isDriveEmulated(drive)) return Verdict::PassOn;

    Resolved r;
    const bool inside = resolve(drive, pattern, false, r) == 0;
    const u32 dta = dtaAddress();
    if (!inRam(dta, kDtaSize)) {
        setDreg(0, u32(-65));
        return Verdict::Handled;
    }
    flushCache();

    // The DTA keeps the index of its search state; a repeated Fsfirst on it reuses that state.
    std::size_t index = nextDta_;
    const bool tagged = readLong(dta + 2) == kDtaTag;
    const u16 mine = readWord(dta);
    if (tagged && mine < dtas_.size() && dtas_[mine].dtaAddr == dta) index = mine;
    else if (!tagged) writeLong(dta + 2, kDtaTag);
    writeWord(dta, u16(index));
    // The search starts over before any answer, so that no earlier one's place is kept.
    clearInternalDTA(int(index));
    InternalDta& s = dtas_[index];
    s.attr = u8(attr);
    s.inUse = true;
    s.dtaAddr = dta;

    if ((attr & ~0x21) == 0x08) {
        char label[14] = "EMULATED.00";
        label[11] = char('0' + drive);
        for (u32 i = 0; i < 14; ++i) writeByte(dta + 30 + i, i < 12 ? u8(label[i]) : 0);
        writeByte(dta + 21, 0x08);
        setDreg(0, 0);
        return Verdict::Handled;
    }
    if (!inside) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }

    // The folder the walk holds, listed through its descriptor.
    s.dirPath = r.at.folderItself() ? r.path : r.path.substr(0, r.path.rfind('/'));
    s.drive = drive;
    const std::string& pat = r.at.leaf;
    const NameTable* table = dosNames(r.at.dir, s.dirPath, r.wildcard ? Want::Everything : Want::Name);
    if (!table || pattern.empty()) {
        setDreg(0, u32(-34));
        return Verdict::Handled;
    }
    // A name without wildcards was resolved to one host entry above: that entry alone is found,
    // not the others that differ from it only in case. A pattern is matched against the names
    // the entries are listed as, so that it finds every name it names, shortened ones included.
    auto take = [&s](const std::string& hostName, const std::string& dos) {
        if (dos.empty()) return;
        s.names.push_back(hostName);
        s.dosNames.push_back(dos);
    };
    if (!r.wildcard) {
        const auto at = r.bound ? table->byHost.find(pat) : table->byHost.end();
        if (at != table->byHost.end()) take(at->first, at->second);
    } else {
        for (const auto& [hostName, dos] : table->byHost)
            if (fsfirst_match(pat, dos, false)) take(hostName, dos);
    }
    if (s.names.empty()) {
        setDreg(0, u32(-33));
        return Verdict::Handled;
    }
    gemSNext();
    if (index == nextDta_ && ++nextDta_ >= dtas_.size()) {
        if (dtas_.size() < kDtaMax) dtas_.resize(dtas_.size() + kDtaBlock);
        else nextDta_ = 0;
    }
    return Verdict::Handled;
}

GemdosHd::Verdict GemdosHd::gemSNext() {
    const u32 dta = dtaAddress();
    if (!inRam(dta, kDtaSize)) {
        setDreg(0, u32(-65));
        return Verdict::Handled;
    }
    if (readLong(dta + 2) != kDtaTag) return Verdict::PassOn;
    const u16 index = readWord(dta);
    if (index >= dtas_.size() || !dtas_[index].inUse || (dtas_[index].attr & ~0x21) == 0x08) {
        setDreg(0, u32(-49));
        return Verdict::Handled;
    }
    InternalDta& s = dtas_[index];
    while (s.nextName < i32(s.names.size())) {
        const std::size_t i = std::size_t(s.nextName++);
        if (populateDTA(s, s.names[i], s.dosNames[i], dta)) {
            setDreg(0, 0);
            return Verdict::Handled;
        }
    }
    if (memory_.tosVersion() < 0x0400) {
        flushCache();
        writeByte(dta + 30, 0);
    }
    setDreg(0, u32(-49));
    return Verdict::Handled;
}
