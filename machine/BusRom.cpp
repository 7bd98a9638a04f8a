// TOS ROM and cartridge images: loading, placement and the reset vectors.
#include <algorithm>
#include <cstdio>

#include "config/HostFile.h"
#include "machine/Bus.h"

namespace {
namespace hostfile = varko::hostfile;

// A TOS comes as 192, 256, 512 or 1024 KB, and its header's base (the long after the version and
// the reset address) tells which window it was built for. An image that fails either still loads,
// since it may boot as far as it can, but one line for each fault tells the user why it may not:
// an odd size moves a 192 KB TOS to $E00000 as surely as padding does.
void warnOddTos(const std::vector<u8>& rom, u32 tosBase, const std::string& path) {
    const size_t size = rom.size();
    if (size != 192 * 1024 && size != 256 * 1024 && size != 512 * 1024 && size != 1024 * 1024)
        std::fprintf(stderr, "[Bus] TOS image of %zu B is not a size a TOS comes in (192, 256, 512 or 1024 KB): %s\n",
                     size, path.c_str());
    if (size < 12 || rom[0] != 0x60) return;   // no BRA at the start: no TOS header to weigh
    const u32 headerBase = u32(rom[9]) << 16 | u32(rom[10]) << 8 | rom[11];   // 24 address bits
    const char* builtFor = headerBase == 0xFC0000   ? "a 192 KB TOS"
                           : headerBase == 0xE00000 ? "a TOS over 192 KB"
                                                    : nullptr;
    if (!builtFor || headerBase == tosBase) return;
    // The size in bytes: in whole kilobytes an image a few bytes over 192 KB reads as 192 KB.
    std::fprintf(stderr,
                 "[Bus] TOS header's base $%06X belongs to %s, but the image is %zu B (%s 196608 B = 192 KB), so it "
                 "maps at $%06X, where that TOS cannot start: %s\n",
                 headerBase, builtFor, size, size > Bus::kRomSmallMax ? "over" : "not over", tosBase, path.c_str());
}

const char* cartKind(u32 magic) {
    if (magic == 0xABCDEF42) return "application (launched by TOS)";
    if (magic == 0xFA52235F) return "diagnostic (jump to $FA0004 at reset)";
    return "unknown (no magic)";
}
}  // namespace

bool Bus::loadTos(const std::string& path) {
    std::vector<u8> image;
    // A size that cannot be read back in full is refused, never zero-filled.
    const hostfile::WholeFile r = hostfile::readWhole(path, kRomMax, image);
    switch (r.result) {
    case hostfile::Read::Missing:
        std::fprintf(stderr, "[Bus] TOS not found: %s\n", path.c_str());
        return false;
    case hostfile::Read::NotRegular:
        std::fprintf(stderr, "[Bus] TOS is not a regular file: %s\n", path.c_str());
        return false;
    case hostfile::Read::BadSize:
        std::fprintf(stderr, "[Bus] invalid TOS (%lld B, max %lld B): %s\n", r.size < 0 ? 0 : r.size,
                     (long long)kRomMax, path.c_str());
        return false;
    case hostfile::Read::Short:
        std::fprintf(stderr, "[Bus] TOS read incomplete (%zu of %lld B): %s\n", r.got, r.size,
                     path.c_str());
        return false;
    case hostfile::Read::Ok: break;
    }
    rom.swap(image);
    tosPath = path;
    tosBase = rom.size() <= kRomSmallMax ? 0xFC0000 : 0xE00000;
    tosVersion = rom.size() >= 4 ? u16(rom[2] << 8 | rom[3]) : 0;
    seedResetVectors();
    // The size in bytes: a whole number of KB would hide a file a few bytes off a ROM's size.
    std::fprintf(stderr, "[Bus] TOS loaded: %s (%zu bytes @ $%06X, version $%04X)\n", path.c_str(), rom.size(),
                 tosBase, tosVersion);
    warnOddTos(rom, tosBase, path);
    return true;
}

bool Bus::loadCart(const std::string& path) {
    std::vector<u8> image;
    const hostfile::WholeFile r = hostfile::readWhole(path, kCartMax, image);
    switch (r.result) {
    case hostfile::Read::Missing:
        std::fprintf(stderr, "[Bus] cartridge not found: %s\n", path.c_str());
        return false;
    case hostfile::Read::NotRegular:
        std::fprintf(stderr, "[Bus] cartridge is not a regular file: %s\n", path.c_str());
        return false;
    case hostfile::Read::BadSize:
        std::fprintf(stderr, "[Bus] invalid cartridge (%lld B, max %zu B): %s\n", r.size < 0 ? 0 : r.size,
                     size_t(kCartMax), path.c_str());
        return false;
    case hostfile::Read::Short:
        std::fprintf(stderr, "[Bus] cartridge read incomplete (%zu of %lld B): %s\n", r.got, r.size,
                     path.c_str());
        return false;
    case hostfile::Read::Ok: break;
    }
    cart.swap(image);
    const u32 magic = cart.size() >= 4 ? u32(cart[0]) << 24 | u32(cart[1]) << 16 | u32(cart[2]) << 8 | cart[3] : 0;
    cartPath = path;
    std::fprintf(stderr, "[Bus] cartridge loaded: %s (%zu KB @ $FA0000, magic $%08X, %s)\n", path.c_str(),
                 cart.size() / 1024, magic, cartKind(magic));
    return true;
}

void Bus::ejectCart() {
    if (!cart.empty()) {
        std::fprintf(stderr, "[Bus] cartridge ejected: %s\n", cartPath.c_str());
        cart.clear();
    }
    cartPath.clear();
}

void Bus::seedResetVectors() {
    const size_t n = std::min<size_t>({8, rom.size(), ram.size()});
    for (size_t i = 0; i < n; ++i) ram[i] = rom[i];
}
