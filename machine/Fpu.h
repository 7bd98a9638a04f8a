#pragma once
// The memory-mapped MC68881 of the Mega STE at $FFFA40-$FFFA5F. The 68000 cannot speak the
// coprocessor protocol, so software runs the dialogue by hand through these interface registers.
#include <cstddef>

#include "machine/FpuSoftFloat.h"
#include "base/Types.h"

class Fpu {
public:
    using Ext = sf::f80;
    enum class After : i32 { none = 0, operation = 1, output = 2, controlIn = 3, registersIn = 4, restore = 5 };

    static constexpr u16 kIdle = 0x0802;         // dialogue finished; also "false" to a condition
    static constexpr u16 kTrue = 0x0803;         // condition true
    static constexpr u16 kDefaultNanSe = 0x7FFF;
    static constexpr u64 kDefaultNanMant = ~u64(0);
    static constexpr size_t kStateBytes = 304;   // the FPU's record inside the Bus snapshot block

    bool present = false;   // the socket is populated; the FPU's own operations never test it
    Ext fp[8];              // FP0-FP7
    u32 fpcr = 0;           // exception enables 15-8, rounding precision 7-6, rounding mode 5-4
    u32 fpsr = 0;           // condition codes 27-24, quotient 23-16, exceptions 15-8, accrued 7-3
    u32 fpiar = 0;          // instruction address: only stored and returned
    u16 response = kIdle;   // $FFFA40 response (R): the primitive of the current dialogue step
    u8 regImage[32] = {};   // the last byte written at each interface offset
    u8 responseVector = 0;  // vector of the last exception primitive
    u8 xferBuf[96] = {};    // operand bytes in transfer, big-endian
    i32 xferLen = 0;
    i32 xferPos = 0;
    bool xferIn = false;    // true: the CPU writes operand bytes
    After after = After::none;
    u16 cmdWord = 0;
    i32 traceCount = 0;     // dialogue lines logged since the last reset

    Fpu() { reset(); }

    void reset();
    u8 read8(u32 address);
    void write8(u32 address, u8 value);

    // Dialogue steps.
    void command(u16 cmd);
    void condition(u16 word);
    void startMoveOut(u16 cmd);
    void restoreHeader(u16 word);
    void completeInput();
    void setIdle();
    void armIn(i32 len, After what);
    void armOut(i32 len, After what);
    void checkException();
    void trace(const char* label, u16 word);

    // Values and formats.
    static int fmtLen(int fmt);
    Ext decodeFmt(int fmt, const u8* bytes) const;
    void encodeFmt(int fmt, Ext value, u8* bytes, int kfactor);
    static Ext romConstant(int offset, int roundingMode, bool& inexact);
    static bool inRom(int offset);
    static double extToD(Ext v);
    static Ext dToExt(double d);
    static double roundMode(double d, int fpcrMode);
    void setCC(Ext v);
    sf::Status sfStatus() const;
    void sfFold(int flags);

    // Operations.
    void genOp(u16 cmd, Ext src);

    // The 304-byte snapshot record; loading takes the bytes as stored and checks nothing.
    void saveState(u8* out) const;
    void loadState(const u8* in);

private:
    static u16 primitive(i32 left, bool in);
    void arm(i32 len, bool in, After what);
    void fmovecr(u16 cmd);
    void moveInBytes(u8 v);
    u8 moveOutByte(u32 offset);
    // The host math library's functions; false for an opmode that has none.
    bool transcendental(u16 cmd, Ext src, Ext& result, int& flags);
    Ext hostValue(double arg, double value, int* flags) const;
};
