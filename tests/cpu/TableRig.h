// What the decoding-table tests share: the handler instances behind the tables' entries, read
// from the test binary's own symbol table (so that table checks do not go through the
// registration code they check), a copy of the four tables, and a scrambled fill that shows
// which entries a builder writes.
#pragma once

#include "cpu/Ruzar.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace varko::cputest {

// A handler instance as the compiler named it: family and template arguments.
struct Instance {
    std::string family;
    int core = -1;   // -1 for a dasm handler
    ruzar::u32 instr = 0, mode = 0, size = 0;
    ruzar::InstrInfo info() const { return { instr, mode, size }; }
};

class HandlerNames {
public:
    HandlerNames() {
        std::ifstream in("/proc/self/exe", std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.size() < sizeof(Elf64_Ehdr)) return;
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
        const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
        const std::regex pattern(R"(Ruzar::(exec|dasm)(\w+)<(?:\(ruzar::Core\)(\d+), )?)"
                                 R"(\(ruzar::Instr\)(\d+), \(ruzar::Mode\)(\d+), (\d+)>)");
        uintptr_t base = loadBase();
        for (int i = 0; i < eh->e_shnum; i++) {
            if (sh[i].sh_type != SHT_SYMTAB) continue;
            const char* names = file.data() + sh[sh[i].sh_link].sh_offset;
            const auto* sym = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
            for (std::size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); k++) {
                const char* mangled = names + sym[k].st_name;
                if (ELF64_ST_TYPE(sym[k].st_info) != STT_FUNC || !std::strstr(mangled, "Thunk"))
                    continue;
                int status = 0;
                char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
                if (!plain) continue;
                std::cmatch m;
                if (std::regex_search(plain, m, pattern)) {
                    Instance inst{ m[2].str(), m[3].matched ? std::stoi(m[3].str()) : -1,
                                   ruzar::u32(std::stoul(m[4].str())), ruzar::u32(std::stoul(m[5].str())),
                                   ruzar::u32(std::stoul(m[6].str())) };
                    byAddress_[base + sym[k].st_value] = inst;
                }
                std::free(plain);
            }
        }
    }

    bool empty() const { return byAddress_.empty(); }
    std::optional<Instance> of(ruzar::ExecFn f) const { return find(reinterpret_cast<uintptr_t>(f)); }
    std::optional<Instance> of(ruzar::DasmFn f) const { return find(reinterpret_cast<uintptr_t>(f)); }

private:
    static uintptr_t loadBase() {
        uintptr_t base = 0;
        // The first object reported is the executable itself.
        dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
            *static_cast<uintptr_t*>(out) = info->dlpi_addr;
            return 1;
        }, &base);
        return base;
    }
    std::optional<Instance> find(uintptr_t a) const {
        auto it = byAddress_.find(a);
        if (it == byAddress_.end()) return std::nullopt;
        return it->second;
    }
    std::map<uintptr_t, Instance> byAddress_;
};

inline const HandlerNames& handlerNames() {
    static const HandlerNames n;
    return n;
}

inline void sentinelExec(ruzar::Ruzar&, ruzar::u16) {}
inline void sentinelDasm(const ruzar::Ruzar&, ruzar::StrWriter&, ruzar::u32&, ruzar::u16) {}

struct Snapshot {
    std::vector<ruzar::ExecFn> exec, loop;
    std::vector<ruzar::DasmFn> dasm;
    std::vector<ruzar::InstrInfo> info;
    explicit Snapshot(const ruzar::Ruzar& cpu)
        : exec(cpu.execTable, cpu.execTable + 65536), loop(cpu.loopTable, cpu.loopTable + 65536),
          dasm(cpu.dasmTable, cpu.dasmTable + 65536), info(cpu.infoTable, cpu.infoTable + 65536) {}
};

inline void scramble(ruzar::Ruzar& cpu) {
    for (ruzar::u32 op = 0; op <= 0xFFFF; op++) {
        cpu.execTable[op] = sentinelExec;
        cpu.loopTable[op] = sentinelExec;
        cpu.dasmTable[op] = sentinelDasm;
        cpu.infoTable[op] = { 999, 99, 99 };
    }
}

// The counts of a built table.
struct Census {
    int illegal = 0, lineA = 0, lineF = 0, loops = 0;
    std::map<ruzar::u32, int> perInstr;   // words per Instr, the defaults included
    std::set<ruzar::ExecFn> exec, loop;
    std::set<ruzar::DasmFn> dasm;
    int instructions() const { return 65536 - illegal - lineA - lineF; }
};

// Checks every entry of the tables against its info record and counts them: the exec entry is
// an instance of `core` with the record's template arguments, the dasm entry (when checkDasm)
// the same family's instance with the same record, and a loop entry the same family's 68010
// instance with a loop Instr and the same Mode and Size.
inline Census checkTables(const ruzar::Ruzar& cpu, ruzar::Core core, bool checkDasm) {
    const HandlerNames& names = handlerNames();
    Census c;
    int failures = 0;
    auto fail = [&](ruzar::u32 op, const std::string& what) {
        if (failures++ < 10) ADD_FAILURE() << std::hex << "opcode $" << op << ": " << what;
    };
    for (ruzar::u32 op = 0; op <= 0xFFFF; op++) {
        const ruzar::InstrInfo info = cpu.getInstrInfo(ruzar::u16(op));
        c.perInstr[info.instr]++;
        c.illegal += info.instr == ruzar::ILLEGAL;
        c.lineA += info.instr == ruzar::LINE_A;
        c.lineF += info.instr == ruzar::LINE_F;
        c.exec.insert(cpu.execTable[op]);
        c.dasm.insert(cpu.dasmTable[op]);
        auto exec = names.of(cpu.execTable[op]);
        if (!exec) { fail(op, "exec entry is no handler instance"); continue; }
        if (exec->core != core) fail(op, "exec entry of core " + std::to_string(exec->core));
        if (exec->info() != info) fail(op, "exec" + exec->family + " against its info record");
        if (checkDasm) {
            auto dasm = names.of(cpu.dasmTable[op]);
            if (!dasm || dasm->family != exec->family || dasm->info() != info)
                fail(op, "dasm entry against exec" + exec->family);
        }
        if (!cpu.loopTable[op]) continue;
        c.loops++;
        c.loop.insert(cpu.loopTable[op]);
        auto loop = names.of(cpu.loopTable[op]);
        if (!loop || loop->family != exec->family || loop->core != ruzar::C68010 ||
            loop->instr < ruzar::ABCD_LOOP || loop->mode != info.mode || loop->size != info.size)
            fail(op, "loop entry against exec" + exec->family);
    }
    return c;
}

} // namespace varko::cputest
