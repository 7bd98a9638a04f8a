// The floppy, cartridge and hard-disk pages, and the folder scans behind them.
#include "ui/MediaPages.h"

#include <imgui.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "storage/image/FloppyImage.h"
#include "ui/ConfigWindow.h"

namespace fs = std::filesystem;

namespace varko::ui {

namespace {

// Draws the media pages in immediate mode and scans host folders for what they list. A page mounts
// and ejects nothing itself: it writes a path or a flag into the caller's reference arguments when
// the user acts and leaves them alone otherwise, so the caller carries out and clears the
// requests. The floppy and hard-disk pages keep their scan results in static variables and look at
// the disk again when the folder changes or two seconds have passed. Media in use show a dot where
// the mount button would be. File system errors shorten a list or hide an entry and are not
// reported.
bool extensionIn(const fs::path& p, std::initializer_list<const char*> wanted) {
    const std::string ext = asciiLower(p.extension().string());
    return std::any_of(wanted.begin(), wanted.end(), [&](const char* w) { return ext == w; });
}

// The entry's type from the listing, asked of the file system (links followed) when the listing
// gives none or a link.
fs::file_type entryType(const fs::directory_entry& e) {
    std::error_code ec;
    fs::file_type t = e.symlink_status(ec).type();
    if (ec || t == fs::file_type::symlink || t == fs::file_type::none || t == fs::file_type::unknown)
        t = fs::status(e.path(), ec).type();
    // An error reads as not_found, so callers that test for a regular file or a directory skip the
    // entry without a check of their own.
    return ec ? fs::file_type::not_found : t;
}

std::string joinedRelative(const fs::path& p, const fs::path& base) {
    std::string out;
    // Joins the parts with '/' whatever the host's own separator, so labels look the same
    // everywhere.
    for (const fs::path& part : p.lexically_relative(base)) {
        if (!out.empty()) out += '/';
        out += part.string();
    }
    return out;
}

// Every entry of a folder, one level, in listing order; the listing ends at its first error.
template <class Fn>
void listFolder(const std::string& dir, Fn&& fn) {
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // The iterator is advanced with the error code, so a failure halfway keeps the entries already
    // handed to `fn` and stops there.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) fn(*it);
}

}  // namespace

FileId fileIdOf(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link and its target give the same device and inode pair. An empty
    // path or a failed call gives a default FileId.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
}

bool isDiskInDrive(const std::string& drivePath, const FileId& driveFile, const FloppyEntry& e) {
    if (drivePath.empty()) return false;
    // Equal paths match even when the file cannot be examined. The identity test then catches the
    // same file reached by another spelling or a link, and is used only if the drive's identity is
    // known. The caller passes that identity in, so a long list does not ask the file system again
    // for each row.
    return drivePath == e.path || (driveFile.known() && driveFile == e.file);
}

bool isDir(const std::string& path) {
    std::error_code ec;
    // On an error is_directory returns false, so `ec` needs no test; it is there to keep the call
    // from throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

std::vector<FloppyEntry> scanFloppyImages(const std::string& dir) {
    std::vector<FloppyEntry> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // Folders are entered at any depth, but linked folders are not, as that option is left off;
    // this also rules out endless link loops. A linked image file is still listed, because
    // entryType looks at what the link points to.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (entryType(*it) != fs::file_type::regular || !floppy::isImageExtension(it->path().extension().string()))
            continue;
        FloppyEntry e;
        e.path = it->path().string();
        e.label = joinedRelative(it->path(), dir);
        // The lowercased label is stored once per entry, so the sort does not fold both names
        // again at each comparison.
        e.sortKey = asciiLower(e.label);
        e.file = fileIdOf(e.path);
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const FloppyEntry& a, const FloppyEntry& b) { return a.sortKey < b.sortKey; });
    return out;
}

std::vector<std::string> listCartImages(const std::string& dir) {
    std::vector<std::string> out;
    listFolder(dir, [&](const fs::directory_entry& e) {
        // No sort follows, so the carts come in the order the file system lists them.
        if (entryType(e) == fs::file_type::regular && extensionIn(e.path(), {".bin", ".img", ".rom"}))
            out.push_back(e.path().string());
    });
    return out;
}

