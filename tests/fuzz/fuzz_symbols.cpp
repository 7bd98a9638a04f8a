// Symbol files: TOS program symbol tables and text lists, loaded from a file and looked up.
#include "machine/Symbols.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::scratchFile("symbols", data, size);
    SymbolTable t;
    if (t.load(path, 0x12340)) {
        u32 offset = 0;
        for (u32 a : {0u, 0x12340u, 0xFC0030u, 0xFFFFFFu}) t.nameFor(a, &offset);
        u32 address = 0;
        t.lookup("main", address);
    }
    std::remove(path.c_str());
    return 0;
}
