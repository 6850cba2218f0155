/* blink.c - LED blink on P1.0 for an 8051 (AT89S52 class) with a 12 MHz crystal. */

#include <8052.h>

static void delay_ms(unsigned int ms)
{
    unsigned int i;

    while (ms--)
        for (i = 0; i < 120; i++)   /* about 1 ms at 1 MIPS */
            ;
}

void main(void)
{
    for (;;) {
        P1_0 = !P1_0;
        delay_ms(250);
    }
}
