| Picture-and-keyboard ROM for the shell's tests: three colour bands on a low-resolution screen and
| a log of every byte the keyboard processor sends, drawn into the screen so a shot shows it.
|
| Screen at $10000, palette: 0 black, 1 white, 2 red, 4 green, 8 blue.
|   lines 0-9    the log: entry k is the word (VBL count << 8 | byte) in plane 0 of 16-pixel group k
|   lines 40-79  red (plane 1), 80-119 green (plane 2), 120-159 blue (plane 3)
|
| Assembled with --defsym CYCLE=1, the VBL handler also sets colour 0 (the background and the
| borders) to yellow, cyan, magenta and round again, a new one every 64 VBLs; in between the
| picture stands still.
|
| D7 counts the VBLs too, so each frame ends with other register values in the CPU window.

        .equ    SCREEN, 0x10000
        .equ    COUNT, 0x600            | VBLs seen
        .equ    LOGPOS, 0x604           | next log address
        .equ    ACIA, 0xfffc00

        .text
base:
        bra.s   start
        .word   0x0206
        .long   0xfc0000 + (start - base)

start:
        move.w  #0x2700, %sr
        lea     0x8000, %sp
        lea     vbl(%pc), %a0
        move.l  %a0, 0x70
        clr.w   COUNT
        move.l  #SCREEN, LOGPOS
        move.b  #0x01, 0xff8201
        move.b  #0x00, 0xff8203
        move.w  #0x000, 0xff8240
        move.w  #0x777, 0xff8242
        move.w  #0x700, 0xff8244
        move.w  #0x070, 0xff8248
        move.w  #0x007, 0xff8250

        move.l  #SCREEN + 40 * 160 + 2, %a0     | plane 1 of line 40
        bsr.s   band
        move.l  #SCREEN + 80 * 160 + 4, %a0
        bsr.s   band
        move.l  #SCREEN + 120 * 160 + 6, %a0
        bsr.s   band

        move.w  #0x2300, %sr
poll:
        btst    #0, ACIA
        beq.s   poll
        move.w  COUNT, %d0
        lsl.w   #8, %d0
        move.b  ACIA + 2, %d0
        move.l  LOGPOS, %a0
        cmp.l   #SCREEN + 10 * 160, %a0
        bhs.s   poll
        move.w  %d0, (%a0)
        addq.l  #8, %a0
        move.l  %a0, LOGPOS
        bra.s   poll

| 40 lines of 20 groups: one plane word set in every group.
band:
        move.w  #40 * 20 - 1, %d1
        moveq   #-1, %d0
1:      move.w  %d0, (%a0)
        addq.l  #8, %a0
        dbf     %d1, 1b
        rts

vbl:
        addq.w  #1, COUNT
        addq.l  #1, %d7                 | a register that moves every frame, for the CPU window
.ifdef CYCLE
        movem.l %d0/%a0, -(%sp)
        moveq   #0, %d0
        move.w  COUNT, %d0
        lsr.w   #6, %d0
        divu.w  #3, %d0
        swap    %d0                     | (VBLs / 64) mod 3
        add.w   %d0, %d0
        lea     background(%pc), %a0
        move.w  0(%a0, %d0.w), 0xff8240
        movem.l (%sp)+, %d0/%a0
.endif
        rte

.ifdef CYCLE
background:
        .word   0x770, 0x077, 0x707
.endif
