// The 68010 and 68020 tests' set-up: a model's tables and one piece of code at kCode.
#pragma once

#include "tests/cpu/InstrRig.h"

#include <vector>

namespace varko::cputest {

// Builds the model's tables, loads code at kCode and puts the CPU there, logs and clock cleared.
inline void loadModelCode(CpuRig<>& cpu, ruzar::Model model, const std::vector<u16>& code) {
    cpu.useModel(model);
    for (std::size_t i = 0; i < code.size(); i++) cpu.poke16(kCode + 2 * u32(i), code[i]);
    cpu.place({code[0]});
}

}  // namespace varko::cputest