void scanHardDiskCandidates(const std::string& hdDir, const std::string& gemdosDir, std::vector<HdCandidate>& gem,
                            std::vector<HdCandidate>& acsi) {
    // Cleared before the folder tests, so a folder that has gone leaves an empty list and not the
    // previous scan's entries.
    gem.clear();
    acsi.clear();
    // The GEMDOS folder is offered as a whole, while below each sub-folder of the hard-disk folder
    // is a candidate of its own.
    if (isDir(gemdosDir)) gem.push_back({gemdosDir, gemdosDir + "/"});
    if (isDir(hdDir)) {
        // Labels are taken relative to the parent so that they keep the folder's own name: with
        // /data/hd, the entry /data/hd/games is shown as "hd/games/".
        const fs::path parent = fs::path(hdDir).parent_path();
        listFolder(hdDir, [&](const fs::directory_entry& e) {
            const fs::file_type t = entryType(e);
            if (t == fs::file_type::directory)
                gem.push_back({e.path().string(), joinedRelative(e.path(), parent) + "/"});
            else if (t == fs::file_type::regular && extensionIn(e.path(), {".img", ".hd", ".acsi", ".vhd", ".raw"}))
                acsi.push_back({e.path().string(), e.path().filename().string()});
        });
    }
    // Labels compare byte by byte, so capitals come before small letters, unlike the floppy list,
    // which sorts by a lowercased key.
    const auto byLabel = [](const HdCandidate& a, const HdCandidate& b) { return a.label < b.label; };
    std::sort(gem.begin(), gem.end(), byLabel);
    std::sort(acsi.begin(), acsi.end(), byLabel);
}

bool sameMedium(const std::string& reference, const std::string& path) {
    if (reference.empty()) return false;
    // Equal strings match without touching the disk, so a mounted medium stays marked even if its
    // file has since gone. Different spellings are left to fs::equivalent, and an error there
    // counts as no match.
    if (reference == path) return true;
    std::error_code ec;
    const bool same = fs::equivalent(reference, path, ec);
    return !ec && same;
}

TypedPath checkTypedPath(const std::string& text, bool folder) {
    if (text.empty()) return TypedPath::Empty;
    std::error_code ec;
    const fs::file_status st = fs::status(text, ec);
    if (ec) return TypedPath::Missing;
    // A path of the wrong kind counts as missing too: a folder typed where an image is wanted
    // gives "no such file".
    const bool ok = folder ? fs::is_directory(st) : fs::is_regular_file(st);
    return ok ? TypedPath::Ok : TypedPath::Missing;
}

}  // namespace varko::ui

using namespace varko::ui;

namespace {

constexpr const char* kEject = "\xEF\x81\x92";   // U+F052
const ImVec4 kWarn(1.0f, 0.6f, 0.2f, 1.0f);
const ImVec4 kBad(1.0f, 0.5f, 0.4f, 1.0f);
const ImVec4 kGood(0.45f, 0.95f, 0.55f, 1.0f);

void driveRow(const char* drive, const std::string& path, bool& eject, const std::string& readOnlyWhy) {
    if (path.empty()) {
        ImGui::Text("%s: ", drive);
        ImGui::SameLine();
        ImGui::TextDisabled("(empty)");
        return;
    }
    // Both drives use the same eject label, so the drive letter is pushed to give each button its
    // own ID.
    ImGui::PushID(drive);
    if (IconButton(kEject, "Eject")) eject = true;
    ImGui::PopID();
    ImGui::SameLine();
    ImGui::Text("%s: %s", drive, fileNameOf(path).c_str());
    if (readOnlyWhy.empty()) return;
    // IsItemHovered speaks of the last item drawn, so the name's state is saved before
    // "(read-only)" is drawn. The tooltip then opens over either of them.
    const bool overName = ImGui::IsItemHovered();
    ImGui::SameLine();
    ImGui::TextColored(kWarn, "(read-only)");
    if (overName || ImGui::IsItemHovered())
        ImGui::SetTooltip("Read-only: %s\nThe ST's writes to this disk fail (write-protected).", readOnlyWhy.c_str());
}

// The typed-path row: true when a path that exists was validated by Enter or the button.
bool pathEntryRow(const char* id, const char* hint, char* buf, size_t bufSize, bool folder) {
    // A negative width stops the field that many pixels short of the right edge, leaving room for
    // the Mount button.
    ImGui::SetNextItemWidth(-70.0f);
    const bool enter = ImGui::InputTextWithHint(id, hint, buf, bufSize, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    char label[64];
    // The part after ## is not shown but enters the ID, so the Mount buttons of the two typed-path
    // rows on one page stay apart.
    std::snprintf(label, sizeof label, "Mount##%s", id);
    const bool clicked = ImGui::Button(label);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", folder ? "Absolute path to a host folder, e.g. /home/you/atari-stuff\n"
                                         "It becomes drive C: (GEMDOS). Enter or Mount validates.\n"
                                         "Tip: a folder dropped in hd/ is listed above, no typing needed.\n"
                                         "Note: typing only reaches this field when the mouse is NOT captured\n"
                                         "(middle-click or Ctrl+Alt+G releases it)."
                                       : "Absolute path to a hard disk image (.img .hd .acsi .vhd .raw)\n"
                                         "Enter or Mount validates.\n"
                                         "Tip: an image dropped in hd/ is listed above, no typing needed.");
    // The text is checked on every pass, not only on Enter, so the verdict changes while the user
    // types. Only the Ok case reaches the final return; Enter or a click on an empty or missing
    // path therefore asks for nothing.
    switch (checkTypedPath(buf, folder)) {
    case TypedPath::Empty: ImGui::TextDisabled("absolute path, or drop it in hd/"); return false;
    case TypedPath::Missing: ImGui::TextColored(kBad, folder ? "no such folder" : "no such file"); return false;
    case TypedPath::Ok:
        ImGui::TextColored(kGood, folder ? "folder OK \xE2\x80\x94 Mount or Enter" : "file OK \xE2\x80\x94 Mount or Enter");
        break;
    }
    return enter || clicked;
}

void candidateRow(const HdCandidate& c, const std::string& idPrefix, bool markUse, const std::string& reference,
                  const char* button, std::string& request) {
    // The path makes the ID unique within one list. The prefix keeps two lists of the same images
    // apart, as when the ACSI candidates are shown again for slot 2.
    ImGui::PushID((idPrefix + c.path).c_str());
    // Without `markUse` the reference is ignored and the button is offered, so a path remembered
    // from an earlier mount is not shown as in use.
    if (markUse && sameMedium(reference, c.path)) ImGui::TextDisabled("\xE2\x97\x8F");
    else if (ImGui::SmallButton(button)) request = c.path;
    ImGui::SameLine();
    ImGui::TextUnformatted(c.label.c_str());
    ImGui::PopID();
}

}  // namespace

