; blink452.asm - LED blink on RB0 for the PIC18F452, 4 MHz crystal.
; Reset vector at 0, high-priority interrupt vector at 8 (Timer0 overflow toggles RB1),
; configuration bits, ID locations and data EEPROM contents.

        processor 18f452
        include <p18f452.inc>
        radix   hex

        CONFIG  OSC = XT, OSCS = OFF
        CONFIG  PWRT = ON, BOR = ON, BORV = 42
        CONFIG  WDT = OFF, WDTPS = 128
        CONFIG  CCP2MUX = ON
        CONFIG  STVR = ON, LVP = OFF, DEBUG = OFF
        CONFIG  CP0 = OFF, CP1 = OFF, CP2 = OFF, CP3 = OFF, CPB = OFF, CPD = OFF
        CONFIG  WRT0 = OFF, WRT1 = OFF, WRT2 = OFF, WRT3 = OFF, WRTC = OFF, WRTB = OFF, WRTD = OFF
        CONFIG  EBTR0 = OFF, EBTR1 = OFF, EBTR2 = OFF, EBTR3 = OFF, EBTRB = OFF

        __IDLOCS _IDLOC0, 0x01  ; board revision 1.2.3
        __IDLOCS _IDLOC1, 0x02
        __IDLOCS _IDLOC2, 0x03

        cblock  0x000           ; access bank
        count1
        count2
        endc

        org     0x0000          ; reset vector
        goto    start

        org     0x0008          ; high-priority interrupt vector
        bcf     INTCON, TMR0IF
        btg     LATB, 1
        retfie  FAST

start:
        clrf    LATB
        clrf    TRISB           ; PORTB all outputs
        movlw   b'10000111'     ; Timer0 on, 16 bits, prescaler 1:256
        movwf   T0CON
        movlw   b'10100000'     ; GIE and TMR0IE
        movwf   INTCON

loop:
        btg     LATB, 0
        rcall   delay
        bra     loop

delay:                          ; about 200 ms at 1 MIPS
        setf    count1
d1:     setf    count2
d2:     decfsz  count2, f
        bra     d2
        decfsz  count1, f
        bra     d1
        return

        org     0xF00000        ; data EEPROM: calibration words
        de      0x11, 0x22, 0x33, 0x44

        org     0xF00010        ; data EEPROM: firmware tag, three bytes
        de      "ZV1"

        end
