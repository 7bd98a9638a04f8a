// The 68020's TRAPcc: a trap through vector 7 when the condition holds; the operand words are
// skipped unread.
#include "cpu/Ruzar.h"

namespace ruzar {

template <Core C, Instr I, Mode M, int S> void Ruzar::execTrapcc(u16 opcode) {
    addrCycles020 = 0;
    const int form = opcode & 7;
    // Reading the operand moves PC past it, in both the trapping and the untaken case. Form 2
    // carries a word and form 3 a long; form 4 has none.
    if (form == 2) (void)readI<C, 2>();
    else if (form == 3) (void)readI<C, 4>();
    // The condition number is the distance from TRAPCC, so the TRAPxx enumerators must stay
    // consecutive and in the order in which cond numbers its conditions.
    if (cond<int(I) - int(TRAPCC)>()) {
        execException<C>(M68kException::TrapvInstruction);
        closingSync(20);
        return;
    }
    if (form == 4) doSync(4);
    else closingSync(form == 2 ? 6 : 8);
    prefetch<C, POLL>();
}

#define TRAPCC_FORMS(I)                           \
    RUZAR_INSTANCE_CORE(Trapcc, C68020, I, MODE_IP, 1) \
    RUZAR_INSTANCE_CORE(Trapcc, C68020, I, MODE_IP, 2) \
    RUZAR_INSTANCE_CORE(Trapcc, C68020, I, MODE_IP, 4)
TRAPCC_FORMS(TRAPCC) TRAPCC_FORMS(TRAPCS) TRAPCC_FORMS(TRAPEQ) TRAPCC_FORMS(TRAPGE)
TRAPCC_FORMS(TRAPGT) TRAPCC_FORMS(TRAPHI) TRAPCC_FORMS(TRAPLE) TRAPCC_FORMS(TRAPLS)
TRAPCC_FORMS(TRAPLT) TRAPCC_FORMS(TRAPMI) TRAPCC_FORMS(TRAPNE) TRAPCC_FORMS(TRAPPL)
TRAPCC_FORMS(TRAPVC) TRAPCC_FORMS(TRAPVS) TRAPCC_FORMS(TRAPF) TRAPCC_FORMS(TRAPT)

} // namespace ruzar
