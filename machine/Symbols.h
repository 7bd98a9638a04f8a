#pragma once
// Debugger symbols: names for 24-bit ST addresses, from a TOS program's symbol table or a text list.
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Types.h"

class SymbolTable {
public:
    struct Sym {
        std::string name;
        u32 addr = 0;
    };

    static constexpr u64 kMaxSymbolTable = 0x4000000;   // 64 MiB

    std::vector<Sym> syms;                          // sorted by address after finalize()
    std::unordered_map<std::string, u32> byName;    // lower-case name -> lowest address

    // Replaces the table by the symbols of a file; a failed load keeps the current table.
    bool load(const std::string& path, u32 base);
    bool loadTosProgram(const std::string& path, u32 base);
    bool loadSymText(const std::string& path);
    void finalize();
    void clear();
    bool lookup(const std::string& name, u32& address) const;
    // The last symbol at or below the address, or an empty string.
    std::string nameFor(u32 address, u32* offset = nullptr) const;
};
