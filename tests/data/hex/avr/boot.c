/* boot.c - minimal serial bootloader stub for the ATmega8, linked into the boot section at byte
 * address 0x1800 (BOOTSZ = 1024 words, BOOTRST programmed). It answers a '?' on the USART with
 * 'B' and otherwise starts the application at address 0. */

#define F_CPU 1000000UL
#define BAUD 4800

#include <avr/io.h>
#include <util/setbaud.h>

static void uart_init(void)
{
    UBRRH = UBRRH_VALUE;
    UBRRL = UBRRL_VALUE;
#if USE_2X
    UCSRA |= _BV(U2X);
#endif
    UCSRB = _BV(RXEN) | _BV(TXEN);
    UCSRC = _BV(URSEL) | _BV(UCSZ1) | _BV(UCSZ0);  /* 8N1 */
}

int main(void)
{
    uart_init();

    for (;;) {
        while (!(UCSRA & _BV(RXC)))
            ;
        if (UDR != '?')
            break;
        while (!(UCSRA & _BV(UDRE)))
            ;
        UDR = 'B';
    }

    /* leave the bootloader: jump to the application's reset vector */
    ((void (*)(void))0)();
    return 0;
}
