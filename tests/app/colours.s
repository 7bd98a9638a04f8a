| Still-picture ROM for the window's redraw tests: the whole screen, borders included, in colour 0,
| which the VBL handler sets to red, green, blue and round again, a new one every 64 VBLs. In
| between the picture does not change at all.

        .equ    SCREEN, 0x10000         | RAM starts zeroed: every pixel is colour 0
        .equ    COUNT, 0x600            | VBLs seen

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
        move.b  #0x01, 0xff8201
        move.b  #0x00, 0xff8203
        move.w  #0x700, 0xff8240
        move.w  #0x2300, %sr
idle:
        bra.s   idle

vbl:
        movem.l %d0/%a0, -(%sp)
        addq.w  #1, COUNT
        moveq   #0, %d0
        move.w  COUNT, %d0
        lsr.w   #6, %d0
        divu.w  #3, %d0
        swap    %d0                     | (VBLs / 64) mod 3
        add.w   %d0, %d0
        lea     colours(%pc), %a0
        move.w  0(%a0, %d0.w), 0xff8240
        movem.l (%sp)+, %d0/%a0
        rte

colours:
        .word   0x700, 0x070, 0x007
