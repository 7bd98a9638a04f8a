// Table entries of the 68010 and 68020 integer additions, the MMU instructions, the 68040 cache
// and block moves and the coprocessor interface; the FPU's are in DasmTableFpu.cpp.
#include "cpu/dasm/DasmTable.h"
#include "cpu/dasm/DasmMmu.h"

namespace ruzar {

namespace {

using dasm::TableWriter;

// Registers one bit-field instruction for data registers and control alterable memory. pcModes
// adds the two PC-relative words, at 0x3A and 0x3B above the base; the instructions that modify
// the field must pass false, since PC-relative operands cannot be written.
#define DASM_BITFIELD(base, I, pcModes)                                             \
    for (int r = 0; r < 8; r++) DASM_PUT((base) | r, BitFieldDn, I, MODE_DN, 4);    \
    RUZAR_EA_CONTROL_ALT(DASM_EA_M, base, BitFieldEa, I, 4)                           \
    if (pcModes) {                                                                    \
        DASM_PUT((base) | 0x3A, BitFieldEa, I, MODE_DIPC, 4);                         \
        DASM_PUT((base) | 0x3B, BitFieldEa, I, MODE_IXPC, 4);                         \
    }

// The three sizes of TRAPcc for the condition field of opcode bits 11-8.
#define DASM_TRAPCC(field, I)                                                         \
    static_assert(TRAPCC + kCondIndex[field] == (I));                                 \
    DASM_PUT(0x50FC | (field) << 8, Trapcc, I, MODE_IP, 1);                           \
    DASM_PUT(0x50FA | (field) << 8, Trapcc, I, MODE_IP, 2);                           \
    DASM_PUT(0x50FB | (field) << 8, Trapcc, I, MODE_IP, 4);

void register010(const TableWriter& t, bool gate) {
    for (int r = 0; r < 8; r++) DASM_PUT(0x4848 | r, Bkpt, BKPT, MODE_IP, 4);
    for (int r = 0; r < 8; r++) DASM_PUT(0x42C0 | r, MoveCcrRg, MOVEFCCR, MODE_DN, 2);
    // The register and memory forms share the base 0x42C0 but have separate handlers, so mode 0 is
    // entered by the loop above and the memory modes here.
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x42C0, MoveCcrEa, MOVEFCCR, 2)
    DASM_PUT(0x4E7A, MovecRcRx, MOVEC, MODE_IP, 4);
    DASM_PUT(0x4E7B, MovecRxRc, MOVEC, MODE_IP, 4);
    // Opcode bits 7-6 hold the size of MOVES, which gives the three bases 0x0E00, 0x0E40 and
    // 0x0E80.
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0E00, Moves, MOVES, 1)
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0E40, Moves, MOVES, 2)
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0E80, Moves, MOVES, 4)
    DASM_PUT(0x4E74, Rtd, RTD, MODE_IP, 4);
}

