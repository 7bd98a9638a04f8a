// The modem's command side: the bytes the ST sends in command mode (line editing, echo, AT
// commands) and the numbers an ATD names. Dials are not made: a fuzzed host name would go out to
// the resolver, so the input's D commands become I, and the numbers go to the parser alone.
#include "tests/fuzz/FuzzSupport.h"

#include "net/HayesModem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto machine = std::make_unique<Machine>(512 * 1024, CpuCore::Ruzar, MachineType::St);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string host;
    int port = 0;
    if (HayesModem::dialTarget(text, host, port) && (host.empty() || port < 1 || port > 65535)) std::abort();

    HayesModem modem(machine->serialPort);
    for (size_t i = 0; i < size; ++i) {
        const u8 c = data[i] == 'D' || data[i] == 'd' ? u8('I') : data[i];
        modem.onTx(c);
        if (modem.dialling() || modem.online()) std::abort();
    }
    return 0;
}
