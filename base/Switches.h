/*
 * Maps each `Sw` value to an environment variable's name and keeps a copy of its text. The enum
 * value indexes both `kNames` and `values_`, so a lookup is an array access with no string search.
 * Callers go through `switches()`, whose first call builds the record; `on`, `text` and `number`
 * then read the same stored entry in different ways. `rereadSwitches` assigns over that record in
 * place, so references to it stay valid and see the new values.
 */
#pragma once
// The VARKO_* environment switches, read once into one record when first asked for: the process
// environment does not change while the emulator runs, so no palette, sync or bus path looks a
// variable up again. Each switch keeps the name and meaning it always had.
#include <array>
#include <cstdlib>
#include <optional>
#include <string>

// The order must match `kNames` entry for entry: AcsiTrace is 1, and `kNames[1]` is
// "VARKO_ACSI_TRACE". A value inserted here alone pairs the ones after it with the wrong
// variables.
enum class Sw {
    AcsiImg,
    AcsiTrace,
    BaseTrace,
    BlitStartDiag,
    BlitTrace,
    BorderTrace,
    BusDiag,
    ColDiag,
    DebugAcia,
    DebugIkbd,
    DebugJoy,
    DebugMouse,
    DmasndTrace,
    EclockOn,
    EclockPhase,
    EnecTrace,
    FaultTrace,
    FdcDebug,
    FdcFlushDiag,
    FdcLateDiag,
    FrameDiag,
    GemdosDir,
    GemdosTrace,
    GlueDiag,
    GlueStat,
    HblDiag,
    HblOff,
    Htrace,
    HtraceN,
    HtracePc,
    HtraceSkip,
    Iack,
    IackAt,
    IackDisp,
    IackLead,
    IackMfp,
    IackSync,
    IackVideo,
    Ipldelay,
    IpldelayCyc,
    Iplfetch,
    Iplfetch2,
    Iplfetch4,
    Linelen,
    LinelenAttr,
    LinelenTrace,
    LlenDump,
    MedCal,
    MedDiag,
    MfprdDiag,
    MfpExact,
    MfpTrace,
    MidioutTrace,
    MidiTrace,
    NetTrace,
    NoSnap,
    PalTrace,
    PalTraceAll,
    PassSignal,
    PinArm,
    QdeltaDiag,
    QuietParsers,
    RaiseCommit,
    RaiseDiag,
    RaiseWindow,
    RamSlot,
    RamSlotPhase,
    RenderAll,
    RenderTrace,
    SccTrace,
    SlirpTrace,
    Spec512Trace,
    StateMap,
    SyncMode,
    SyncOff,
    SyncTrace,
    TbgridDiag,
    TbTrace,
    TraceCyc,
    Unpaced,
    UsbTrace,
    V2,
    V2Trace,
    VarlineTrace,
    VblTrace,
    VcOff,
    VcTrace,
    VcWait,
    Watch,
    WriteDiag,
    Ws,
    YmMixing,
    // Stays last, because it sizes both arrays.
    Count
};