std::string varko::ui::folderShown(const std::string& dir) {
    std::error_code ec;
    // The weak form accepts a folder that does not exist yet, so a relative setting can still be
    // shown in full. If it fails, the path is only tidied as text.
    fs::path p = fs::weakly_canonical(dir, ec);
    if (ec) p = fs::path(dir).lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return text;
}

namespace {

bool iconButton(const char* label, const char* tooltip, bool small) {
    // A pictogram the fonts cannot draw takes no room: the button then shows its tooltip's words.
    const bool pictogram = ImGui::CalcTextSize(label).x > 0.0f;
    // The label stays behind ## as part of the ID, so two buttons with the same tooltip but
    // different pictograms do not clash.
    const std::string named = pictogram ? std::string(label) : std::string(tooltip) + "##" + label;
    const bool clicked = small ? ImGui::SmallButton(named.c_str()) : ImGui::Button(named.c_str());
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    return clicked;
}

}  // namespace

bool IconButton(const char* label, const char* tooltip) { return iconButton(label, tooltip, false); }
bool IconSmallButton(const char* label, const char* tooltip) { return iconButton(label, tooltip, true); }

void drawFloppyPage(const std::string& disksDir, const std::string& driveAPath, const std::string& driveBPath,
                    std::string& pendingDiskA, std::string& pendingDiskB, bool& ejectDiskA, bool& ejectDiskB,
                    const std::string& driveAReadOnly, const std::string& driveBReadOnly) {
    // Static because the page is redrawn on each pass: the scan result, its folder and its time
    // must outlive the call. A cacheTime below zero means no scan has been made yet.
    static std::vector<FloppyEntry> cache;
    static std::string cacheDir;
    static double cacheTime = -1.0;
    static std::string shownFor, shown;
    driveRow("A", driveAPath, ejectDiskA, driveAReadOnly);
    driveRow("B", driveBPath, ejectDiskB, driveBReadOnly);
    ImGui::Separator();
    // Resolving the folder asks the file system, so the shown text is kept until the folder
    // setting changes.
    if (shownFor != disksDir || shown.empty()) shown = folderShown(disksDir), shownFor = disksDir;
    ImGui::TextDisabled("Images in %s/", shown.c_str());
    if (!isDir(disksDir)) {
        ImGui::TextDisabled("(disks/ folder not found)");
        return;
    }
    const double now = ImGui::GetTime();
    // Old after two seconds: a scan made at 10.0 is repeated on the first pass later than 12.0.
    // Refresh, just below, forces one sooner.
    bool rescan = cacheDir != disksDir || cacheTime < 0.0 || now - cacheTime > 2.0;
    if (ImGui::SmallButton("Refresh")) rescan = true;
    ImGui::SameLine();
    ImGui::TextDisabled("(%s)", countOf(cache.size(), "image").c_str());
    // The count above was drawn from the old cache, so after a scan it catches up on the next
    // pass; the rows below already use the new one.
    if (rescan) {
        cache = scanFloppyImages(disksDir);
        cacheDir = disksDir;
        cacheTime = now;
    }
    // The drives' files once a pass, against the files the scan found: two looks at the disk per
    // pass however long the list.
    const FileId fileA = fileIdOf(driveAPath), fileB = fileIdOf(driveBPath);
    for (const FloppyEntry& e : cache) {
        // Every row has buttons called "A" and "B", so the path is pushed to tell the rows apart.
        ImGui::PushID(e.path.c_str());
        // The dot takes the button's place, so the disk already in the drive cannot be asked for
        // again.
        if (isDiskInDrive(driveAPath, fileA, e)) ImGui::TextDisabled("\xE2\x97\x8F" "A");
        else if (ImGui::SmallButton("A")) pendingDiskA = e.path;
        ImGui::SameLine(0.0f, 4.0f);
        if (isDiskInDrive(driveBPath, fileB, e)) ImGui::TextDisabled("\xE2\x97\x8F" "B");
        else if (ImGui::SmallButton("B")) pendingDiskB = e.path;
        ImGui::SameLine();
        ImGui::TextUnformatted(e.label.c_str());
        ImGui::PopID();
    }
}

