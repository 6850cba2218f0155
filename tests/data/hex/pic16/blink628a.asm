; blink628a.asm - LED blink on RB0 for the PIC16F628A, internal 4 MHz oscillator.
; Reset vector at 0, interrupt vector at 4 (Timer0 overflow toggles RB1), configuration word,
; four ID locations and a few bytes of EEPROM data.

        processor 16f628a
        include <p16f628a.inc>
        radix   hex
        errorlevel -302         ; bank selection is done by hand below

        __CONFIG _CP_OFF & _CPD_OFF & _LVP_OFF & _BOREN_ON & _MCLRE_ON & _PWRTE_ON & _WDT_OFF & _INTOSC_OSC_NOCLKOUT
        __IDLOCS 0x1234

        cblock  0x70            ; shared bank RAM
        w_save
        status_save
        count1
        count2
        endc

        org     0x0000          ; reset vector
        goto    start

        org     0x0004          ; interrupt vector
isr:
        movwf   w_save
        swapf   STATUS, w
        movwf   status_save
        bcf     INTCON, T0IF
        movlw   b'00000010'     ; toggle RB1
        xorwf   PORTB, f
        swapf   status_save, w
        movwf   STATUS
        swapf   w_save, f
        swapf   w_save, w
        retfie

start:
        movlw   0x07            ; comparators off, PORTA digital
        movwf   CMCON
        bsf     STATUS, RP0     ; bank 1
        clrf    TRISB           ; PORTB all outputs
        movlw   b'10000111'     ; Timer0 on the instruction clock, prescaler 1:256
        movwf   OPTION_REG
        bcf     STATUS, RP0     ; bank 0
        clrf    PORTB
        movlw   b'10100000'     ; GIE and T0IE
        movwf   INTCON

loop:
        movlw   b'00000001'     ; toggle RB0
        xorwf   PORTB, f
        call    delay
        goto    loop

delay:                          ; about 200 ms at 1 MIPS
        movlw   0xFF
        movwf   count1
d1:     movlw   0xFF
        movwf   count2
d2:     decfsz  count2, f
        goto    d2
        decfsz  count1, f
        goto    d1
        return

        org     0x2100          ; EEPROM data
        de      0x01, 0x02, 0x03, 0x04, "ZV"

        end
