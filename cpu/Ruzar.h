// ruzar: the cycle-counted 68000-family CPU core. The host derives from Ruzar, implements the
// four bus callbacks and may override the other hooks.
#pragma once

#include "cpu/RuzarDebugger.h"
#include "cpu/RuzarFamily.h"
#include "cpu/RuzarPlainSpan.h"
#include "cpu/RuzarTypes.h"
#include "cpu/dasm/Operands.h"

namespace ruzar {

class Ruzar;

// Table entries are plain function pointers; a thunk per handler forwards to the member.
using ExecFn = void (*)(Ruzar&, u16);
using DasmFn = void (*)(const Ruzar&, StrWriter&, u32&, u16);

class Ruzar {
public:
    Ruzar();
    virtual ~Ruzar();
    Ruzar(const Ruzar&) = delete;
    Ruzar& operator=(const Ruzar&) = delete;

    //
    // Host interface
    //

    // Time passes; the host's override must add the cycles to `clock` first.
    virtual void sync(int cycles) { clock += cycles; }
    virtual u8 read8(u32 addr) const = 0;
    virtual u16 read16(u32 addr) const = 0;
    virtual u16 read16OnReset(u32 addr) const { return read16(addr); }
    // A peek without side effects; the disassembler reads only through it.
    virtual u16 read16Dasm(u32 addr) const { return read16(addr); }
    virtual void write8(u32 addr, u8 val) const = 0;
    virtual void write16(u32 addr, u16 val) const = 0;
    virtual u16 readIrqUserVector(u8) const { return 0; }
    virtual void cpuDidReset() {}
    virtual void cpuDidHalt() {}
    virtual void willExecute(const char*, Instr, Mode, int, u16) {}
    virtual void didExecute(const char*, Instr, Mode, int, u16) {}
    virtual void willExecute(M68kException, u16) {}
    virtual void didExecute(M68kException, u16) {}
    virtual void willInterrupt(u8) {}
    virtual int iackSyncBefore(u8) { return 4; }
    virtual int iackSyncAfter(u8) { return 4; }
    virtual void didJumpToVector(int, u32) {}
    virtual void didChangeCACR(u32) {}
    virtual void didChangeCAAR(u32) {}
    virtual void didReachSoftstop(u32) {}
    virtual void didReachBreakpoint(u32) {}
    virtual void didReachWatchpoint(u32) {}
    virtual void didReachCatchpoint(u8) {}
    virtual void didReachSoftwareTrap(u32) {}

    // The host's memory spans that the 68000's and 68010's plain accesses reach without a call.
    using PlainSpan = ruzar::PlainSpan;
    static constexpr int kPlainSpans = PlainSpans::kCount;
    void setPlainSpan(int i, const PlainSpan& span) { spans_.set(i, span); }
    const PlainSpan& plainSpan(int i) const { return spans_.get(i); }

    //
    // State
    //

    Model cpuModel = M68000;
    Model dasmModel = M68000;
    DasmStyle instrStyle;
    DasmStyle dataStyle;
    Debugger debugger;
    i64 clock = 0;
    Registers reg;
    u16 irc = 0;
    u16 ird = 0;
    i32 irqMode = 0;
    u8 iplPin = 0;
    u8 prevIplPin = 0;
    i64 iplChangeTime = 0;
    i64 prevIplChangeTime = -1000;
    i64 iplHoldWindow = 0;
    i64 iplLatchWindow = 0;
    i32 latchedIpl = -1;
    u8 addrSpace = PROG;    // space of the last bus access
    u8 fcSource = 0;        // 0: from S and addrSpace; 1: SFC; 2: DFC
    i32 addrCycles020 = 0;  // 68020 extra cycles: full extension words, MOVES
    i32 loopExitDelay = 2;
    u16 ircCopy = 0;
    u16 lastWritten = 0;    // last written data word
    i32 flags = 0;          // CPU flags word (CPU_*)

    ExecFn* execTable = nullptr;
    ExecFn* loopTable = nullptr;
    InstrInfo* infoTable = nullptr;
    DasmFn* dasmTable = nullptr;

