// A core on the flat test RAM that disassembles words placed at an address, in a chosen syntax.
#pragma once

#include <gtest/gtest.h>

#include "tests/cpu/TestHost.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace varko::dasmtest {

using ruzar::u16;
using ruzar::u32;

struct Line {
    std::string text;
    int length;
};

class DasmRig {
public:
    DasmRig() { host.logBus = false; }

    // The line and length of the words at addr in the given syntax.
    Line at(u32 addr, std::initializer_list<u16> words, ruzar::Syntax syntax) {
        host.loadWords(addr, words);
        return line(addr, syntax);
    }
    // Puts words at address 0 on.
    void load(const std::vector<u16>& words) {
        for (std::size_t i = 0; i < words.size(); i++) host.poke16(u32(2 * i), words[i]);
    }
    // A disassembler model beside a CPU model.
    void models(ruzar::Model cpu, ruzar::Model dasm) { ASSERT_TRUE(host.setModel(cpu, dasm)); }
    Line line(u32 addr, ruzar::Syntax syntax) {
        host.setDasmSyntax(syntax);
        char text[ruzar::kDasmLineMax];
        const int length = host.disassemble(text, addr);
        return { text, length };
    }

    cputest::TestHostBase host;
};

}  // namespace varko::dasmtest
