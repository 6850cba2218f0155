/* blink.c - LED blink on PB0 for the ATmega8 at 1 MHz (internal RC oscillator, factory setting). */

#define F_CPU 1000000UL

#include <avr/io.h>
#include <util/delay.h>

int main(void)
{
    DDRB |= _BV(PB0);           /* PB0 output */

    for (;;) {
        PORTB ^= _BV(PB0);
        _delay_ms(250);
    }
}