class Switches {
public:
    // A surplus name does not compile, but a missing one leaves a null pointer at the end, which
    // the constructor would pass to getenv.
    static constexpr std::array<const char*, size_t(Sw::Count)> kNames = {
    "VARKO_ACSI_IMG",
    "VARKO_ACSI_TRACE",
    "VARKO_BASE_TRACE",
    "VARKO_BLIT_START_DIAG",
    "VARKO_BLIT_TRACE",
    "VARKO_BORDER_TRACE",
    "VARKO_BUS_DIAG",
    "VARKO_COL_DIAG",
    "VARKO_DEBUG_ACIA",
    "VARKO_DEBUG_IKBD",
    "VARKO_DEBUG_JOY",
    "VARKO_DEBUG_MOUSE",
    "VARKO_DMASND_TRACE",
    "VARKO_ECLOCK_ON",
    "VARKO_ECLOCK_PHASE",
    "VARKO_ENEC_TRACE",
    "VARKO_FAULT_TRACE",
    "VARKO_FDC_DEBUG",
    "VARKO_FDC_FLUSH_DIAG",
    "VARKO_FDC_LATE_DIAG",
    "VARKO_FRAME_DIAG",
    "VARKO_GEMDOS_DIR",
    "VARKO_GEMDOS_TRACE",
    "VARKO_GLUE_DIAG",
    "VARKO_GLUE_STAT",
    "VARKO_HBL_DIAG",
    "VARKO_HBL_OFF",
    "VARKO_HTRACE",
    "VARKO_HTRACE_N",
    "VARKO_HTRACE_PC",
    "VARKO_HTRACE_SKIP",
    "VARKO_IACK",
    "VARKO_IACK_AT",
    "VARKO_IACK_DISP",
    "VARKO_IACK_LEAD",
    "VARKO_IACK_MFP",
    "VARKO_IACK_SYNC",
    "VARKO_IACK_VIDEO",
    "VARKO_IPLDELAY",
    "VARKO_IPLDELAY_CYC",
    "VARKO_IPLFETCH",
    "VARKO_IPLFETCH2",
    "VARKO_IPLFETCH4",
    "VARKO_LINELEN",
    "VARKO_LINELEN_ATTR",
    "VARKO_LINELEN_TRACE",
    "VARKO_LLEN_DUMP",
    "VARKO_MED_CAL",
    "VARKO_MED_DIAG",
    "VARKO_MFPRD_DIAG",
    "VARKO_MFP_EXACT",
    "VARKO_MFP_TRACE",
    "VARKO_MIDIOUT_TRACE",
    "VARKO_MIDI_TRACE",
    "VARKO_NET_TRACE",
    "VARKO_NO_SNAP",
    "VARKO_PAL_TRACE",
    "VARKO_PAL_TRACE_ALL",
    "VARKO_PASS_SIGNAL",
    "VARKO_PIN_ARM",
    "VARKO_QDELTA_DIAG",
    "VARKO_QUIET_PARSERS",
    "VARKO_RAISE_COMMIT",
    "VARKO_RAISE_DIAG",
    "VARKO_RAISE_WINDOW",
    "VARKO_RAM_SLOT",
    "VARKO_RAM_SLOT_PHASE",
    "VARKO_RENDER_ALL",
    "VARKO_RENDER_TRACE",
    "VARKO_SCC_TRACE",
    "VARKO_SLIRP_TRACE",
    "VARKO_SPEC512_TRACE",
    "VARKO_STATE_MAP",
    "VARKO_SYNC_MODE",
    "VARKO_SYNC_OFF",
    "VARKO_SYNC_TRACE",
    "VARKO_TBGRID_DIAG",
    "VARKO_TB_TRACE",
    "VARKO_TRACE_CYC",
    "VARKO_UNPACED",
    "VARKO_USB_TRACE",
    "VARKO_V2",
    "VARKO_V2_TRACE",
    "VARKO_VARLINE_TRACE",
    "VARKO_VBL_TRACE",
    "VARKO_VC_OFF",
    "VARKO_VC_TRACE",
    "VARKO_VC_WAIT",
    "VARKO_WATCH",
    "VARKO_WRITE_DIAG",
    "VARKO_WS",
    "VARKO_YM_MIXING",
    };

    // The text is copied into a string because the pointer getenv returns need not survive a later
    // change to the environment. An unset variable leaves its entry empty.
    Switches() {
        for (size_t i = 0; i < kNames.size(); ++i)
            if (const char* v = std::getenv(kNames[i])) values_[i] = v;
    }

    // The switch's text, or null when the variable is not set.
    const char* text(Sw s) const {
        // The pointer returned belongs to the stored string, so it must not be kept across
        // `rereadSwitches`.
        const auto& v = values_[size_t(s)];
        return v ? v->c_str() : nullptr;
    }
    // Tests presence, not content: a variable set to "0" or to nothing still counts as on.
    bool on(Sw s) const { return values_[size_t(s)].has_value(); }
    // atoi of the text, or the default when unset.
    int number(Sw s, int dflt) const {
        // The default covers only an unset variable. Text without a leading number gives 0, and
        // "12x" gives 12.
        const char* v = text(s);
        return v ? std::atoi(v) : dflt;
    }

    // The one record of the process.
    static Switches& instance() {
        // Built on the first call, and the language makes that initialisation happen once even
        // when threads race to it.
        static Switches record;
        return record;
    }

private:
    // An optional keeps an unset variable apart from one set to an empty text.
    std::array<std::optional<std::string>, size_t(Sw::Count)> values_;
};

// Const, so ordinary callers cannot alter the shared record.
inline const Switches& switches() { return Switches::instance(); }

// Reads the environment again: only for a test that changes a variable inside its own process.
inline void rereadSwitches() { Switches::instance() = Switches(); }