    //
    // Models, reset, execution
    //

    // Refuses, with a console line, a model outside 68000-68040; a refused call changes
    // nothing. Returns whether the models are set.
    bool setModel(Model cpu, Model dasm);
    void createJumpTable(Model cpu, Model dasm);
    template <Core C> void createJumpTable(Model model, bool registerDasm);
    InstrInfo getInstrInfo(u16 op) const { return infoTable[op]; }

    void reset();
    template <Core C> void reset();

    // One step: an instruction, an interrupt entry, a trace exception or an idle tick.
    void execute() {
        if (flags == 0) [[likely]] {
            reg.pc += 2;
            try {
                execTable[ird](*this, ird);
            } catch (const AddressError& e) {
                processException(e);
            } catch (const BusError& e) {
                processException(e);
            } catch (const DoubleFault& e) {
                processException(e);
            }
            return;
        }
        executeSlow();
    }
    void execute(i64 cycles);
    void executeUntil(i64 cycle);

    //
    // Registers
    //

    u8 getCCR() const;
    void setCCR(u8 val);
    u16 getSR() const;
    void setSR(u16 val);
    void setSupervisorMode(bool s);
    void setMasterMode(bool m);
    void setSupervisorFlags(bool s, bool m);
    void setCACR(u32 val);
    void setCAAR(u32 val);
    u8 readFC() const;
    void setFC(u8 space) { addrSpace = space; }
    void halt();

    template <int S = 4> u32 readD(int n) const { return clip<S>(reg.d[n]); }
    template <int S = 4> u32 readA(int n) const { return clip<S>(reg.a[n]); }
    template <int S = 4> void writeD(int n, u32 v) { reg.d[n] = blend<S>(reg.d[n], v); }
    template <int S = 4> void writeA(int n, u32 v) { reg.a[n] = blend<S>(reg.a[n], v); }
    // Register file: 0-7 D0-D7, 8-15 A0-A7.
    u32 readR(int n) const { return n < 8 ? reg.d[n] : reg.a[n - 8]; }

    // Model queries
    u32 addrMask() const;
    u32 cacrMask() const;
    bool hasCPI() const;
    bool hasMMU() const;
    bool hasFPU() const;
    static u16 availabilityMask(Instr i);
    static u16 availabilityMask(Instr i, Mode m, int size);
    static u16 availabilityMask(Instr i, Mode m, int size, u16 ext);
    static bool isAvailable(Model model, Instr i);
    static bool isAvailable(Model model, Instr i, Mode m, int size);
    static bool isAvailable(Model model, Instr i, Mode m, int size, u16 ext);

    //
    // Disassembler
    //

    void setDasmSyntax(Syntax syntax) { instrStyle.syntax = syntax; }
    void setDasmLetterCase(LetterCase letterCase) { instrStyle.letterCase = letterCase; }
    // Copies a checked format into the style; throws std::runtime_error for a bad one.
    void setNumberFormat(DasmStyle& style, const DasmNumberFormat& format);
    // Writes one line into a buffer of at least kDasmLineMax bytes; returns the length in bytes.
    int disassemble(char* buffer, u32 addr) const;
    // The same line cut to size bytes (NUL included), for callers with a smaller buffer.
    int disassemble(char* buffer, std::size_t size, u32 addr) const;
    // 16 flag characters and a NUL.
    void disassembleSR(char* buffer, const StatusRegister& sr) const;
    void dump8(char* buffer, u8 value) const;
    void dump16(char* buffer, u16 value) const;
    void dump24(char* buffer, u32 value) const;
    void dump32(char* buffer, u32 value) const;
    void dump16(char* buffer, const u16* words, int count) const;
    void dump16(char* buffer, u32 addr, int count) const;
    static const char* availabilityString(Instr i, Mode m, int size, u16 ext);

    // Extension words for the disassembler, read through read16Dasm: the address advances by
    // 2 before each word and ends on the last word read.
    template <int S> u32 dasmIncRead(u32& addr) const;
    template <Mode M, int S> Ea<M, S> Op(u16 reg, u32& addr) const;

