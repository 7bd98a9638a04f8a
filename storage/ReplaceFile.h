#pragma once
// A file the user owns rewritten whole: the bytes go into a fresh temporary beside it, which then
// takes the file's name by a rename, so the old contents stay until the new ones are complete.
#include <string>
#include <vector>

#include "base/Types.h"

namespace varko::storagefile {

enum class Replace { Ok, NoTemporary, WriteFailed, RenameFailed };

struct Replaced {
    Replace result = Replace::Ok;
    int error = 0;         // errno of a failed rename
    u64 dev = 0, ino = 0;  // identity of the new file
};

// The temporary gets permission bits `mode`; stale temporaries of this name from an interrupted
// save are removed first.
Replaced replaceWhole(const std::string& path, const std::vector<u8>& bytes, unsigned mode);

}  // namespace varko::storagefile
