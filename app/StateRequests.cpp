// F5 and F7: the machine state saved to and loaded from the snapshot file beside the program folder;
// files dropped on the window, and the media and reset requests carried out at the end of a pass.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/HostFile.h"

#include "app/App.h"
#include "storage/image/FloppyImage.h"

namespace {

// A folder by its own name, with or without a separator after it.
std::string folderDisplayName(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return mediaDisplayName(path);
}

}  // namespace

void stateRequests(App& a) {
    const std::string path = a.programDir + "/../varko.state";
    if (a.saveStateRequest) {
        a.saveStateRequest = false;
        const bool ok = a.machine->saveStateFile(path);
        if (ok) showStatus(a, "\xEF\x83\x87 State saved (F5)");
        else showFailure(a, "Save failed");
        std::fprintf(stderr, "[state] save %s → %s\n", ok ? "OK" : "FAILED", path.c_str());
    }
    // Both in one pass: the snapshot just written is the one loaded back.
    if (a.loadStateRequest) {
        a.loadStateRequest = false;
        const Machine::StateLoad why = a.machine->restoreStateFile(path);
        const bool ok = why == Machine::StateLoad::Ok;
        showStateLoad(a, why, " (F7)");
        std::fprintf(stderr, "[state] load %s ← %s\n", ok ? "OK" : "FAILED", path.c_str());
    }
}

void showStateLoad(App& a, Machine::StateLoad why, const char* key) {
    if (why != Machine::StateLoad::Ok) {
        showFailure(a, stateLoadFailure(why));
        return;
    }
    const std::string restored = std::string("\xEF\x80\x9E State restored") + key;
    using L = GemdosHd::EmuDrive::Lost;
    const GemdosHd& hd = a.machine->gemdosHd;
    // Each reason with what brings the program's folders back, if anything does.
    std::string lostText;
    auto add = [&lostText](const std::string& text) { lostText += (lostText.empty() ? ", but " : "; and ") + text; };
    if (const std::string d = hd.lostCurrentFolders(L::OtherFolder); !d.empty()) {
        const std::string folder = hd.stateFolder().empty() ? "" : " " + folderDisplayName(hd.stateFolder());
        add(d + (d.size() > 2 ? " serve" : " serves") +
            " another folder now than when the state was saved: the program's folders and open files there are not "
            "found (map the state's GEMDOS folder" + folder + " again, then F7 again)");
    }
    if (const std::string d = hd.lostCurrentFolders(L::Gone); !d.empty())
        add("the current folder of " + d +
            " is no longer on the drive: files the program names from there are not found (put the folder back, "
            "then F7 again)");
    if (const std::string d = hd.lostCurrentFolders(L::BeforeSave); !d.empty())
        add("the current folder of " + d +
            " had already left the drive when the state was saved: files the program names from there are not found");
    if (lostText.empty()) showStatus(a, restored);
    else showFailure(a, restored + lostText);
}

std::string stateLoadFailure(Machine::StateLoad why) {
    using L = Machine::StateLoad;
    switch (why) {
    case L::Ok: break;
    case L::NoFile: return "No state / failed: no state file yet (F5 saves one)";
    case L::OtherMachine: return "No state / failed: saved on another machine set-up (see console)";
    case L::Damaged: return "No state / failed: the state file is damaged";
    case L::NewerVersion: return "No state / failed: saved by a newer version of Varko";
    case L::OlderVersion: return "No state / failed: saved by an older version of Varko";
    }
    return "No state / failed";
}

// A second to find the line, then 14 characters a second: a slow reader's 140 words a minute, for
// a line that often holds a file name.
int statusPasses(const std::string& text, int passes) {
    std::size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    const double seconds = 1.0 + double(chars) / 14.0;
    return std::max(passes, int(std::ceil(seconds / kStatusPassSeconds)));
}

void showStatus(App& a, const std::string& text, int passes) {
    a.statusText = text;
    a.statusFrames = statusPasses(text, passes);
    a.statusCountedAt = -1.0;
    a.statusFailed = false;
}