    //
    // Bus access, prefetch and timing (RuzarBus.h)
    //

    // Advances time by cycles: the host's sync where the host overrides it, else inline.
    void doSync(int cycles) {
        if (syncHooked_) sync(cycles); else clock += cycles;
    }
    // Watchpoint test of one access (only while CPU_CHECK_WP is set).
    void checkWatchpoint(u32 addr, int size);
    template <Core C, AddrSpace AS, int S, u32 F = 0> u32 read(u32 addr);
    template <Core C, AddrSpace AS, int S, u32 F = 0> void write(u32 addr, u32 val);
    template <Core C, u32 F = POLL> void prefetch();
    template <Core C, u32 F = POLL, int Delay = 0> void fullPrefetch();
    template <Core C, int S = 2> u32 readExt();
    void closingSync(int k);
    // In user mode: takes the privilege violation (on the 68020 with its closing sync of 34)
    // and returns true; the handler then ends.
    template <Core C> bool refusedInUserMode();
    void loopEnd();
    template <Core C, int S> u32 readI();
    void pollIpl();
    template <u32 F> StackFrame makeFrame(u32 addr, u32 pc);
    template <u32 F> StackFrame makeFrame(u32 addr) { return makeFrame<F>(addr, reg.pc); }
    // Throws AddressError for an access at addr with the handler's access flags.
    template <u32 F> [[noreturn]] void addressError(u32 addr) { throw AddressError(makeFrame<F>(addr)); }

    //
    // Effective addresses and operands (RuzarEa.h)
    //

    template <Core C, Mode M, int S, u32 F = 0> u32 computeEA(u32 n);
    template <Core C, Mode M, int S, u32 F = 0> u32 computeEAfull(u32 base);
    template <Core C, Mode M, int S, u32 F = 0> void readOp(int n, u32* ea, u32* val);
    template <Core C, Mode M, int S, u32 F = 0> void writeOp(int n, u32 val);
    // Read-modify-write: writes to the address readOp returned (registers for Dn, An).
    template <Core C, Mode M, int S, u32 F = 0> void writeOp(int n, u32 ea, u32 val);
    void updateAn(Mode m, int size, int n);
    void updateAnPI(Mode m, int size, int n);
    void updateAnPD(Mode m, int size, int n);
    void undoAn(Mode m, int size, int n);
    void undoAnPI(Mode m, int size, int n);
    void undoAnPD(Mode m, int size, int n);
    int baseDispWords(u16 ext) const;
    int outerDispWords(u16 ext) const;
    bool isValidExt(Instr i, Mode m, u16 op, u32 ext) const;

    // Conditions by index (StatusRegister::holds).
    bool evalCond(int index) const { return reg.sr.holds(index); }
    template <int Index> bool cond() const { return evalCond(Index); }

    //
    // Exceptions (Exceptions.cpp)
    //

    void execException(M68kException exc, int nr = 0);
    template <Core C> void execException(M68kException exc, int nr = 0);
    template <Core C, u32 F = 0> void jumpToVector(int nr);
    template <Core C> void writeStackFrame0000(u16 sr, u32 pc, u16 nr);
    template <Core C> void writeStackFrame1011(u16 sr, u32 pc, u16 nr);
    void writeStackFrame0010(u16 sr, u32 pc, u32 instrAddr, u16 nr);
    template <Core C> void execIllegalTrap(M68kException exc, u16 nr);
    // The 68020's refusals of line-F words it decodes (cpu/exec/Unsupported.cpp).
    template <bool Privileged> void refuseCoprocessor020();
    [[noreturn]] void refuse68040();
    template <Core C> void writeStackFrameAEBE(StackFrame& frame);
    template <Core C> void writeStackFrame1000(StackFrame& frame, u16 sr, u32 pc, u16 nr);
    template <Core C> void execGroupZero(M68kException exc, u16 nr, StackFrame& frame, int delay);
    template <Core C> void execAddressError(StackFrame frame, int delay = 0);
    template <Core C> void execBusError(StackFrame frame, int delay = 0);
    void processException(const std::exception& e);
    template <Core C> void processException(const std::exception& e);

