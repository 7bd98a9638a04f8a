#include "machine/Bus.h"
#include "base/StateArchive.h"
#include "machine/Cpu68k.h"

namespace {
bool supportedRamKb(size_t bytes) {
    if (bytes % 1024) return false;
    for (size_t kb : {128, 256, 512, 640, 1024, 2048, 4096})
        if (bytes / 1024 == kb) return true;
    return false;
}
}  // namespace

void Bus::serialize(StateArchive& ar) {
    ar.vec(ram);
    ar.mark("bus.cart");
    ar.vec(cart);
    if (ar.loading) {
        ar.check(cart.size() <= kCartMax, "Bus::cart.size() dépasse la fenêtre cartouche 128 Ko");
        ar.check(supportedRamKb(ram.size()), "Bus::ram.size() hors des configs ST supportées");
    }

    u32 type = u32(machineType);
    ar.mark("bus.machineType");
    ar.value(type);
    ar.mark("bus.tosBase");
    ar.value(tosBase);
    ar.value(tosVersion);
    // A value no byte holds becomes $FF, which no model has, so the machine's model check refuses it.
    if (ar.loading) machineType = MachineType(type <= 0xFF ? type : 0xFF);
    ar.flag(resetOverlay);
    ar.value(lastData);
    ar.value(blitPreStartBegin);
    ar.value(blitPreStartEnd);
    ar.flag(blitCountCpuAccesses);
    if (ar.loading && cpu) cpu->refreshPlainBus();
    mste.serializeControl(ar);

    u8 fpuBlock[Fpu::kStateBytes];
    fpu.saveState(fpuBlock);
    ar.mark("bus.fpu");
    ar.raw(fpuBlock, sizeof fpuBlock);
    if (ar.loading) {
        fpu.loadState(fpuBlock);
        ar.check(fpu.xferLen <= 96 && fpu.xferPos >= 0 && fpu.xferPos <= fpu.xferLen);
        // The step the dialogue takes once its transfer ends, and the logged-lines count it caps at 32.
        const i32 after = i32(fpu.after);
        ar.check(after >= 0 && after <= i32(Fpu::After::restore) && fpu.traceCount >= 0 && fpu.traceCount <= 32,
                 "Fpu::after/traceCount out of range");
    }

    mste.serializeScu(ar);
    pads.serialize(ar);

    ar.value(accessSize);
    if (ar.loading) ioFaultBuilt = false;
}
