// The decoding tables as a whole: every entry's handler instance against its info record, the
// exec-only form, the 68040 floating-point gate, the builder choice by model and the loop bit.
#include "tests/cpu/TestHost.h"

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
#include <stdexcept>
#include <string>
#include <vector>

using namespace ruzar;
using varko::cputest::TestHost;

namespace {

// A handler instance as the compiler named it: family and template arguments.
struct Instance {
    std::string family;
    int core = -1;   // -1 for a dasm handler
    u32 instr = 0, mode = 0, size = 0;
    InstrInfo info() const { return { instr, mode, size }; }
};

// Reads the instances behind the tables' thunks from this binary's own symbol table, so the
// check does not go through the registration code it checks.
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
                                   u32(std::stoul(m[4].str())), u32(std::stoul(m[5].str())),
                                   u32(std::stoul(m[6].str())) };
                    byAddress_[base + sym[k].st_value] = inst;
                }
                std::free(plain);
            }
        }
    }

    bool empty() const { return byAddress_.empty(); }
    std::optional<Instance> of(ExecFn f) const { return find(reinterpret_cast<uintptr_t>(f)); }
    std::optional<Instance> of(DasmFn f) const { return find(reinterpret_cast<uintptr_t>(f)); }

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

const HandlerNames& names() {
    static const HandlerNames n;
    return n;
}

void sentinelExec(Ruzar&, u16) {}
void sentinelDasm(const Ruzar&, StrWriter&, u32&, u16) {}

struct Snapshot {
    std::vector<ExecFn> exec, loop;
    std::vector<DasmFn> dasm;
    std::vector<InstrInfo> info;
    explicit Snapshot(const Ruzar& cpu)
        : exec(cpu.execTable, cpu.execTable + 65536), loop(cpu.loopTable, cpu.loopTable + 65536),
          dasm(cpu.dasmTable, cpu.dasmTable + 65536), info(cpu.infoTable, cpu.infoTable + 65536) {}
};

void scramble(Ruzar& cpu) {
    for (u32 op = 0; op <= 0xFFFF; op++) {
        cpu.execTable[op] = sentinelExec;
        cpu.loopTable[op] = sentinelExec;
        cpu.dasmTable[op] = sentinelDasm;
        cpu.infoTable[op] = { 999, 99, 99 };
    }
}

} // namespace

TEST(Tables, EveryEntryIsTheInstanceItsInfoRecordNames) {
    ASSERT_FALSE(names().empty()) << "no handler symbols in the test binary";
    TestHost cpu;
    int illegal = 0;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        InstrInfo info = cpu.getInstrInfo(u16(op));
        auto exec = names().of(cpu.execTable[op]);
        auto dasm = names().of(cpu.dasmTable[op]);
        ASSERT_TRUE(exec && dasm) << std::hex << op;
        ASSERT_EQ(exec->core, C68000) << std::hex << op;
        ASSERT_EQ(exec->info(), info) << std::hex << op << " exec" << exec->family;
        ASSERT_EQ(dasm->info(), info) << std::hex << op << " dasm" << dasm->family;
        ASSERT_EQ(dasm->family, exec->family) << std::hex << op;
        if (info.instr == ILLEGAL) {
            ASSERT_EQ(exec->family, "Illegal") << std::hex << op;
            illegal++;
        }
    }
    EXPECT_EQ(illegal, 11529);
}

