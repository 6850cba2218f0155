; app877a_org800.asm - application for a PIC16F877A that runs behind a bootloader.
; The bootloader owns words 0x000-0x7FF and jumps to 0x800 after reset; this file therefore
; places nothing at word 0 and carries no configuration word (the bootloader's stays in force).
; The program counts up on PORTD.

        processor 16f877a
        include <p16f877a.inc>
        radix   hex
        errorlevel -302         ; bank selection is done by hand below

        cblock  0x20
        count
        endc

        org     0x0800          ; application entry, called by the bootloader
app_start:
        bsf     STATUS, RP0     ; bank 1
        clrf    TRISD           ; PORTD all outputs
        bcf     STATUS, RP0     ; bank 0
        clrf    PORTD
        clrf    count

app_loop:
        incf    count, f
        movf    count, w
        movwf   PORTD
        goto    app_loop

        end