void drawCartPage(const std::string& cartsDir, const std::string& cartPath, std::string& pendingCart, bool& ejectCart) {
    if (!cartPath.empty()) {
        if (IconButton(kEject, "Eject")) ejectCart = true;
        ImGui::SameLine();
        ImGui::Text("plugged: %s", fileNameOf(cartPath).c_str());
    } else {
        ImGui::TextDisabled("(cartridge port empty)");
    }
    ImGui::Separator();
    ImGui::TextDisabled("Images in %s/", cartsDir.c_str());
    if (!isDir(cartsDir)) {
        ImGui::TextDisabled("(carts/ folder not found)");
    } else {
        const std::string plugged = cartPath.empty() ? std::string() : fileNameOf(cartPath);
        // This list is not cached: the folder is read on each pass the page is drawn, so a new
        // file shows up at once.
        for (const std::string& path : listCartImages(cartsDir)) {
            const std::string name = fileNameOf(path);
            ImGui::PushID(name.c_str());
            if (name == plugged) ImGui::TextDisabled("\xE2\x97\x8F");
            else if (ImGui::SmallButton("Plug in")) pendingCart = path;
            ImGui::SameLine();
            ImGui::TextUnformatted(name.c_str());
            ImGui::PopID();
        }
    }
    ImGui::Separator();
    ImGui::TextDisabled("Plugging in / ejecting restarts the machine to re-detect the cart.");
    ImGui::TextDisabled("Exclusive with the GEMDOS drive: both occupy $FA0000.");
}

