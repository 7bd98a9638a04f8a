#pragma once
// The I/O slot table: every range of the I/O page, the models on which the 68000 reaches it, and
// the handlers the bus forwards its bytes to. The bus-error map of each model is built from it,
// so a row that names a model answers there; a byte no row names for a model faults on it.
#include "machine/Bus.h"

namespace busio {
constexpr u8 kSt = Bus::kOnSt, kMegaSt = Bus::kOnMegaSt, kSte = Bus::kOnSte, kMegaSte = Bus::kOnMegaSte;
constexpr u8 kSteClass = kSte | kMegaSte;
constexpr u8 kAll = kSt | kMegaSt | kSteClass;
constexpr u8 kNotSt = kMegaSt | kSteClass;
constexpr u8 kNowhere = 0;   // reached only as the other byte of a word that answers

// The rows are disjoint, so their order only matters for speed. A range that answers without a
// register reads $FF and drops writes (`claimsNone`).
inline constexpr Bus::MmioSlot kSlots[] = {
    {0xFF8000, 0xFF8001, kAll, kSt, &Bus::claimsMmu, &Bus::rdMmu, &Bus::wrMmu, "mmu"},
    {0xFF8002, 0xFF800D, kNotSt, 0, &Bus::claimsNone, nullptr, nullptr, "mmu"},
    {0xFF800E, 0xFF800F, kSteClass, 0, &Bus::claimsNone, nullptr, nullptr, "mmu"},
    {0xFF8200, 0xFF8207, kAll, kSt, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF8208, 0xFF8208, kNotSt, 0, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF8209, 0xFF820B, kAll, 0, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF820C, 0xFF820D, kAll, kSt, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF820E, 0xFF820F, kSt | kSteClass, kSt, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF8210, 0xFF823F, kNowhere, 0, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF8240, 0xFF827F, kAll, 0, &Bus::claimsShifter, &Bus::rdShifter, &Bus::wrShifter, "shifter"},
    {0xFF8600, 0xFF8603, kNowhere, 0, &Bus::claimsFdc, &Bus::rdFdc, &Bus::wrFdc, "fdc/dma"},
    {0xFF8604, 0xFF8607, kAll, 0, &Bus::claimsFdc, &Bus::rdFdc, &Bus::wrFdc, "fdc/dma"},
    {0xFF8608, 0xFF860D, kAll, kSt, &Bus::claimsFdc, &Bus::rdFdc, &Bus::wrFdc, "fdc/dma"},
    {0xFF860E, 0xFF860F, kSt | kSteClass, kSt, &Bus::claimsFdc, &Bus::rdFdc, &Bus::wrFdc, "fdc/dma"},
    {0xFF8800, 0xFF88FF, kAll, 0, &Bus::claimsPsg, &Bus::rdPsg, &Bus::wrPsg, "ym2149"},
    {0xFF8900, 0xFF893F, kSteClass, 0, &Bus::claimsDmaSnd, &Bus::rdDmaSnd, &Bus::wrDmaSnd, "dmasound"},
    {0xFF8A00, 0xFF8A3F, kNotSt, 0, &Bus::claimsBlitter, &Bus::rdBlitter, &Bus::wrBlitter, "blitter"},
    {0xFF8C80, 0xFF8C87, kMegaSte, 0, &Bus::claimsScc, &Bus::rdScc, &Bus::wrScc, "scc"},
    {0xFF8E01, 0xFF8E0F, kMegaSte, kMegaSte, &Bus::claimsScu, &Bus::rdScu, &Bus::wrScu, "scu"},
    {0xFF8E20, 0xFF8E23, kMegaSte, 0, &Bus::claimsMsteCtrl, &Bus::rdMsteCtl, &Bus::wrMsteCtl, "mste-cache"},
    {0xFF9000, 0xFF9001, kSteClass, 0, &Bus::claimsNone, nullptr, nullptr, "ste-9000"},
    {0xFF9200, 0xFF9203, kSteClass, 0, &Bus::claimsStePads, &Bus::rdStePads, &Bus::wrStePads, "stepads"},
    {0xFF9204, 0xFF920F, kNowhere, 0, &Bus::claimsStePads, &Bus::rdStePads, &Bus::wrStePads, "stepads"},
    {0xFF9210, 0xFF9217, kSteClass, kSteClass, &Bus::claimsStePads, &Bus::rdStePads, &Bus::wrStePads, "stepads"},
    {0xFF9218, 0xFF921F, kNowhere, 0, &Bus::claimsStePads, &Bus::rdStePads, &Bus::wrStePads, "stepads"},
    {0xFF9220, 0xFF9223, kSteClass, 0, &Bus::claimsStePads, &Bus::rdStePads, &Bus::wrStePads, "stepads"},
    {0xFFFA00, 0xFFFA3F, kAll, kAll, &Bus::claimsMfp, &Bus::rdMfp, &Bus::wrMfp, "mfp"},
    {0xFFFA40, 0xFFFA5F, Bus::kOnFpu, 0, &Bus::claimsFpu, &Bus::rdFpu, &Bus::wrFpu, "fpu"},
    {0xFFFC00, 0xFFFC03, kAll, 0, &Bus::claimsIkbd, &Bus::rdIkbd, &Bus::wrIkbd, "acia-ikbd"},
    {0xFFFC04, 0xFFFC07, kAll, 0, &Bus::claimsMidi, &Bus::rdMidi, &Bus::wrMidi, "acia-midi"},
    {0xFFFC08, 0xFFFC20, kAll, 0, &Bus::claimsNone, nullptr, nullptr, "acia-area"},
    {0xFFFC21, 0xFFFC3F, kAll, 0, &Bus::claimsRtc, &Bus::rdRtc, &Bus::wrRtc, "rtc"},
    {0xFFFC40, 0xFFFDFF, kAll, 0, &Bus::claimsNone, nullptr, nullptr, "acia-area"},
};
inline constexpr int kSlotCount = int(sizeof kSlots / sizeof kSlots[0]);

// The row that holds an address, for the ranges other code takes from the table.
constexpr const Bus::MmioSlot& slotAt(u32 a) {
    for (const Bus::MmioSlot& s : kSlots)
        if (a >= s.first && a <= s.last) return s;
    throw "no slot row holds the address";   // a compile error: the lookup runs at compile time
}
// The Blitter's registers, which alone take whole words and longs.
inline constexpr const Bus::MmioSlot& kBlitterSlot = slotAt(0xFF8A00);
}  // namespace busio
