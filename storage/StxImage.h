#pragma once
// A Pasti STX track image: tracks with their sectors, fuzzy masks and timing.
#include <memory>
#include <vector>

#include "machine/Types.h"

class StxImage {
public:
    int sides = 0;
    int tracksPerSide = 0;

    // Not built yet: every STX file is refused, so a drive never holds one.
    static std::unique_ptr<StxImage> parse(const std::vector<u8>&) { return nullptr; }
};
