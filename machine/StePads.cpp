/*
 * Answers CPU accesses to the STE pad ports from the stored pad state. A read masks the address to
 * 24 bits, then combines the pad bits with the rows chosen by earlier writes to padSelect. Paddle
 * positions ignore the row select and come from the analog axes or, without them, the direction
 * bits.
 */
#include "machine/StePads.h"

#include <cstring>

#include "machine/Cpu68k.h"
#include "base/StateArchive.h"

namespace {
constexpr size_t kPadBlock = 28;

// A paddle position from an analog axis: 4 at -1, 36 at the centre, 67 at +1.
u8 paddleFromAxis(float p) {
    if (p < -1.0f) return 4;
    if (p > 1.0f) p = 1.0f;
    // Centre gives 32768 / 1024 + 4 = 36; 0.5 gives n = 16383, then 49151 / 1024 = 47, so 51. The
    // offset keeps the dividend positive.
    const int n = int(p * 32767.0f);
    return u8((((n + 32768) / 1024) & 63) + 4);
}
// Without analog data the digital directions stand in: low, high or centred.
u8 paddleFromPad(bool low, bool high) { return low ? 4 : high ? 67 : 36; }
}  // namespace

u8 StePads::read(u32 address, u8 accessSize, Cpu68k* cpu) const {
    const u32 a = address & 0xFFFFFF;
    const bool lightPen = a >= kLightPen && a <= kLast;
    if ((a == kFire || lightPen) && accessSize == 1 && cpu) cpu->triggerBusError(a, false);
    if (lightPen) return 0;
    if (a > kPaddleLast) return 0xFF;
    // The initial padSelect of 0 selects both rows.
    const bool rowA = !(padSelect & 0x01), rowB = !(padSelect & 0x10);
    switch (a) {
    case kFire: return megaStePads ? 0xBF : 0xFF;
    case kFire + 1: {
        u8 v = 0xFF;
        // Pressed buttons read as 0: both fires with both rows selected give 0xF5.
        if ((padA & 0x80) && rowA) v &= u8(~0x02);
        if ((padB & 0x80) && rowB) v &= u8(~0x08);
        return v;
    }
    case kDirections: {
        // Pad bits are 1 when pressed but the port is active low, so A up with B right reads 0x7E.
        // An unselected row reads as all released.
        const u8 lo = rowA ? u8(~padA & 0x0F) : 0x0F;
        const u8 hi = rowB ? u8(~padB & 0x0F) : 0x0F;
        return u8(hi << 4 | lo);
    }
    case 0xFF9211: return padAnalogA ? paddleFromAxis(padAxes[0]) : paddleFromPad(padA & 4, padA & 8);
    case 0xFF9213: return padAnalogA ? paddleFromAxis(padAxes[1]) : paddleFromPad(padA & 1, padA & 2);
    case 0xFF9215: return padAnalogB ? paddleFromAxis(padAxes[2]) : paddleFromPad(padB & 4, padB & 8);
    case 0xFF9217: return padAnalogB ? paddleFromAxis(padAxes[3]) : paddleFromPad(padB & 1, padB & 2);
    default: return 0xFF;
    }
}

void StePads::write(u32 address, u8 v, u8 accessSize, Cpu68k* cpu) {
    const u32 a = address & 0xFFFFFF;
    // Each byte write keeps the other half. Both row bits lie in the low byte, so only kSelectLow
    // changes the selection.
    if (a == kSelectHigh) padSelect = u16((padSelect & 0x00FF) | v << 8);
    else if (a == kSelectLow) padSelect = u16((padSelect & 0xFF00) | v);
    else if (a == kFire && accessSize == 1 && cpu) cpu->triggerBusError(a, true);
}

// 28 bytes: padSelect, padA, padB, megaStePads, 3 reserved, the four axes, the two analog flags,
// 2 reserved.
void StePads::serialize(StateArchive& ar) {
    // Packed from the current fields even when loading, so a byte the archive leaves alone unpacks
    // to its present value.
    u8 pads[kPadBlock] = {};
    std::memcpy(pads + 0, &padSelect, 2);
    pads[2] = padA;
    pads[3] = padB;
    pads[4] = megaStePads ? 1 : 0;
    std::memcpy(pads + 8, padAxes, sizeof padAxes);
    pads[24] = padAnalogA ? 1 : 0;
    pads[25] = padAnalogB ? 1 : 0;
    ar.values(pads);
    if (ar.loading) {
        std::memcpy(&padSelect, pads + 0, 2);
        padA = pads[2];
        padB = pads[3];
        megaStePads = pads[4] != 0;
        std::memcpy(padAxes, pads + 8, sizeof padAxes);
        padAnalogA = pads[24] != 0;
        padAnalogB = pads[25] != 0;
    }
}