void drawHardDiskPage(const std::string& hdDir, const std::string& gemdosDir, const std::string& gemdosPath,
                      bool gemdosMounted, const std::string& acsiPath, bool acsiEnabled, int partitions, bool usatanOn,
                      const std::string& sdPath, std::string& pendingGemdos, bool& ejectGemdos, std::string& pendingAcsi,
                      bool& ejectAcsi, int& usatanRequest, std::string& pendingSd, bool& ejectSd) {
    static std::vector<HdCandidate> gemCands, acsiCands;
    static std::string cacheDir;
    static double cacheTime = -1.0;
    // What the user types must survive from pass to pass, so the buffers are static. Each holds
    // 511 characters and the closing zero.
    static char g_gdBuf[512] = {}, g_hdBuf[512] = {}, g_sd2Buf[512] = {};
    const double now = ImGui::GetTime();
    // The same two-second rule as the floppy page, with one scan filling both lists. Only hdDir is
    // compared, so a new gemdosDir is taken up at the next timed scan.
    if (cacheDir != hdDir || cacheTime < 0.0 || now - cacheTime > 2.0) {
        scanHardDiskCandidates(hdDir, gemdosDir, gemCands, acsiCands);
        cacheDir = hdDir;
        cacheTime = now;
    }

    ImGui::TextDisabled("\xEF\x81\xBC GEMDOS \xE2\x80\x94 host folder mounted as C:");
    if (gemdosMounted) {
        ImGui::PushID("ejectGemdos");
        if (IconButton(kEject, "Eject the GEMDOS drive")) ejectGemdos = true;
        ImGui::PopID();
        ImGui::SameLine();
        ImGui::Text("mounted: %s", gemdosPath.c_str());
        ImGui::TextDisabled("(occupies cartridge port $FA0000 \xE2\x80\x94 exclusive with a cartridge)");
    } else {
        ImGui::TextDisabled("(no GEMDOS drive mounted)");
    }
    for (const HdCandidate& c : gemCands) candidateRow(c, "", gemdosMounted, gemdosPath, "Mount", pendingGemdos);
    // Runs after the candidate rows, so a validated typed path would win over a row's request made
    // in the same pass.
    if (pathEntryRow("##gdPath", "path to a host folder\xE2\x80\xA6", g_gdBuf, sizeof g_gdBuf, true))
        pendingGemdos = g_gdBuf;

    ImGui::Separator();
    ImGui::TextDisabled("\xEF\x82\xA0 ACSI \xE2\x80\x94 hard disk image (target 0)");
    // Enabled and having an image are separate states: an enabled target without a path is shown
    // as an empty slot, not as unmounted.
    if (acsiEnabled) {
        if (!acsiPath.empty()) {
            ImGui::PushID("ejectAcsi");
            if (IconButton(kEject, "Eject the ACSI image")) ejectAcsi = true;
            ImGui::PopID();
            ImGui::SameLine();
            // The clamp comes before the cast: a count of -1 turned straight into unsigned would
            // read as 4294967295 partitions with a 32-bit int.
            ImGui::Text("mounted: %s \xE2\x80\x94 %s", fileNameOf(acsiPath).c_str(),
                        countOf(unsigned(std::max(partitions, 0)), "partition").c_str());
        } else {
            ImGui::TextDisabled("(empty slot)");
        }
    } else {
        ImGui::TextDisabled("(no ACSI image mounted)");
    }
    for (const HdCandidate& c : acsiCands) candidateRow(c, "", acsiEnabled, acsiPath, "Mount", pendingAcsi);
    if (pathEntryRow("##hdPath", "path to a hard disk image\xE2\x80\xA6", g_hdBuf, sizeof g_hdBuf, false))
        pendingAcsi = g_hdBuf;
    if (gemCands.empty() && acsiCands.empty())
        ImGui::TextDisabled("(nothing in %s/ \xE2\x80\x94 drop a folder or an image there)", hdDir.c_str());

    ImGui::Separator();
    // The checkbox works on a copy, as the setting belongs to the caller. A request of 1 or 0 is
    // written only when the box is toggled; otherwise usatanRequest keeps the value it came with.
    bool usatan = usatanOn;
    if (wrappedCheckbox("UltraSatan (2 SD slots on ACSI IDs 0-1, PAXLOR INQUIRY, RTC, 'US' commands)", &usatan))
        usatanRequest = usatan ? 1 : 0;
    // Tests the caller's value and not the copy, so the slot 2 rows appear once the caller has
    // taken the request up.
    if (usatanOn) {
        ImGui::TextDisabled("slot 1 = the ACSI image above (ID 0) \xE2\x80\x94 slot 2 (ID 1):");
        if (!sdPath.empty()) {
            ImGui::PushID("ejectSd2");
            if (IconButton(kEject, "Eject the slot 2 card")) ejectSd = true;
            ImGui::PopID();
            ImGui::SameLine();
            ImGui::Text("slot 2: %s", fileNameOf(sdPath).c_str());
        } else {
            ImGui::TextDisabled("(slot 2 empty)");
        }
        // `markUse` can be true throughout here: with an empty slot sdPath is empty, and
        // sameMedium finds no match for an empty reference.
        for (const HdCandidate& c : acsiCands) candidateRow(c, "sd2", true, sdPath, "Slot 2", pendingSd);
        ImGui::SetNextItemWidth(-70.0f);
        ImGui::InputTextWithHint("##sd2Path", "path to a raw SD image for slot 2\xE2\x80\xA6", g_sd2Buf, sizeof g_sd2Buf);
        ImGui::SameLine();
        if (ImGui::Button("Mount##sd2Free") && g_sd2Buf[0]) pendingSd = g_sd2Buf;
    }
    if (gemdosMounted && acsiEnabled) ImGui::TextColored(kWarn, "GEMDOS and ACSI both claim C:!");
    ImGui::Separator();
    greyLines({"Folder = GEMDOS drive, file = ACSI image. Mounting restarts",
               "the machine (TOS only probes disks at boot)."});
}