TEST(Tables, OpcodeMapSpotChecks) {
    struct Case { u16 op; const char* family; InstrInfo info; };
    const Case cases[] = {
        { 0x4AFC, "Illegal", { ILLEGAL, MODE_IP, 0 } },     // the ILLEGAL instruction: default fill
        { 0x4AFA, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x4E74, "Illegal", { ILLEGAL, MODE_IP, 0 } },     // RTD is the 68010's
        { 0x60FF, "Bra", { BRA, MODE_IP, 1 } },             // a byte branch, not a long one
        { 0x6000, "Bra", { BRA, MODE_IP, 2 } },
        { 0x61FF, "Bsr", { BSR, MODE_IP, 1 } },
        { 0x67FF, "Bcc", { BEQ, MODE_IP, 1 } },
        { 0x6F00, "Bcc", { BLE, MODE_IP, 2 } },
        { 0x51C8, "Dbcc", { DBF, MODE_IP, 2 } },            // Scc's mode field 1 is DBcc
        { 0x50C8, "Dbcc", { DBT, MODE_IP, 2 } },
        { 0x5FCF, "Dbcc", { DBLE, MODE_IP, 2 } },
        { 0x50F9, "SccEa", { ST, MODE_AL, 1 } },
        { 0x50FA, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0108, "MovepEaDx", { MOVEP, MODE_DI, 2 } },     // the bit instructions' An field
        { 0x01C8, "MovepDxEa", { MOVEP, MODE_DI, 4 } },
        { 0x013C, "BitDxEa", { BTST, MODE_IM, 1 } },
        { 0x083C, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x0848, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x003C, "Andiccr", { ORICCR, MODE_IM, 1 } },
        { 0x3008, "Move0", { MOVE, MODE_AN, 2 } },
        { 0x1008, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x2E7C, "Movea", { MOVEA, MODE_IM, 4 } },
        { 0x4E4F, "Trap", { TRAP, MODE_IP, 4 } },
        { 0x7EFF, "Moveq", { MOVEQ, MODE_IM, 4 } },
        { 0x7100, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0x8108, "AbcdEa", { SBCD, MODE_PD, 1 } },
        { 0xB108, "Cmpm", { CMPM, MODE_PI, 1 } },
        { 0xC188, "ExgAxDy", { EXG, MODE_IP, 4 } },
        { 0xC180, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xE000, "ShiftIm", { ASR, MODE_IM, 1 } },
        { 0xE7F9, "ShiftEa", { ROL, MODE_AL, 2 } },
        { 0xEFFF, "Illegal", { ILLEGAL, MODE_IP, 0 } },
        { 0xA000, "LineA", { LINE_A, MODE_IP, 0 } },
        { 0xF200, "LineF", { LINE_F, MODE_IP, 0 } },
    };
    ASSERT_FALSE(names().empty());
    TestHost cpu;
    for (const Case& c : cases) {
        auto exec = names().of(cpu.execTable[c.op]);
        ASSERT_TRUE(exec) << std::hex << c.op;
        EXPECT_EQ(exec->family, c.family) << std::hex << c.op;
        EXPECT_EQ(exec->info(), c.info) << std::hex << c.op;
        EXPECT_EQ(cpu.loopTable[c.op], nullptr) << std::hex << c.op;
    }
}

TEST(Tables, ExecOnlyFormMatchesFullFormAndKeepsDasm) {
    TestHost cpu;
    const Snapshot full(cpu);
    scramble(cpu);
    cpu.createJumpTable<C68000>(M68000, false);
    for (u32 op = 0; op <= 0xFFFF; op++) {
        ASSERT_EQ(cpu.execTable[op], full.exec[op]) << std::hex << op;
        ASSERT_EQ(cpu.infoTable[op], full.info[op]) << std::hex << op;
        ASSERT_EQ(cpu.loopTable[op], nullptr) << std::hex << op;
        ASSERT_EQ(cpu.dasmTable[op], sentinelDasm) << std::hex << op;
    }
    // The full form ignores the model: no floating-point gate there.
    scramble(cpu);
    cpu.createJumpTable<C68000>(M68040, true);
    const Snapshot again(cpu);
    EXPECT_TRUE(again.exec == full.exec && again.dasm == full.dasm && again.info == full.info);
}

TEST(Tables, Fpu68040GateTakesOnlyCoprocessorOneWords) {
    ASSERT_FALSE(names().empty());
    TestHost cpu;
    const Snapshot before(cpu);
    cpu.createJumpTable<C68000>(M68040, false);

    std::map<std::string, int> perFamily;
    for (u32 op = 0; op <= 0xFFFF; op++) {
        EXPECT_EQ(cpu.dasmTable[op], before.dasm[op]);
        if (cpu.execTable[op] == before.exec[op]) {
            ASSERT_EQ(cpu.infoTable[op], before.info[op]) << std::hex << op;
            continue;
        }
        ASSERT_GE(op, 0xF200u);
        ASSERT_LE(op, 0xF37Bu);
        auto exec = names().of(cpu.execTable[op]);
        ASSERT_TRUE(exec) << std::hex << op;
        EXPECT_EQ(exec->info(), cpu.getInstrInfo(u16(op))) << std::hex << op;
        perFamily[exec->family]++;
    }
    const std::map<std::string, int> expected = { { "FBcc", 64 }, { "FDbcc", 8 }, { "FGen", 64 },
        { "FRestore", 36 }, { "FSave", 34 }, { "FScc", 50 }, { "FTrapcc", 3 } };
    EXPECT_EQ(perFamily, expected);

    struct Case { u16 op; InstrInfo info; };
    const Case cases[] = {
        { 0xF200, { 149, MODE_DN, 0 } }, { 0xF23C, { 149, MODE_IM, 0 } },
        { 0xF23D, { 149, MODE_IP, 0 } }, { 0xF23F, { 149, MODE_IP, 0 } },
        { 0xF248, { 190, MODE_IP, 2 } }, { 0xF27C, { 202, MODE_IP, 0 } },
        { 0xF27B, { 202, MODE_IP, 4 } }, { 0xF2DF, { 188, MODE_IP, 4 } },
        { 0xF318, { LINE_F, MODE_IP, 0 } },   // FSAVE (An)+
        { 0xF360, { LINE_F, MODE_IP, 0 } },   // FRESTORE -(An)
        { 0xF2A0, { LINE_F, MODE_IP, 0 } }, { 0xF27D, { LINE_F, MODE_IP, 0 } },
    };
    for (const Case& c : cases) EXPECT_EQ(cpu.getInstrInfo(c.op), c.info) << std::hex << c.op;
}