    //
    // Interrupts (Interrupts.cpp)
    //

    void setIPL(u8 level);
    u8 getIrqVector(u8 level) const;
    bool checkForIrq();
    void execInterrupt(u8 level);
    template <Core C> void execInterrupt(u8 level);
    // RORER_EDI_VUDE: trace the interrupt path to stderr (looked up once).
    static bool traceInterrupts();

    //
    // Table building
    //

    // Writes one opcode's entries (the dasm entry only in the full form).
    void bind(u16 op, ExecFn e, DasmFn d, ExecFn loop, Instr i, Mode m, int s, bool withDasm) {
        execTable[op] = e;
        loopTable[op] = loop;
        if (withDasm) dasmTable[op] = d;
        infoTable[op] = { u32(i), u32(m), u32(s) };
    }
    template <void (Ruzar::*H)(u16)> static void execThunk(Ruzar& cpu, u16 op) { (cpu.*H)(op); }
    template <void (Ruzar::*H)(StrWriter&, u32&, u16) const>
    static void dasmThunk(const Ruzar& cpu, StrWriter& str, u32& addr, u16 op) { (cpu.*H)(str, addr, op); }

    // Calls fn(op) for every opcode word base | ea-field that encodes mode M.
    template <typename Fn> static void forEaWords(u16 base, Mode m, Fn fn) {
        if (m <= MODE_IX) {
            for (int r = 0; r < 8; r++) fn(u16(base | m << 3 | r));
        } else if (m <= MODE_IM) {
            fn(u16(base | 0x38 | (m - MODE_AW)));
        }
    }

    // The default entries (ILLEGAL everywhere, then LINE-A and LINE-F, no loop twins) and the
    // 68000's rows over them, which every later model decodes alike.
    template <Core C> void register68000Map(bool registerDasm);
    template <Core C> void registerDefaults(bool registerDasm);
    // Family registration of the 68000's rows (the order changes nothing).
    template <Core C> void registerFlow(bool registerDasm);
    template <Core C> void registerData(bool registerDasm);
    template <Core C> void registerArith(bool registerDasm);
    template <Core C> void registerLogic(bool registerDasm);
    // The words the 68010 adds: MOVES, MOVE from CCR, BKPT, MOVEC, RTD, CMPI from PC.
    template <Core C> void register68010(bool registerDasm);
    // The floating-point stubs over coprocessor 1's LINE-F words.
    template <Core C> void registerFpu(bool registerDasm);
    // What the 68020 and later add to the 68010's rows (CALLM and RTM by model), and the
    // line-F groups of the coprocessor interface, the MMUs, the 68040 caches and MOVE16.
    void register68020(Model model, bool registerDasm);
    void registerLineF68020(Model model, bool registerDasm);

    //
    // Handlers: frame (cpu/exec/Illegal.cpp)
    //

    RUZAR_FAMILY(Illegal);
    RUZAR_FAMILY(LineA);
    RUZAR_FAMILY(LineF);
    // LINE-F on the 68020 core, shared by the coprocessor-interface handlers.
    void lineF020();

    //
    // Handlers: flow (cpu/exec/Flow.cpp, System.cpp, MoveReg.cpp)
    //

    RUZAR_FAMILY(Move0);
    RUZAR_FAMILY(Move2);
    RUZAR_FAMILY(Move3);
    RUZAR_FAMILY(Move4);
    RUZAR_FAMILY(Bcc);
    RUZAR_FAMILY(Bra);
    RUZAR_FAMILY(Bsr);
    RUZAR_FAMILY(Dbcc);
    RUZAR_FAMILY(Jmp);
    RUZAR_FAMILY(Jsr);
    RUZAR_FAMILY(Rts);
    RUZAR_FAMILY(Rtr);
    RUZAR_FAMILY(Link);
    RUZAR_FAMILY(Unlk);
    RUZAR_FAMILY(Nop);
    RUZAR_FAMILY(MoveSrRg);
    RUZAR_FAMILY(MoveSrEa);
    RUZAR_FAMILY(MoveToSr);
    RUZAR_FAMILY(MoveToCcr);
    RUZAR_FAMILY(MoveAnUsp);
    RUZAR_FAMILY(MoveUspAn);
    RUZAR_FAMILY(Andiccr);
    RUZAR_FAMILY(Andisr);
    RUZAR_FAMILY(Rte);
    RUZAR_FAMILY(Stop);
    RUZAR_FAMILY(Reset);
    RUZAR_FAMILY(Trap);
    RUZAR_FAMILY(Trapv);
    // RTE's frame walks on the 68010 and on the 68020 (cpu/exec/System.cpp).
    void rte010();
    void rte020();