void showFailure(App& a, const std::string& text, int passes) {
    showStatus(a, text, passes);
    a.statusFailed = true;
}

std::string machineRestarted(const std::string& text) { return text + ", the machine restarted"; }

void reportLostFloppyWrites(App& a) {
    a.machine->onFloppyWriteLost([&a](const std::string& text) { showFailure(a, text); });
    a.machine->onHardDiskWriteLost([&a](const std::string& text) { showFailure(a, text); });
}

void saveLiveConfig(App& a) { saveConfig(a, a.programDir, a.config, a.machine.get(), false); }

namespace {

// A ROM, cartridge or hard-disk image by its size and first two bytes: a TOS begins with BRA.S $30.
void dropImage(App& a, PassRequests& rq, const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    const bool sized = !ec;
    unsigned char head[2] = {0, 0};
    varko::hostfile::Open opened;
    if (std::FILE* f = varko::hostfile::openRegular(path, opened)) {
        if (std::fread(head, 1, 2, f) != 2) head[0] = head[1] = 0;
        std::fclose(f);
    }
    if (sized && size <= 524288 && head[0] == 0x60 && head[1] == 0x2E) {
        a.config.rom = path;
        saveLiveConfig(a);
        rq.applyConfig = true;
        rq.tos = path;
    } else if (sized && size <= 131072) {
        rq.cart = path;
    } else {
        rq.acsi = path;
    }
}

// The drives a mounted folder gives, "GEMDOS drive C:" or "GEMDOS drives C: E:"; "GEMDOS drive"
// when it gives none.
std::string gemdosDrivesNamed(const GemdosHd& hd) {
    // The drives of its own: once TOS has booted, the drive bits hold TOS's drives too.
    std::string letters;
    int count = 0;
    for (int slot = 0; slot < 24; ++slot)
        if (const GemdosHd::EmuDrive& d = hd.drive(slot); d.enabled)
            letters += std::string(" ") + char('A' + d.driveNumber) + ":", ++count;
    return (count > 1 ? "GEMDOS drives" : "GEMDOS drive") + letters;
}

}  // namespace

std::string gemdosRefusal(GemdosHd::Refusal why, bool mountKept) {
    using R = GemdosHd::Refusal;
    const std::string rest = mountKept ? " \xE2\x80\x94 current one kept" : " \xE2\x80\x94 no GEMDOS drive";
    switch (why) {
    case R::TooBroad: return "GEMDOS folder too broad (root / home) \xE2\x80\x94 refused";
    case R::NoDrive: return "GEMDOS folder maps no drive" + rest;
    case R::OnlyHidden:
        return "GEMDOS folder holds only hidden entries (names beginning with '.'), which the ST does not see; put a "
               "file or folder in it" + rest;
    case R::None:
    case R::NotFound: break;
    }
    return "GEMDOS folder not found";
}

std::string imageRefusal(const std::string& kind, const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return kind + " image not found";
    return "Unreadable " + kind + " image";
}

std::string mediaDisplayName(const std::string& path) {
    if (path.empty()) return "\xE2\x80\x94";
    return std::filesystem::path(path).filename().string();
}

void handleDrops(App& a, PassRequests& rq) {
    if (a.kiosk) {
        a.pendingDrops.clear();
        return;
    }
    std::vector<std::string> floppies;
    bool unknown = false;
    for (const std::string& path : a.pendingDrops) {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec)) {
            rq.gemdos = path;
            continue;
        }
        std::string ext = std::filesystem::path(path).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
        });
        if (floppy::isImageExtension(ext)) floppies.push_back(path);
        else if (ext == ".hd" || ext == ".acsi" || ext == ".vhd" || ext == ".raw") rq.acsi = path;
        else if (ext == ".img" || ext == ".rom" || ext == ".bin") dropImage(a, rq, path);
        else {
            showFailure(a, "Dropped: unknown type (" + std::filesystem::path(path).filename().string() + ")", 150);
            unknown = true;
        }
    }
    a.pendingDrops.clear();
    // Drops serve drive A alone: of several floppies dropped at once the last goes in, and the
    // console and the status line name the others, which no drive took. A file of unknown type
    // keeps the status line, the console still names them.
    if (floppies.empty()) return;
    rq.diskA = floppies.back();
    std::string leftOut;
    for (size_t i = 0; i + 1 < floppies.size(); ++i) {
        std::fprintf(stderr, "[main] dropped floppy left out (drive A takes the last one dropped, %s): %s\n",
                     mediaDisplayName(rq.diskA).c_str(), floppies[i].c_str());
        leftOut += (i ? ", " : "") + mediaDisplayName(floppies[i]);
    }
    if (!leftOut.empty() && !unknown)
        showStatus(a, "Drive A takes " + mediaDisplayName(rq.diskA) + ", the last floppy dropped; left out: " + leftOut,
                   150);
}

