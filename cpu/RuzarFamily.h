// How a handler family is declared in Ruzar, bound into the decoding tables and instantiated,
// and the sets of addressing modes the instructions take. Included by Ruzar.h.
#pragma once

// Declares one handler family: exec<F> over (Core, Instr, Mode, Size), its dasm<F> twin, and
// what the builders store for them: exec<F>Entry, dasm<F>Entry and loop<F>Entry (the 68010
// loop twin, or null).
#define RUZAR_FAMILY(F)                                                                   \
    template <Core C, Instr I, Mode M, int S> static ExecFn exec##F##Entry() {            \
        return &execThunk<&Ruzar::exec##F<C, I, M, S>>;                                   \
    }                                                                                     \
    template <Instr I, Mode M, int S> static DasmFn dasm##F##Entry() {                    \
        return &dasmThunk<&Ruzar::dasm##F<I, M, S>>;                                      \
    }                                                                                     \
    template <Instr I, Mode M, int S> static ExecFn loop##F##Entry() {                    \
        constexpr Instr L = loopInstrOf(I, M, #F);                                        \
        if constexpr (L == ILLEGAL) return nullptr;                                       \
        else return exec##F##Entry<C68010, L, M, S>();                                    \
    }                                                                                     \
    template <Core C, Instr I, Mode M, int S> void exec##F(u16 opcode);                  \
    template <Instr I, Mode M, int S>                                                     \
    void dasm##F(StrWriter& str, u32& addr, u16 opcode) const

// Declares a disassembly printer with no exec twin and no table entry: the MMU and FPU forms
// that a family's dasm<F> picks by the extension word.
#define RUZAR_DASM(F)                                                         \
    template <Instr I, Mode M, int S>                                         \
    void dasm##F(StrWriter& str, u32& addr, u16 opcode) const

// Registers one opcode for family F with Instr I, Mode M, size S. Use inside a registration
// function template whose parameters are named C and registerDasm.
#define RUZAR_BIND(op, F, I, M, S)                                                   \
    bind((op), Ruzar::exec##F##Entry<C, I, M, S>(), Ruzar::dasm##F##Entry<I, M, S>(),   \
         Ruzar::loop##F##Entry<I, M, S>(), I, M, S, registerDasm)

// Registers every opcode word base | ea-field of mode M.
#define RUZAR_BIND_EA(base, F, I, M, S) \
    forEaWords((base), M, [&](u16 op_) { RUZAR_BIND(op_, F, I, M, S); })

// Explicit instantiation of the Core 0 handler of family F and its dasm twin.
#define RUZAR_INSTANCE(F, I, M, S)                                                   \
    template void ::ruzar::Ruzar::exec##F<::ruzar::C68000, I, M, S>(::ruzar::u16);  \
    template void ::ruzar::Ruzar::dasm##F<I, M, S>(::ruzar::StrWriter&, ::ruzar::u32&, \
                                                   ::ruzar::u16) const;

// The handler of family F on one core only (a 68010 loop twin, a 68020-only mode).
#define RUZAR_INSTANCE_CORE(F, C, I, M, S) \
    template void ::ruzar::Ruzar::exec##F<C, I, M, S>(::ruzar::u16);

// The handlers of family F on all three cores and its dasm twin.
#define RUZAR_INSTANCE_CORES(F, I, M, S)          \
    RUZAR_INSTANCE(F, I, M, S)                     \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68010, I, M, S) \
    RUZAR_INSTANCE_CORE(F, ::ruzar::C68020, I, M, S)

// Mode sets: X(M, args...) for each mode of the set.
#define RUZAR_EA_ALL(X, ...)                                                          \
    X(MODE_DN, __VA_ARGS__) X(MODE_AN, __VA_ARGS__) RUZAR_EA_MEMORY(X, __VA_ARGS__)
#define RUZAR_EA_DATA(X, ...) X(MODE_DN, __VA_ARGS__) RUZAR_EA_MEMORY(X, __VA_ARGS__)
#define RUZAR_EA_MEMORY(X, ...) RUZAR_EA_MEM_ALT(X, __VA_ARGS__)                      \
    X(MODE_DIPC, __VA_ARGS__) X(MODE_IXPC, __VA_ARGS__) X(MODE_IM, __VA_ARGS__)
#define RUZAR_EA_ALTERABLE(X, ...) X(MODE_DN, __VA_ARGS__) X(MODE_AN, __VA_ARGS__)    \
    RUZAR_EA_MEM_ALT(X, __VA_ARGS__)
#define RUZAR_EA_DATA_ALT(X, ...) X(MODE_DN, __VA_ARGS__) RUZAR_EA_MEM_ALT(X, __VA_ARGS__)
#define RUZAR_EA_MEM_ALT(X, ...)                                                      \
    X(MODE_AI, __VA_ARGS__) X(MODE_PI, __VA_ARGS__) X(MODE_PD, __VA_ARGS__)           \
    X(MODE_DI, __VA_ARGS__) X(MODE_IX, __VA_ARGS__) X(MODE_AW, __VA_ARGS__)           \
    X(MODE_AL, __VA_ARGS__)
#define RUZAR_EA_CONTROL(X, ...) RUZAR_EA_CONTROL_ALT(X, __VA_ARGS__)                 \
    X(MODE_DIPC, __VA_ARGS__) X(MODE_IXPC, __VA_ARGS__)
#define RUZAR_EA_CONTROL_ALT(X, ...)                                                  \
    X(MODE_AI, __VA_ARGS__) X(MODE_DI, __VA_ARGS__) X(MODE_IX, __VA_ARGS__)           \
    X(MODE_AW, __VA_ARGS__) X(MODE_AL, __VA_ARGS__)

// Adapters with the mode first, for the mode sets above.
#define RUZAR_INSTANCE_M(M, F, I, S) RUZAR_INSTANCE(F, I, M, S)
#define RUZAR_BIND_EA_M(M, base, F, I, S) RUZAR_BIND_EA(base, F, I, M, S);
