#pragma once
// The STE enhanced joystick ports at $FF9200-$FF9223: fire buttons $FF9200/$FF9201 (read; $FF9200
// word only), directions and row select $FF9202/$FF9203 (read directions, write the select word),
// paddle positions $FF9211-$FF9217 (odd bytes, read) and the light-pen position $FF9220-$FF9223
// (read, word only).
#include "base/Types.h"

class Cpu68k;
struct StateArchive;

class StePads {
public:
    static constexpr u32 kFirst = 0xFF9200;
    static constexpr u32 kLast = 0xFF9223;
    static constexpr u32 kFire = 0xFF9200;
    static constexpr u32 kDirections = 0xFF9202;
    static constexpr u32 kSelectHigh = 0xFF9202;
    static constexpr u32 kSelectLow = 0xFF9203;
    static constexpr u32 kPaddleLast = 0xFF9217;
    static constexpr u32 kLightPen = 0xFF9220;

    u16 padSelect = 0;      // a selected row is a 0 bit: bit 0 row 0 of pad A, bit 4 of pad B
    u8 padA = 0;            // ST joystick format: bit 0 up, 1 down, 2 left, 3 right, 7 fire
    u8 padB = 0;
    bool megaStePads = false;
    float padAxes[4] = {};  // pad A x, y, pad B x, y in [-1, 1]
    bool padAnalogA = false;
    bool padAnalogB = false;

    // accessSize is the width of the CPU access; byte accesses to the word-only registers raise
    // a bus error through the CPU when there is one.
    u8 read(u32 a, u8 accessSize, Cpu68k* cpu) const;
    void write(u32 a, u8 v, u8 accessSize, Cpu68k* cpu);

    void serialize(StateArchive& ar);
};