namespace {

// A disk put into a drive (an empty path: the drive emptied), and the settings told, once the ST
// does not write that drive any more. Until then the change waits: the drive keeps its disk, so
// that the rest of the write and the FAT and folder TOS holds of it go onto that disk, and TOS
// sees the change when it next looks with the motor off. `waited`: the change had waited.
void changeFloppy(App& a, int drive, const std::string& path, bool waited) {
    Machine& m = *a.machine;
    App::WaitingFloppy& wait = a.waitingFloppy[drive];
    const char letter = char('A' + drive);
    const std::string letters(1, letter);
    if (m.floppyWriting(drive)) {
        wait = {true, path.empty(), path};
        const std::string what = path.empty() ? mediaDisplayName(m.floppyPath(drive)) + " comes out"
                                              : mediaDisplayName(path) + " goes in";
        std::fprintf(stderr, "[main] drive %c is writing: %s when its motor stops\n", letter,
                     path.empty() ? "the disk comes out" : path.c_str());
        showStatus(a, "Drive " + letters + " is busy: " + what + " when drive " + letters + " stops");
        return;
    }
    wait = {};
    std::string& setting = drive ? a.config.diskB : a.config.disk;
    if (path.empty()) {
        m.ejectFloppy(drive);
        setting.clear();
        saveLiveConfig(a);
        if (waited) showStatus(a, "Drive " + letters + " is empty");
        return;
    }
    const std::string before = a.statusText;
    if (!m.mountFloppy(drive, path)) {
        showFailure(a, drive ? "Unreadable floppy image (B)" : "Unreadable floppy image");
        return;
    }
    if (!a.kiosk && !a.startedInKiosk) setting = path, saveLiveConfig(a);
    // The mount may have told why the disk is read-only: that line stays.
    if (waited && a.statusText == before) showStatus(a, mediaDisplayName(path) + " is in drive " + letters);
}

}  // namespace

