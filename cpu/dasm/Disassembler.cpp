// The disassembler's entry points: one instruction to a line, the status register to flags,
// values and memory words to hexadecimal dumps, and the settings they are written in.
#include "cpu/Ruzar.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace ruzar {

// Runs a text request through a StrWriter placed over the caller's buffer. For an instruction, the
// opcode word picks a handler from dasmTable, the handler writes the line, Finish adds the comment
// and the terminator, and the letter case is applied last. Instructions are written in instrStyle
// and memory words and values in dataStyle. The writer never checks for the buffer's end, so only
// the disassemble overload that takes a size accepts buffers shorter than a full line.
void dasm::dataWord(StrWriter& s, u16 op, const char* note, bool padded) {
    if (s.gnu()) {
        s << ".short " << Int{ op };
        return;
    }
    s << "dc.w";
    if (padded) s << Tab{ s.tab };
    else s << ' ';
    s << UInt16{ op } << note;
}

void Ruzar::setNumberFormat(DasmStyle& style, const DasmNumberFormat& format) {
    // All checks come before the assignment, so a refused format leaves the style as it was.
    if (!format.prefix) throw std::runtime_error("prefix must not be NULL");
    if (format.radix != 10 && format.radix != 16) throw std::runtime_error("radix must be 10 or 16");
    // Every line buffer is sized for prefixes up to this length.
    if (std::strlen(format.prefix) > std::size_t(kDasmMaxPrefix))
        throw std::runtime_error("prefix must be at most 4 characters");
    // This copies the prefix pointer, not its characters, so the string must live as long as the
    // style uses it.
    style.numberFormat = format;
}
static_assert(kDasmMaxPrefix == 4, "the prefix message names the bound");

int Ruzar::disassemble(char* buffer, u32 addr) const {
    const u16 op = read16Dasm(addr);
    // The comment starts empty because Finish appends it whether or not a handler has set one.
    StrWriter str{ {}, buffer, buffer, instrStyle, 8 };
    u32 pc = addr;
    dasmTable[op](*this, str, pc, op);
    str << Finish{};
    if (instrStyle.letterCase == LowerCase) {
        // The cast keeps prefix characters above 127 from reaching tolower as negative values, for
        // which it is undefined.
        for (char* p = buffer; *p; p++) *p = char(std::tolower((unsigned char)*p));
    } else if (instrStyle.letterCase == UpperCase) {
        for (char* p = buffer; *p; p++) *p = char(std::toupper((unsigned char)*p));
    }
    // pc rests on the last word consumed, hence the 2: an unmoved pc gives length 2, and one
    // extension word gives 4.
    return int(pc + 2 - addr);
}

int Ruzar::disassemble(char* buffer, std::size_t size, u32 addr) const {
    char line[kDasmLineMax];
    const int length = disassemble(line, addr);
    // Must come before size - 1, which would wrap around for 0.
    if (size == 0) return length;
    const std::size_t n = std::min(std::strlen(line), size - 1);
    std::memcpy(buffer, line, n);
    buffer[n] = 0;
    return length;
}

// Writes 16 characters and a NUL whatever the style; with only s set and a mask of 7 the text is
// "ttSm-111---xnzvc".
void Ruzar::disassembleSR(char* buffer, const StatusRegister& sr) const {
    auto flag = [](bool set, char upper) { return set ? upper : char(upper - 'A' + 'a'); };
    char* p = buffer;
    *p++ = flag(sr.t1, 'T');
    *p++ = flag(sr.t0, 'T');
    *p++ = flag(sr.s, 'S');
    *p++ = flag(sr.m, 'M');
    *p++ = '-';
    for (int bit = 2; bit >= 0; bit--) *p++ = char('0' + (sr.mask >> bit & 1));
    *p++ = '-';
    *p++ = '-';
    *p++ = '-';
    *p++ = flag(sr.x, 'X');
    *p++ = flag(sr.n, 'N');
    *p++ = flag(sr.z, 'Z');
    *p++ = flag(sr.v, 'V');
    *p++ = flag(sr.c, 'C');
    *p = 0;
}

namespace {

template <typename W> void dumpOne(const DasmStyle& style, char* buffer, W value) {
    StrWriter str{ {}, buffer, buffer, style, 8 };
    str << value << Finish{};
}

} // namespace

void Ruzar::dump8(char* buffer, u8 value) const { dumpOne(dataStyle, buffer, UInt8{ value }); }
void Ruzar::dump16(char* buffer, u16 value) const { dumpOne(dataStyle, buffer, UInt16{ value }); }
void Ruzar::dump24(char* buffer, u32 value) const { dumpOne(dataStyle, buffer, UInt24{ value }); }
void Ruzar::dump32(char* buffer, u32 value) const { dumpOne(dataStyle, buffer, UInt32{ value }); }

void Ruzar::dump16(char* buffer, const u16* words, int count) const {
    StrWriter str{ {}, buffer, buffer, dataStyle, 8 };
    for (int i = 0; i < count; i++) {
        if (i > 0) for (int n = 0; n < dataStyle.tab; n++) str << ' ';
        // Finish ends the string without moving ptr, so the next word overwrites the NUL.
        str << UInt16{ words[i] } << Finish{};
    }
}

void Ruzar::dump16(char* buffer, u32 addr, int count) const {
    StrWriter str{ {}, buffer, buffer, dataStyle, 8 };
    for (int i = 0; i < count; i++) {
        if (i > 0) for (int n = 0; n < dataStyle.tab; n++) str << ' ';
        str << UInt16{ read16Dasm(addr + u32(2 * i)) } << Finish{};
    }
}

const char* Ruzar::availabilityString(Instr i, Mode, int, u16 ext) {
    // The test relies on the numeric order of Instr.
    if (i < MOVEFCCR || i > 248) return "(?)";
    return dasm::modelsText(availabilityMask(i, MODE_DN, 2, ext));
}

} // namespace ruzar
