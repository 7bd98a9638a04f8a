| The host-folder drive's cartridge: a TOS application cartridge at $FA0000 that hooks TRAP #1
| and hands each GEMDOS call to the host through the reserved word $0008. The host answers in the
| flags: Z = done (D0 holds the result), neither = pass on to the previous handler, Z and V = a
| Pexec whose basepage TOS must create first. $0009 loads the program once the basepage exists;
| $000A, run once from the initialisation routine, merges the drives and installs the hook.
| storage/GemdosStub.cpp holds these bytes as a table; a test assembles this file and compares.

        .equ    CART, 0xFA0000

        .text
base:
        .long   0xABCDEF42                      | application cartridge
        .long   0                               | no next application
        .long   0x08000000 + CART + (init - base)   | run before the boot disk is read
        .long   CART + (run - base)
        .word   0x5800                          | 11:00:00
        .word   0x3229                          | 9 January 2005
        .long   end - run
        .ascii  "VARKO.TOS\0\0\0"
oldvec: .long   0                               | the previous GEMDOS vector, written at start-up
        .word   0x000C

| TRAP #1 lands here in supervisor mode with the caller's frame on the stack.
handler:
        .word   0x0008
        bvs.s   pexec
        beq.s   done
passon: move.l  CART + (oldvec - base), -(%sp)
        rts
pexec:  trap    #1                              | TOS creates the basepage (mode 5 or 7)
        lea     16(%sp), %sp
        tst.l   %d0
        bmi.s   done
        .word   0x0009                          | the host loads the program into it
        bvs.s   passon                          | TOS runs the rewritten Pexec
        beq.s   done
        move.l  %d0, -(%sp)                     | loading failed: free the basepage in A0
        move.l  %a0, -(%sp)
        move.w  #0x49, -(%sp)
        trap    #1
        addq.l  #6, %sp
        move.l  (%sp)+, %d0
done:   rte

init:   .word   0xA000
        .word   0x000A
        rts

run:    pea     help(%pc)
        move.w  #9, -(%sp)
        trap    #1
        addq.l  #6, %sp
        move.w  #7, -(%sp)
        trap    #1
        addq.l  #2, %sp
        clr.w   -(%sp)
        trap    #1

help:   .ascii  "\033E"
        .ascii  "        ==========================\r\n"
        .ascii  "        Varko : raccourcis clavier\r\n"
        .ascii  "        ==========================\r\n"
        .ascii  "\r\n"
        .ascii  " Clic dans l'\202cran : capture la souris\r\n"
        .ascii  "     (le curseur GEM suit la souris)\r\n"
        .ascii  " Suppr (DEL) : lib\212re la souris\r\n"
        .ascii  " F11 : \202mulation joystick au clavier\r\n"
        .ascii  "     (fl\212ches + Ctrl droit, port 1)\r\n"
        .ascii  "\r\n"
        .ascii  " Le reste passe par la barre de menus\r\n"
        .ascii  " (disquette, cartouche, joystick,\r\n"
        .ascii  " volume...) et la fen\210tre CPU pour\r\n"
        .ascii  " le bouton Reset.\r\n"
        .ascii  " Quitter : fermer la fen\210tre.\r\n"
        .ascii  "\r\n"
        .byte   0
end:
