// The keyboard processor's command parser, fed through its ACIA data register: commands,
// memory loads and executes, the custom programs, with the clock ticking, the mouse moving and
// the CPU side reading what it answers. Each run starts from the processor as it was after reset.
#include "tests/fuzz/FuzzSupport.h"

namespace {
struct Keyboard {
    std::unique_ptr<Machine> machine;
    std::vector<u8> fresh;   // the processor's state after its reset

    Keyboard() {
        machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
        machine->ikbd.resetHw();
        machine->ikbd.onResetResponse();
        StateArchive ar = StateArchive::writer(fresh);
        machine->ikbd.serialize(ar);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Keyboard k;
    Ikbd& ikbd = k.machine->ikbd;
    StateArchive restore = StateArchive::reader(k.fresh.data(), k.fresh.size());
    ikbd.serialize(restore);
    if (!restore.ok) std::abort();
    for (size_t i = 0; i < size; ++i) {
        ikbd.write8(0xFFFC02, data[i]);
        if (i % 8 == 7) {
            ikbd.onVbl(1);
            ikbd.mouseEvent(int(data[i] & 15) - 8, int(data[i] >> 4) - 8, data[i] & 1, data[i] & 2);
            ikbd.keyEvent(data[i] & 0x7F, !(data[i] & 0x80));
            for (int n = 0; n < 16; ++n) {
                ikbd.onRxDeliver();
                ikbd.read8(0xFFFC02);
            }
        }
    }
    return 0;
}
