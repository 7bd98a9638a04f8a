// Opcode rows of the flow handler families: MOVE to Dn, (An), (An)+ and -(An), the branches,
// jumps and returns, and the status-register, privileged and trap instructions.
#include "cpu/tables/SizeFields.h"

namespace ruzar {

// All eight destination registers of one MOVE family.
#define FLOW_BIND_MOVE_FAMILY(F, destMode)                                             \
    for (int r = 0; r < 8; r++) RUZAR_BIND_MOVE(u16(r << 9 | (destMode) << 6), F);

// One condition of line 6: the word form at displacement byte $00, the byte form elsewhere.
#define FLOW_BIND_BRANCH(field, F, I)                                                  \
    RUZAR_BIND(u16(0x6000 | (field) << 8), F, I, MODE_IP, 2);                          \
    for (int d = 1; d < 256; d++) RUZAR_BIND(u16(0x6000 | (field) << 8 | d), F, I, MODE_IP, 1);
#define FLOW_BIND_BCC(field, I)                                                        \
    static_assert(BCC + kCondIndex[field] == (I));                                     \
    FLOW_BIND_BRANCH(field, Bcc, I)
#define FLOW_BIND_DBCC(field, I)                                                       \
    static_assert(DBCC + kCondIndex[field] == (I));                                    \
    for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0x50C8 | (field) << 8 | r), Dbcc, I, MODE_IP, 2);

template <Core C> void Ruzar::registerFlow(bool registerDasm) {
    // Lines 1-3: MOVE to Dn, (An), (An)+, -(An).
    FLOW_BIND_MOVE_FAMILY(Move0, 0)
    FLOW_BIND_MOVE_FAMILY(Move2, 2)
    FLOW_BIND_MOVE_FAMILY(Move3, 3)
    FLOW_BIND_MOVE_FAMILY(Move4, 4)

    // Line 0: the CCR and SR forms of ORI, ANDI and EORI.
    RUZAR_BIND(0x003C, Andiccr, ORICCR, MODE_IM, 1);
    RUZAR_BIND(0x007C, Andisr, ORISR, MODE_IM, 2);
    RUZAR_BIND(0x023C, Andiccr, ANDICCR, MODE_IM, 1);
    RUZAR_BIND(0x027C, Andisr, ANDISR, MODE_IM, 2);
    RUZAR_BIND(0x0A3C, Andiccr, EORICCR, MODE_IM, 1);
    RUZAR_BIND(0x0A7C, Andisr, EORISR, MODE_IM, 2);

    // Line 4: status register, control and system instructions.
    for (int r = 0; r < 8; r++) RUZAR_BIND(u16(0x40C0 | r), MoveSrRg, MOVEFSR, MODE_DN, 2);
    RUZAR_EA_MEM_ALT(RUZAR_BIND_EA_M, 0x40C0, MoveSrEa, MOVEFSR, 2)
    RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x44C0, MoveToCcr, MOVETCCR, 2)
    RUZAR_EA_DATA(RUZAR_BIND_EA_M, 0x46C0, MoveToSr, MOVETSR, 2)
    for (int v = 0; v < 16; v++) RUZAR_BIND(u16(0x4E40 | v), Trap, TRAP, MODE_IP, 4);
    for (int r = 0; r < 8; r++) {
        RUZAR_BIND(u16(0x4E50 | r), Link, LINK, MODE_IP, 2);
        RUZAR_BIND(u16(0x4E58 | r), Unlk, UNLK, MODE_IP, 2);
        RUZAR_BIND(u16(0x4E60 | r), MoveAnUsp, MOVEUSP, MODE_IP, 4);
        RUZAR_BIND(u16(0x4E68 | r), MoveUspAn, MOVEUSP, MODE_IP, 4);
    }
    RUZAR_BIND(0x4E70, Reset, RESET, MODE_IP, 4);
    RUZAR_BIND(0x4E71, Nop, NOP, MODE_IP, 4);
    RUZAR_BIND(0x4E72, Stop, STOP, MODE_IP, 2);
    RUZAR_BIND(0x4E73, Rte, RTE, MODE_IP, 4);
    RUZAR_BIND(0x4E75, Rts, RTS, MODE_IP, 4);
    RUZAR_BIND(0x4E76, Trapv, TRAPV, MODE_IP, 4);
    RUZAR_BIND(0x4E77, Rtr, RTR, MODE_IP, 4);
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x4E80, Jsr, JSR, 4)
    RUZAR_EA_CONTROL(RUZAR_BIND_EA_M, 0x4EC0, Jmp, JMP, 4)

    // Line 5: DBcc (mode field 1 of the Scc words).
    FLOW_BIND_DBCC(0, DBT)
    FLOW_BIND_DBCC(1, DBF)
    FLOW_BIND_DBCC(2, DBHI)
    FLOW_BIND_DBCC(3, DBLS)
    FLOW_BIND_DBCC(4, DBCC)
    FLOW_BIND_DBCC(5, DBCS)
    FLOW_BIND_DBCC(6, DBNE)
    FLOW_BIND_DBCC(7, DBEQ)
    FLOW_BIND_DBCC(8, DBVC)
    FLOW_BIND_DBCC(9, DBVS)
    FLOW_BIND_DBCC(10, DBPL)
    FLOW_BIND_DBCC(11, DBMI)
    FLOW_BIND_DBCC(12, DBGE)
    FLOW_BIND_DBCC(13, DBLT)
    FLOW_BIND_DBCC(14, DBGT)
    FLOW_BIND_DBCC(15, DBLE)

    // Line 6: BRA, BSR and the fourteen conditional branches.
    FLOW_BIND_BRANCH(0, Bra, BRA)
    FLOW_BIND_BRANCH(1, Bsr, BSR)
    FLOW_BIND_BCC(2, BHI)
    FLOW_BIND_BCC(3, BLS)
    FLOW_BIND_BCC(4, BCC)
    FLOW_BIND_BCC(5, BCS)
    FLOW_BIND_BCC(6, BNE)
    FLOW_BIND_BCC(7, BEQ)
    FLOW_BIND_BCC(8, BVC)
    FLOW_BIND_BCC(9, BVS)
    FLOW_BIND_BCC(10, BPL)
    FLOW_BIND_BCC(11, BMI)
    FLOW_BIND_BCC(12, BGE)
    FLOW_BIND_BCC(13, BLT)
    FLOW_BIND_BCC(14, BGT)
    FLOW_BIND_BCC(15, BLE)
}

template void Ruzar::registerFlow<C68000>(bool);
template void Ruzar::registerFlow<C68010>(bool);
template void Ruzar::registerFlow<C68020>(bool);

} // namespace ruzar
