#pragma once
// The ACSI hard-disk bus behind the DMA chip and its eight targets.
#include <vector>

#include "machine/Types.h"

class Acsi {
public:
    struct Target {
        u8 senseCode = 0;
        u32 infoLba = 0;
        u8 infoValid = 0;
    };

    int curTarget = 0;
    int cmdPos = 0;
    u8 cmd[16] = {};
    u8 opcode = 0;
    int status = 0;
    u8 errLatch = 0;
    std::vector<u8> resp;
    int respLen = 0;
    u8 dataOut = 0;
    u8 usWritePending = 0;
    Target targets[8];

    // Not built yet: no target answers, so no data phase ever starts.
    bool anyEnabled() const { return false; }
    void reset() {
        cmdPos = 0;
        status = 0;
        respLen = 0;
        resp.clear();
    }
};
