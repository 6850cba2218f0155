; far8722.asm - PIC18F8722 (128 KiB program memory) test image with a routine beyond the first
; 64 KiB, at byte address 0x10000; the reset vector jumps there.

        processor 18f8722
        include <p18f8722.inc>
        radix   hex

        CONFIG  OSC = HS, WDT = OFF, LVP = OFF, MODE = MC

        org     0x0000          ; reset vector
        goto    far_main

        org     0x10000         ; second 64 KiB
far_main:
        clrf    LATJ
        clrf    TRISJ           ; PORTJ all outputs
count:
        incf    LATJ, f
        bra     count

        end
