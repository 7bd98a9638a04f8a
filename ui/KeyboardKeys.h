#pragma once
// The keys of the ST keyboard as the keyboard window's picture shows them: one table for the
// window's click rectangles and for the program that draws the picture at build time, so the two
// never disagree.
#include "base/Types.h"

// One key drawn on the picture: its corners as fractions of the picture's size.
struct KeyboardKey {
    float x0, y0, x1, y1;
    u8 scancode;
    const char* label;
    bool latching;
};
constexpr int kKeyboardKeyCount = 92;
extern const KeyboardKey kKeys[kKeyboardKeyCount];