void register020(const TableWriter& t, bool gate) {
    DASM_BITFIELD(0xE8C0, BFTST, true)
    DASM_BITFIELD(0xE9C0, BFEXTU, true)
    DASM_BITFIELD(0xEAC0, BFCHG, false)
    DASM_BITFIELD(0xEBC0, BFEXTS, true)
    DASM_BITFIELD(0xECC0, BFCLR, false)
    DASM_BITFIELD(0xEDC0, BFFFO, true)
    DASM_BITFIELD(0xEEC0, BFSET, false)
    DASM_BITFIELD(0xEFC0, BFINS, false)

    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0AC0, Cas, CAS, 1)
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0CC0, Cas, CAS, 2)
    RUZAR_EA_MEM_ALT(DASM_EA_M, 0x0EC0, Cas, CAS, 4)
    DASM_PUT(0x0CFC, Cas2, CAS2, MODE_IM, 2);
    // CAS2 takes the word where CAS would have an immediate operand, 0x0EC0 | 0x3C. The memory
    // alterable modes leave that word out, so the entries do not collide.
    DASM_PUT(0x0EFC, Cas2, CAS2, MODE_IM, 4);
    // CHK2 and CMP2 share their opcodes and differ in the extension word, so one handler is
    // entered for both, under CHK2.
    RUZAR_EA_CONTROL(DASM_EA_M, 0x00C0, ChkCmp2, CHK2, 1)
    RUZAR_EA_CONTROL(DASM_EA_M, 0x02C0, ChkCmp2, CHK2, 2)
    RUZAR_EA_CONTROL(DASM_EA_M, 0x04C0, ChkCmp2, CHK2, 4)

    RUZAR_EA_DATA(DASM_EA_M, 0x4C40, Divl, DIVL, 4)
    RUZAR_EA_DATA(DASM_EA_M, 0x4C00, Mull, MULL, 4)
    for (int r = 0; r < 8; r++) DASM_PUT(0x49C0 | r, Extb, EXTB, MODE_DN, 4);

    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Bits 11-9 take y and bits 2-0 take x, and bit 3 selects the predecrement form: y = 3
            // and x = 1 give 0x8741 for the register form of PACK.
            DASM_PUT(0x8140 | y << 9 | x, PackDn, PACK, MODE_DN, 2);
            DASM_PUT(0x8148 | y << 9 | x, PackPd, PACK, MODE_PD, 2);
            DASM_PUT(0x8180 | y << 9 | x, UnpkDn, UNPK, MODE_DN, 2);
            DASM_PUT(0x8188 | y << 9 | x, UnpkPd, UNPK, MODE_PD, 2);
        }
    }

    // Each line enters three words: field 2 gives 0x52FC without operand, 0x52FA with a word and
    // 0x52FB with a long. The static_assert stops the build if the instruction order no longer
    // agrees with kCondIndex.
    DASM_TRAPCC(0, TRAPT)
    DASM_TRAPCC(1, TRAPF)
    DASM_TRAPCC(2, TRAPHI)
    DASM_TRAPCC(3, TRAPLS)
    DASM_TRAPCC(4, TRAPCC)
    DASM_TRAPCC(5, TRAPCS)
    DASM_TRAPCC(6, TRAPNE)
    DASM_TRAPCC(7, TRAPEQ)
    DASM_TRAPCC(8, TRAPVC)
    DASM_TRAPCC(9, TRAPVS)
    DASM_TRAPCC(10, TRAPPL)
    DASM_TRAPCC(11, TRAPMI)
    DASM_TRAPCC(12, TRAPGE)
    DASM_TRAPCC(13, TRAPLT)
    DASM_TRAPCC(14, TRAPGT)
    DASM_TRAPCC(15, TRAPLE)

    RUZAR_EA_CONTROL(DASM_EA_M, 0x06C0, Callm, CALLM, 4)
    for (int r = 0; r < 16; r++) DASM_PUT(0x06C0 | r, Rtm, RTM, MODE_IP, 4);
}

// Every coprocessor id 0-7 of the 68020 and 68030 coprocessor interface.
void registerCoprocessors(const TableWriter& t, bool gate) {
    for (u16 id = 0; id < 8; id++) {
        // The id goes into bits 11-9, so each coprocessor owns 512 words: id 1 starts at 0xF200.
        const u16 base = u16(0xF000 | id << 9);
        for (int ea = 0; ea < 64; ea++) DASM_PUT(base | ea, CpGen, CPGEN, MODE_IP, 0);
        for (int cc = 0; cc < 64; cc++) {
            // Bit 6 separates the displacement sizes, and the low six bits are the condition,
            // which the handler reads back from the opcode.
            DASM_PUT(base | 0x80 | cc, CpBcc, CPBCC, MODE_IP, 2);
            DASM_PUT(base | 0xC0 | cc, CpBcc, CPBCC, MODE_IP, 4);
        }
        // Opmodes 0 and 1 of cpTRAPcc are cpScc's absolute forms.
        for (int x = 2; x < 8; x++) DASM_PUT(base | 0x78 | x, CpTrapcc, CPTRAPCC, MODE_IP, 2);
        // Data alterable modes exclude address registers, which leaves 0x48 to 0x4F free for
        // cpDBcc.
        RUZAR_EA_DATA_ALT(DASM_EA_M, base | 0x40, CpScc, CPSCC, 1)
        for (int r = 0; r < 8; r++) DASM_PUT(base | 0x48 | r, CpDbcc, CPDBCC, MODE_IP, 0);
        // Saving adds predecrement to the control alterable modes, while restoring adds
        // postincrement to the control modes, as suits pushing and popping a state frame.
        RUZAR_EA_CONTROL_ALT(DASM_EA_M, base | 0x100, CpSave, CPSAVE, 2)
        DASM_EA_M(MODE_PD, base | 0x100, CpSave, CPSAVE, 2)
        RUZAR_EA_CONTROL(DASM_EA_M, base | 0x140, CpRestore, CPRESTORE, 2)
        DASM_EA_M(MODE_PI, base | 0x140, CpRestore, CPRESTORE, 2)
    }
}

