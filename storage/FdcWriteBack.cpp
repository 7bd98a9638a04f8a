// Sector writes carried into the image files: the drive hands the changed range to the image the
// disk came from, which writes it in its own format, and tells the user of a write its file lost.
#include <algorithm>
#include <string>
#include <vector>

#include "storage/Fdc.h"
#include "storage/image/FloppyImage.h"

bool Fdc::writeBack(FloppyDisk& disk, u64 offset, u64 length) {
    if (!disk.canWriteBack || disk.path.empty() || offset + length > disk.data.size() || !persistWrites) return true;
    const bool kept = !disk.image || disk.image->write(disk.data, offset, length);
    if (!kept)
        tellWriteLost(disk, disk.path,
                      disk.image && floppy::replacedAt(disk.image->path, disk.image->dev, disk.image->ino));
    return kept;
}

void Fdc::tellWriteLost(const FloppyDisk& disk, const std::string& file, bool replaced) const {
    if (!writeLostHook) return;
    const size_t slash = file.find_last_of('/');
    const char letter = char('A' + (&disk == &drives[1] ? 1 : 0));
    const std::string said = std::string("Drive ") + letter + ": write NOT saved to " +
                             (slash == std::string::npos ? file : file.substr(slash + 1));
    // Another file at the name: the disk put in again reads that one and its writes reach it.
    writeLostHook(replaced ? said + ", which was replaced on the host (put the disk in again to go on with the new file)"
                           : said + " (see console)");
}

// Writes the bytes just put at `offset` back into the file. A raw or DIM file that did not take
// them all gives the disk its old bytes back, so the disk shows what its file holds; an MSA disk
// keeps them in memory, for the next whole save of the file to carry.
bool Fdc::sectorsKept(FloppyDisk& disk, u64 offset, const std::vector<u8>& before) {
    if (writeBack(disk, offset, before.size())) return true;
    if (disk.container != ContainerMsa) std::copy(before.begin(), before.end(), disk.data.begin() + long(offset));
    return false;
}