    // Shared by every MOVE family and MOVEA (cpu/exec/MoveCommon.h): the source fetch, the
    // final and first-stage condition codes, and the first word a destination write puts out.
    template <Core C, Mode M, int S, bool Movea = false> u32 moveSource(u16 opcode);
    template <int S> void moveFlags(u32 v);
    template <Core C, Instr I, u32 F> void moveEnd();
    // N, Z and C of a 64-bit DIVS.L whose quotient does not fit (the caller sets V).
    void setUndefinedDIVSL(i64 dividend, i32 divisor);
    // N and V of CHK2 and CMP2 from the sign-extended bounds and value (C and Z set apart).
    void setUndefinedCHK2(i32 lower, i32 upper, i32 value);
    template <int S> void moveFlagsFirst(u32 v);
    template <int S> static constexpr u16 moveFirstWord(u32 v);
    // The target of JMP and JSR; PC ends at the next instruction.
    template <Core C, Mode M> u32 jumpTarget(u16 opcode);
    // A 68020 branch's target (the long form reads its second displacement word).
    template <int S> u32 branchTarget020(u16 opcode);
    void leaveLoop();
    // RTS, RTR and RTD: the odd-stack test and the jump to the popped address.
    template <Core C> void checkReturnStack();
    template <Core C> void returnTo(u32 pc, int cycles020);
    // The source word of MOVE to SR and MOVE to CCR.
    template <Core C, Mode M> u32 srSource(u16 opcode);

    //
    // Handlers: data (cpu/exec/MoveMem.cpp, DataMove.cpp, AddSub.cpp)
    //

    RUZAR_FAMILY(Move5);
    RUZAR_FAMILY(Move6);
    RUZAR_FAMILY(Move7);
    RUZAR_FAMILY(Move8);
    RUZAR_FAMILY(Movea);
    RUZAR_FAMILY(Lea);
    RUZAR_FAMILY(Pea);
    RUZAR_FAMILY(MovemEaRg);
    RUZAR_FAMILY(MovemRgEa);
    RUZAR_FAMILY(Moveq);
    RUZAR_FAMILY(ExgDxDy);
    RUZAR_FAMILY(ExgAxAy);
    RUZAR_FAMILY(ExgAxDy);
    RUZAR_FAMILY(Swap);
    RUZAR_FAMILY(Ext);
    RUZAR_FAMILY(MovepDxEa);
    RUZAR_FAMILY(MovepEaDx);
    RUZAR_FAMILY(AddEaRg);
    RUZAR_FAMILY(AddRgEa);

    //
    // Handlers: arith (cpu/exec/Arith.cpp, Compare.cpp, MulDiv.cpp, Bcd.cpp)
    //