void registerMmu030(const TableWriter& t, bool gate) {
    // The three words whose field names no mode keep the implied-mode instance.
    for (int ea = 0; ea < 64; ea++) DASM_PUT(0xF000 | ea, PGen, CPGEN, MODE_IP, 0);
    // This must follow the loop above: it replaces the implied-mode entries with instances for the
    // real mode, which dasmPGen passes on to the handler it picks.
    RUZAR_EA_ALL(DASM_EA_M, 0xF000, PGen, CPGEN, 0)
}

void registerMmu040(const TableWriter& t, bool gate) {
    // The 32 words cover four opmodes in bits 4-3 times eight registers.
    for (int w = 0; w < 32; w++) DASM_PUT(0xF500 | w, PFlush40, PFLUSH, MODE_AI, 0);
    for (int r = 0; r < 8; r++) {
        DASM_PUT(0xF548 | r, PTest40, PTEST, MODE_AI, 0);
        DASM_PUT(0xF568 | r, PTest40, PTEST, MODE_AI, 0);
    }
}

void registerCache040(const TableWriter& t, bool gate) {
    for (int w = 0; w < 256; w++) {
        // Bit 5 tells CPUSH from CINV. Words with scope 0 are entered as well, and cacheLine shows
        // them as data.
        if (w & 0x20) DASM_PUT(0xF400 | w, Cpush, CPUSH, MODE_AI, 0);
        else DASM_PUT(0xF400 | w, Cinv, CINV, MODE_AI, 0);
    }
    for (int r = 0; r < 8; r++) {
        DASM_PUT(0xF600 | r, Move16PiAl, MOVE16, MODE_IP, 0);
        DASM_PUT(0xF608 | r, Move16AlPi, MOVE16, MODE_IP, 0);
        DASM_PUT(0xF610 | r, Move16AiAl, MOVE16, MODE_IP, 0);
        DASM_PUT(0xF618 | r, Move16AlAi, MOVE16, MODE_IP, 0);
        DASM_PUT(0xF620 | r, Move16PiPi, MOVE16, MODE_IP, 0);
    }
}

#undef DASM_TRAPCC
#undef DASM_BITFIELD

} // namespace

void Ruzar::registerDasmExtensions() {
    const Model m = dasmModel;
    // Both models count here: the disassembler's must be at least a 68EC020, and the emulated
    // CPU's must lie between the 68EC020 and the 68030.
    const bool coprocessors = m >= M68EC020 && cpuModel >= M68EC020 && cpuModel <= M68030;
    // Later groups take F-line words from earlier ones: the order is that of the table builders.
    for (bool reset : { true, false }) {
        const TableWriter t{ *this, reset };
        // Groups share opcodes. 0xF000 is cpGEN for id 0 and also a 68030 MMU word, and 0xF600 is
        // cpGEN for id 3 and also MOVE16. With a 68040 disassembler model and a 68030 CPU model
        // both of the latter groups are enabled, so the cache group has to come after the
        // coprocessors.
        register010(t, m >= M68010);
        register020(t, m >= M68EC020);
        registerCoprocessors(t, coprocessors);
        registerMmu030(t, m == M68030);
        registerMmu040(t, m == M68LC040 || m == M68040);
        registerCache040(t, m >= M68EC040);
        dasm::registerFpu(t, m == M68040);
    }
}

} // namespace ruzar
