// The DMA chip's hard-disk side: command bytes handed to the ACSI targets, and each data phase
// moved between RAM and the target in one bulk transfer.
#include <cstdio>
#include <vector>

#include "base/MemoryPort.h"
#include "storage/Fdc.h"

void Fdc::writeAcsi(u32, u8 byte) {
    irqFlags &= u8(~8);
    if (irqFlags == 0) setIntrqLine(false);
    bool transferred = false;
    if (!(dmaMode & 0x02) && acsi.cmdPos != 1) {
        // A1 low: the first byte, target number and opcode; $1F escapes to a full 8-bit opcode.
        acsi.selectTarget(byte >> 5);
        if ((byte & 0x1F) == 0x1F) {
            acsi.status = 0;
            acsi.errLatch = 0;
        } else {
            acsi.feedByte(byte & 0x1F);
        }
    } else if (acsi.feedByte(byte) && (acsi.status & 0xFF) == 0 && acsi.respLen != 0) {
        transferred = acsiDmaTransfer();
    }
    if (acsi.targetEnabled()) {
        // A data phase run by this byte has set the error bit from its own outcome.
        if (!transferred) dmaError = acsi.errLatch != 0;
        fdcSetIrq(8);
    }
}

bool Fdc::acsiDmaTransfer() {
    if ((dmaMode & 0xC0) || acsi.respLen == 0 || bool(dmaMode & 0x100) != bool(acsi.dataOut)) return false;
    if (memory) memory->flushCpuCache();
    const u32 len = u32(acsi.respLen);
    const u64 ram = memory ? memory->ramSize() : 0;
    bool failed = false;
    if (ram < u64(dmaAddr) + len) {
        std::fprintf(stderr, "[ACSI] DMA outside RAM: $%06x+%d — transfer skipped\n", unsigned(dmaAddr), acsi.respLen);
        failed = true;
    } else if (acsi.dataOut) {
        std::vector<u8> data(len);
        memory->dmaRead(dmaAddr, data.data(), len);
        acsi.writeToDisk(data.data(), int(len));
    } else {
        memory->dmaWrite(dmaAddr, acsi.resp.data(), len);
    }
    dmaAddr = (dmaAddr + len) & dmaAddrMask();
    acsi.respLen = 0;
    acsi.dataOut = 0;
    acsi.usWritePending = 0;
    dmaError = failed || acsi.errLatch;
    fdcSetIrq(8);
    return true;
}
