/* table.c - ATmega8 program with a 7 KiB lookup table in flash (a waveform for an R-2R DAC on
 * PORTD), so that the image fills most of the 8 KiB program memory. */

#define F_CPU 1000000UL

#include <avr/io.h>
#include <avr/pgmspace.h>
#include <stdint.h>

/* The table is built by the preprocessor: entry i is a sawtooth with a small ripple. */
#define E(i)     (uint8_t)(((i) * 3 + ((i) >> 5)) & 0xFF)
#define T4(i)    E(i), E((i) + 1), E((i) + 2), E((i) + 3)
#define T16(i)   T4(i), T4((i) + 4), T4((i) + 8), T4((i) + 12)
#define T64(i)   T16(i), T16((i) + 16), T16((i) + 32), T16((i) + 48)
#define T256(i)  T64(i), T64((i) + 64), T64((i) + 128), T64((i) + 192)
#define T1K(i)   T256(i), T256((i) + 256), T256((i) + 512), T256((i) + 768)

#define WAVE_LENGTH 7168u

static const uint8_t wave[WAVE_LENGTH] PROGMEM = {
    T1K(0), T1K(1024), T1K(2048), T1K(3072), T1K(4096), T1K(5120), T1K(6144)
};

int main(void)
{
    uint16_t i = 0;

    DDRD = 0xFF;                /* PORTD drives the DAC */

    for (;;) {
        PORTD = pgm_read_byte(&wave[i]);
        if (++i == WAVE_LENGTH)
            i = 0;
    }
}
