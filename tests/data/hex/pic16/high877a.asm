; high877a.asm - PIC16F877A test image that uses the top of program memory and the whole EEPROM.
; A short routine sits in page 3 (word 0x1800), reached from the reset vector through PCLATH;
; the 256 bytes of data EEPROM hold the table 0x00, 0x01, ... 0xFF.

        processor 16f877a
        include <p16f877a.inc>
        radix   hex
        errorlevel -302         ; bank selection is done by hand below

        __CONFIG _CP_OFF & _DEBUG_OFF & _WRT_OFF & _CPD_OFF & _LVP_OFF & _BOREN_ON & _PWRTE_ON & _WDT_OFF & _HS_OSC

        org     0x0000          ; reset vector: jump to page 3
        movlw   high page3
        movwf   PCLATH
        goto    page3

        org     0x1800          ; page 3
page3:
        bsf     STATUS, RP0     ; bank 1
        clrf    TRISB           ; PORTB all outputs
        bcf     STATUS, RP0     ; bank 0
        movlw   0xA5
        movwf   PORTB
        goto    $               ; stay here

        org     0x2100          ; data EEPROM: 256 bytes, each holding its own address
i = 0
        while i < 0x100
        de      i
i += 1
        endw

        end
