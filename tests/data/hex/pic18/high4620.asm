; high4620.asm - PIC18F4620 (64 KiB program memory) test image whose main routine lies in the
; upper half of program memory, at byte address 0x8000; the reset vector jumps there.

        processor 18f4620
        include <p18f4620.inc>
        radix   hex

        CONFIG  OSC = HS, WDT = OFF, LVP = OFF, PBADEN = OFF

        org     0x0000          ; reset vector
        goto    main

        org     0x8000          ; upper 32 KiB
main:
        clrf    LATD
        clrf    TRISD           ; PORTD all outputs
count:
        incf    LATD, f
        bra     count

        end