    RUZAR_FAMILY(AddiRg);
    RUZAR_FAMILY(AddiEa);
    RUZAR_FAMILY(AddqDn);
    RUZAR_FAMILY(AddqAn);
    RUZAR_FAMILY(AddqEa);
    RUZAR_FAMILY(AddxRg);
    RUZAR_FAMILY(AddxEa);
    RUZAR_FAMILY(Adda);
    RUZAR_FAMILY(Cmp);
    RUZAR_FAMILY(Cmpa);
    RUZAR_FAMILY(CmpiRg);
    RUZAR_FAMILY(CmpiEa);
    RUZAR_FAMILY(Cmpm);
    RUZAR_FAMILY(Tst);
    RUZAR_FAMILY(Clr);
    RUZAR_FAMILY(NegRg);
    RUZAR_FAMILY(NegEa);
    RUZAR_FAMILY(Chk);
    RUZAR_FAMILY(Mulu);
    RUZAR_FAMILY(Muls);
    RUZAR_FAMILY(Divu);
    RUZAR_FAMILY(Divs);
    // The memory and immediate DIVU instances; sets *trapped after a zero-divide exception.
    template <Core C, Instr I, Mode M, int S> void execDivuRuzar(u16 opcode, bool* trapped);
    // The 68020's DIVS.W result (Dn's new value) and flags for a divisor that is not 0.
    template <Core C> u32 divsRuzar(u32 dividend, u32 divisor);
    RUZAR_FAMILY(AbcdRg);
    RUZAR_FAMILY(AbcdEa);
    RUZAR_FAMILY(NbcdRg);
    RUZAR_FAMILY(NbcdEa);
    // Decimal d + s + X (ABCD) or d - s - X (SBCD) with the condition codes; low byte used.
    template <Core C, Instr I, int S> u32 bcd(u32 d, u32 s);

    //
    // Handlers: logic (cpu/exec/Logic.cpp, Bits.cpp, Shift.cpp)
    //

    RUZAR_FAMILY(AndEaRg);
    RUZAR_FAMILY(AndRgEa);
    RUZAR_FAMILY(AndiRg);
    RUZAR_FAMILY(AndiEa);
    RUZAR_FAMILY(SccRg);
    RUZAR_FAMILY(SccEa);
    RUZAR_FAMILY(TasRg);
    RUZAR_FAMILY(TasEa);
    RUZAR_FAMILY(BitDxDy);
    RUZAR_FAMILY(BitDxEa);
    RUZAR_FAMILY(BitImDy);
    RUZAR_FAMILY(BitImEa);
    RUZAR_FAMILY(ShiftRg);
    RUZAR_FAMILY(ShiftIm);
    RUZAR_FAMILY(ShiftEa);

    //
    // Handlers: floating-point stubs of the 68040 gate (cpu/tables/Core0.cpp)
    //

    RUZAR_FAMILY(FBcc);
    RUZAR_FAMILY(FDbcc);
    RUZAR_FAMILY(FGen);
    RUZAR_FAMILY(FRestore);
    RUZAR_FAMILY(FSave);
    RUZAR_FAMILY(FScc);
    RUZAR_FAMILY(FTrapcc);

    //
    // Handlers: the 68010 additions (cpu/exec/Illegal.cpp, Flow.cpp, System.cpp, Moves.cpp)
    //

    RUZAR_FAMILY(Bkpt);
    RUZAR_FAMILY(MoveCcrRg);
    RUZAR_FAMILY(MoveCcrEa);
    RUZAR_FAMILY(MovecRcRx);
    RUZAR_FAMILY(MovecRxRc);
    RUZAR_FAMILY(Moves);
    RUZAR_FAMILY(Rtd);

    //
    // Handlers: the 68020 to 68040 additions, the coprocessor interface, the MMUs, the 68040
    // caches and MOVE16 (cpu/exec/Bitfield.cpp, Cas.cpp, MulDivLong.cpp, Pack.cpp, Trapcc.cpp,
    // Illegal.cpp, Unsupported.cpp; the 68030 MMU in cpu/tables/Core0.cpp)
    //