void endOfPassRequests(App& a, PassRequests& rq) {
    Machine& m = *a.machine;
    auto& c = a.config;
    // A change that waited goes in once the drive's motor has stopped, unless a newer request
    // for the drive replaces it below.
    for (int drive = 0; drive < 2; ++drive) {
        const App::WaitingFloppy& wait = a.waitingFloppy[drive];
        const bool asked = drive ? !rq.diskB.empty() || rq.ejectB : !rq.diskA.empty() || rq.ejectA;
        if (wait.waiting && !asked && !m.floppyWriting(drive)) changeFloppy(a, drive, wait.eject ? "" : wait.path, true);
    }
    if (!rq.diskA.empty()) changeFloppy(a, 0, rq.diskA, false);
    if (rq.ejectA) changeFloppy(a, 0, "", false);
    if (!rq.diskB.empty()) changeFloppy(a, 1, rq.diskB, false);
    if (rq.ejectB) changeFloppy(a, 1, "", false);
    if (!rq.cart.empty()) {
        if (!m.loadCartridge(rq.cart)) {
            showFailure(a, "Unreadable cartridge (max 128 KB)");
        } else {
            if (m.gemdosHd.mounted()) {
                m.gemdosHd.unmount(), c.gemdos.clear();
                showStatus(a, machineRestarted(
                                  "Cartridge in: the GEMDOS drive is unmounted (both need the cartridge port)"));
            } else {
                showStatus(a, machineRestarted("Cartridge in: " + mediaDisplayName(rq.cart)));
            }
            c.cart = rq.cart;
            saveLiveConfig(a);
            rq.hardReset = true;
        }
    }
    if (rq.ejectCart) {
        m.ejectCartridge(), c.cart.clear(), saveLiveConfig(a), rq.hardReset = true;
        showStatus(a, machineRestarted("Cartridge out"));
    }
    if (!rq.gemdos.empty()) {
        // A folder that is there but too broad to serve (a file-system root, the home folder or
        // one holding it) is not "not found": the status line gives the drive's own reason.
        const bool cartIn = !m.cartridgePath().empty();
        GemdosHd::Refusal why = GemdosHd::Refusal::None;
        if (!m.gemdosHd.setDirectory(a.resolvePath(rq.gemdos), &why)) {
            showFailure(a, gemdosRefusal(why, true));
        } else {
            std::string text = "Folder " + folderDisplayName(rq.gemdos) + " gives " + gemdosDrivesNamed(m.gemdosHd);
            // The drive's stub has taken the port from the image.
            if (cartIn) text += "; the cartridge is taken out (both need the cartridge port)";
            showStatus(a, machineRestarted(text));
            if (cartIn) c.cart.clear();
            c.gemdos = rq.gemdos;
            saveLiveConfig(a);
            rq.hardReset = true;
        }
    }
    if (rq.unmountGemdos) {
        const std::string drives = gemdosDrivesNamed(m.gemdosHd);
        m.gemdosHd.unmount(), c.gemdos.clear(), saveLiveConfig(a), rq.hardReset = true;
        showStatus(a, machineRestarted(drives + " unmounted"));
    }
    if (!rq.acsi.empty()) {
        if (const std::string path = a.resolvePath(rq.acsi); !m.mountAcsi(0, path)) {
            showFailure(a, imageRefusal("ACSI", path));
        } else {
            std::fprintf(stderr, "[main] ACSI : %d partition(s)\n", m.acsiPartitions());
            // An image without a partition mounts, but TOS finds no drive on it.
            const int parts = m.acsiPartitions(0);
            const std::string disk = "ACSI 0: " + mediaDisplayName(rq.acsi);
            const std::string text = parts == 0 ? disk + " has no partition \xE2\x80\x94 the ST sees no drive on it"
                                     : disk + ", " + std::to_string(parts) + (parts == 1 ? " partition" : " partitions");
            showStatus(a, machineRestarted(text));
            c.acsi = rq.acsi;
            saveLiveConfig(a);
            rq.hardReset = true;
        }
    }
    if (rq.unmountAcsi) {
        showStatus(a, machineRestarted(c.acsi.empty() ? std::string("ACSI disks out")
                                                      : "ACSI 0: " + mediaDisplayName(c.acsi) + " out"));
        m.unmountAcsi();
        c.acsi.clear();
        saveLiveConfig(a);
        a.usatanApply();   // the UltraSatan takes its targets again
        rq.hardReset = true;
    }
    if (rq.monitor == 0 || rq.monitor == 1) {
        const bool colour = rq.monitor == 1;
        if (m.mfp.colorMonitor != colour) {
            m.mfp.colorMonitor = colour;
            coldReset(a);
            c.mono = !colour;
            saveLiveConfig(a);
            showStatus(a, machineRestarted(colour ? "Colour monitor" : "Monochrome monitor"));
        }
    }
    if (rq.applyConfig) a.applyConfig();
    // A dropped TOS that would not load leaves the one before it mapped, and the ROM setting too.
    if (!rq.tos.empty()) {
        if (a.romInUse == rq.tos) showStatus(a, machineRestarted("TOS image in ROM: " + mediaDisplayName(rq.tos)));
        else showFailure(a, "Unreadable TOS image " + mediaDisplayName(rq.tos) +
                                (a.romInUse.empty() ? "" : " \xE2\x80\x94 the TOS before it stays"));
    }
    if (rq.hardReset) hardReset(a);
    if (rq.reset) coldReset(a);
    rq = {};
}
