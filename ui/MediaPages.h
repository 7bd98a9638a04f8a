#pragma once
// The floppy, cartridge and hard-disk pages: media offered from the data folders with one click,
// the media in use marked. They only write the pending choices and requests they are given.
#include <cstdint>
#include <string>
#include <vector>

namespace varko::ui {

// The file a path leads to (links followed), by its device and inode: one file however its path
// is spelt. Unknown (all zero) where there is no such file or the host numbers no inodes.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool known() const { return ino != 0; }
    bool operator==(const FileId&) const = default;
};
FileId fileIdOf(const std::string& path);

// One floppy image found under the disks folder.
struct FloppyEntry {
    std::string path;      // as the walk yields it
    std::string label;     // relative to the disks folder, '/' between components
    std::string sortKey;   // label with ASCII letters lowered
    FileId file;           // the file the path led to at the scan
};
// Whether the entry is the disk in a drive, given the drive's image path and the file that path
// leads to now: the same file, whether the drive names it as the list does or otherwise (an
// absolute path, a link, the name a rename on the host gave it).
bool isDiskInDrive(const std::string& drivePath, const FileId& driveFile, const FloppyEntry& e);

// The .st .msa .dim .stx files under dir at any depth (no links to folders followed), sorted.
std::vector<FloppyEntry> scanFloppyImages(const std::string& dir);

// The .bin .img .rom files of the carts folder, one level, in listing order (full paths).
std::vector<std::string> listCartImages(const std::string& dir);

// One folder or image offered on the hard-disk page.
struct HdCandidate {
    std::string path;
    std::string label;
};
// The GEMDOS folders (the gemdos data folder, then the hd folder's sub-folders) and the hard-disk
// images (.img .hd .acsi .vhd .raw) of the hd folder, one level, each sorted by label.
void scanHardDiskCandidates(const std::string& hdDir, const std::string& gemdosDir, std::vector<HdCandidate>& gem,
                            std::vector<HdCandidate>& acsi);
// The candidate is the medium in use: same text, or the same file-system object.
bool sameMedium(const std::string& reference, const std::string& path);

// What a typed path row says of its text.
enum class TypedPath { Empty, Missing, Ok };
TypedPath checkTypedPath(const std::string& text, bool folder);

// A directory (links followed; errors count as none).
bool isDir(const std::string& path);
// A data folder as it is on the disk, for a heading: the program's "bin/../disks" is shown as the
// folder it names, without a trailing separator.
std::string folderShown(const std::string& dir);

}  // namespace varko::ui

// The pages themselves (Dear ImGui).
// A drive whose disk is write-protected is marked so, its reason in the mark's tooltip
// (driveAReadOnly, driveBReadOnly: empty while the ST may write the disk).
void drawFloppyPage(const std::string& disksDir, const std::string& driveAPath, const std::string& driveBPath,
                    std::string& pendingDiskA, std::string& pendingDiskB, bool& ejectDiskA, bool& ejectDiskB,
                    const std::string& driveAReadOnly = {}, const std::string& driveBReadOnly = {});
void drawCartPage(const std::string& cartsDir, const std::string& cartPath, std::string& pendingCart, bool& ejectCart);
void drawHardDiskPage(const std::string& hdDir, const std::string& gemdosDir, const std::string& gemdosPath,
                      bool gemdosMounted, const std::string& acsiPath, bool acsiEnabled, int partitions, bool usatanOn,
                      const std::string& sdPath, std::string& pendingGemdos, bool& ejectGemdos, std::string& pendingAcsi,
                      bool& ejectAcsi, int& usatanRequest, std::string& pendingSd, bool& ejectSd);
// A small button showing an icon glyph, with a tooltip; true when clicked.
bool IconButton(const char* label, const char* tooltip);
// The same at the height of a line of text, for rows of a list.
bool IconSmallButton(const char* label, const char* tooltip);