    RUZAR_FAMILY(BitFieldDn);
    RUZAR_FAMILY(BitFieldEa);
    RUZAR_FAMILY(Callm);
    RUZAR_FAMILY(Cas);
    RUZAR_FAMILY(Cas2);
    RUZAR_FAMILY(ChkCmp2);
    RUZAR_FAMILY(Divl);
    RUZAR_FAMILY(Extb);
    RUZAR_FAMILY(Mull);
    RUZAR_FAMILY(PackDn);
    RUZAR_FAMILY(PackPd);
    RUZAR_FAMILY(Rtm);
    RUZAR_FAMILY(Trapcc);
    RUZAR_FAMILY(UnpkDn);
    RUZAR_FAMILY(UnpkPd);
    RUZAR_FAMILY(CpBcc);
    RUZAR_FAMILY(CpDbcc);
    RUZAR_FAMILY(CpGen);
    RUZAR_FAMILY(CpRestore);
    RUZAR_FAMILY(CpSave);
    RUZAR_FAMILY(CpScc);
    RUZAR_FAMILY(CpTrapcc);
    RUZAR_FAMILY(PGen);
    RUZAR_FAMILY(PFlush40);
    RUZAR_FAMILY(PTest40);
    RUZAR_FAMILY(Cinv);
    RUZAR_FAMILY(Cpush);
    RUZAR_FAMILY(Move16PiPi);
    RUZAR_FAMILY(Move16PiAl);
    RUZAR_FAMILY(Move16AlPi);
    RUZAR_FAMILY(Move16AiAl);
    RUZAR_FAMILY(Move16AlAi);

    //
    // Disassembly of the 68010-68040 additions, the MMU, the coprocessor interface and the FPU
    // (cpu/dasm/DasmExt.h, DasmMmu.h, DasmFpu.h, included by the builders that bind them); the
    // families declared above already have their dasm<F>
    //
    RUZAR_DASM(PLoad);
    RUZAR_DASM(PTest);
    RUZAR_DASM(PMove);
    RUZAR_DASM(PFlush);
    RUZAR_DASM(PFlusha);
    RUZAR_DASM(FGeneric);
    RUZAR_DASM(FGeneric2);
    RUZAR_DASM(FGeneric3);
    RUZAR_DASM(FMove);
    RUZAR_DASM(FMovem);
    RUZAR_DASM(FMovecr);

    // Whether an MMU extension word (Instr PFLUSH to PTEST) or an FPU extension word (Instr
    // 190 to 237) is a valid encoding of the instruction with the opcode's addressing mode.
    bool isValidExtMMU(Instr i, Mode m, u16 op, u32 ext) const;
    bool isValidExtFPU(Instr i, Mode m, u16 op, u32 ext) const;

private:
    void executeSlow();
    // Whether the object's `sync` is the host's: looked up by reset, setModel and the run loops,
    // as the constructor still sees the base class. Until then `sync` is called through the
    // table, which is right either way.
    void findHooks();
    bool syncHooked_ = true;
    PlainSpans spans_;

    // The 68000's and 68010's accesses, with the sync hook's presence fixed for the whole access.
    template <bool Hooked> void syncAs(int cycles) {
        if constexpr (Hooked) sync(cycles); else clock += cycles;
    }
    template <Core C, AddrSpace AS, int S, u32 F, bool Hooked> u32 read68k(u32 addr);
    template <Core C, AddrSpace AS, int S, u32 F, bool Hooked> void write68k(u32 addr, u32 val);
    // Only a host that watches every charge hooks sync: its accesses stay out of the handlers.
    template <Core C, AddrSpace AS, int S, u32 F>
    [[gnu::noinline, gnu::cold]] u32 readHooked(u32 addr) {
        return read68k<C, AS, S, F, true>(addr);
    }
    template <Core C, AddrSpace AS, int S, u32 F>
    [[gnu::noinline, gnu::cold]] void writeHooked(u32 addr, u32 val) {
        write68k<C, AS, S, F, true>(addr, val);
    }
    const void* baseSync_ = nullptr;
};

// The builders of the 68000 (cpu/tables/Core0.cpp), the 68010 (Core1.cpp) and the
// 68020 and later (Core2.cpp).
template <> void Ruzar::createJumpTable<C68000>(Model model, bool registerDasm);
template <> void Ruzar::createJumpTable<C68010>(Model model, bool registerDasm);
template <> void Ruzar::createJumpTable<C68020>(Model model, bool registerDasm);

} // namespace ruzar

#include "cpu/RuzarBus.h"
#include "cpu/RuzarEa.h"
#include "cpu/dasm/Dasm.h"