TEST(Tables, FpuStubStopsTheRunAndChangesNothing) {
    TestHost cpu;
    cpu.createJumpTable<C68000>(M68040, false);
    cpu.loadWords(0x1000, { 0xF200, 0x4E71 });
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    cpu.reg.d[3] = 0x12345678;
    const Registers regs = cpu.reg;
    const i64 clock = cpu.clock;
    try {
        cpu.execute();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to execute an unsupported FPU instruction.");
    }
    EXPECT_EQ(cpu.reg.pc, 0x1002u);
    EXPECT_EQ(cpu.clock, clock);
    EXPECT_EQ(cpu.getSR(), 0x2700);
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(cpu.reg.d[n], regs.d[n]);
        EXPECT_EQ(cpu.reg.a[n], regs.a[n]);
    }
}

TEST(Tables, SetModelRunsTheBuildersOfBothModels) {
    // Only the 68000 builder exists: its run shows as a rewritten exec entry, and its full
    // form as a rewritten dasm entry.
    struct Case { Model cpu, dasm; bool execBuilt, dasmBuilt; };
    const Case cases[] = {
        { M68000, M68000, true, true },   { M68000, M68010, true, false },
        { M68000, M68020, true, false },  { M68010, M68000, true, true },
        { M68010, M68010, false, false }, { M68020, M68000, true, true },
        { M68030, M68000, true, true },   { M68020, M68030, false, false },
        { M68030, M68030, false, false },
    };
    TestHost cpu;
    for (const Case& c : cases) {
        cpu.cpuModel = M68040;
        cpu.dasmModel = M68040;
        cpu.execTable[0x4E71] = sentinelExec;
        cpu.dasmTable[0x4E71] = sentinelDasm;
        cpu.flags |= CPU_LOOPING;
        cpu.setModel(c.cpu, c.dasm);
        EXPECT_EQ(cpu.cpuModel, c.cpu);
        EXPECT_EQ(cpu.dasmModel, c.dasm);
        EXPECT_EQ(cpu.execTable[0x4E71] != sentinelExec, c.execBuilt) << c.cpu << "/" << c.dasm;
        EXPECT_EQ(cpu.dasmTable[0x4E71] != sentinelDasm, c.dasmBuilt) << c.cpu << "/" << c.dasm;
        EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
    }
}

TEST(Tables, SetModelWithTheHeldModelsRebuildsNothing) {
    TestHost cpu;
    cpu.execTable[0x4E71] = sentinelExec;
    cpu.flags = CPU_LOOPING | CPU_CHECK_IRQ;
    cpu.setModel(M68000, M68000);
    EXPECT_EQ(cpu.execTable[0x4E71], sentinelExec);
    EXPECT_EQ(cpu.flags, CPU_LOOPING | CPU_CHECK_IRQ);
}

TEST(LoopMode, OpcodeWithoutLoopEntryRunsFromTheExecTable) {
    TestHost cpu;
    cpu.loadWords(0x1000, { 0x4E71, 0x4E71 });   // NOP; the 68000 tables have no loop entries
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    cpu.flags = CPU_LOOPING;
    const i64 clock = cpu.clock;
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, 0x1002u);
    EXPECT_EQ(cpu.clock - clock, 4);
    EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
}

TEST(LoopMode, FaultOfTheLoopInstructionEndsLoopMode) {
    TestHost cpu;
    cpu.fillVectors(0x2000);
    cpu.loadWords(0x1000, { 0x3010, 0x4E71 });   // MOVE.W (A0),D0 with A0 odd
    cpu.setSupervisorState(0x2700, 0x8000);
    cpu.startAt(0x1000);
    cpu.reg.a[0] = 0x3001;
    cpu.loopTable[0x3010] = cpu.execTable[0x3010];
    cpu.flags = CPU_LOOPING;
    cpu.execute();
    EXPECT_EQ(cpu.reg.pc0, 0x2000u + 3 * 4);     // the address-error vector
    EXPECT_EQ(cpu.flags & CPU_LOOPING, 0);
}
