#!/usr/bin/env bash
# Rebuilds every .hex in this folder from its source with Debian's toolchains (gputils, gcc-avr with
# binutils-avr and avr-libc, sdcc, srecord). The tools run in a scratch folder, so that their listings,
# object and map files stay out of the tree; only the HEX files are copied back. The HEX files hold
# neither dates nor paths: running this twice leaves the tree unchanged.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gpasm SOURCE.asm: assembles with the default output format (inhx32), writes SOURCE.hex beside it.
gpasm_hex() {
    local src=$1 name
    name=$(basename "$src" .asm)
    gpasm -q -o "$work/$name.hex" "$src"
    cp "$work/$name.hex" "${src%.asm}.hex"
}

# avr_hex SOURCE.c [LINKER OPTION...]: compiles and links for the ATmega8, writes SOURCE.hex of the
# flash image (the .eeprom section left out).
avr_hex() {
    local src=$1 name
    shift
    name=$(basename "$src" .c)
    avr-gcc -mmcu=atmega8 -Os -Wall -Werror "$@" -o "$work/$name.elf" "$src"
    avr-objcopy -O ihex -R .eeprom "$work/$name.elf" "${src%.c}.hex"
}

# PIC16 mid-range (14-bit words): word dialect
gpasm_hex pic16/blink628a.asm
gpasm_hex pic16/app877a_org800.asm
gpasm_hex pic16/high877a.asm

# PIC18: linear dialect
gpasm_hex pic18/blink452.asm
gpasm_hex pic18/high4620.asm
gpasm_hex pic18/far8722.asm

# AVR: byte dialect
avr_hex avr/blink.c
avr_hex avr/boot.c -Wl,--section-start=.text=0x1800
avr_hex avr/table.c

# 8051: byte dialect. sdcc writes an .ihx with records of up to 32 bytes; packihx splits them to 16.
mkdir -p "$work/mcs51"
sdcc -mmcs51 -o "$work/mcs51/" mcs51/blink.c
packihx "$work/mcs51/blink.ihx" >mcs51/blink.hex 2>"$work/packihx.log" || { cat "$work/packihx.log" >&2; exit 1; }

# srec_cat rewrites of the PIC16 blink program.
# Unused program words 0x000-0x1FF (bytes 0x000-0x3FF) filled with 0x3FFF, in records of 255 bytes.
srec_cat pic16/blink628a.hex -intel \
    -generate '(' 0x0000 0x0400 -minus -within pic16/blink628a.hex -intel ')' -repeat-data 0xFF 0x3F \
    -o srec/blink628a_fill255.hex -intel -obs=255
# With a start address: 32-bit addressing (i32hex) writes a type-05 record, 20-bit (i16hex) a type-03
# record, and 16-bit (i8hex) puts the address into the end record.
srec_cat pic16/blink628a.hex -intel -execution-start-address 0x0000 -o srec/blink628a_start05.hex -intel
srec_cat pic16/blink628a.hex -intel -execution-start-address 0x0000 \
    -o srec/blink628a_start03.hex -intel -address-length=3
srec_cat pic16/blink628a.hex -intel -execution-start-address 0x0004 \
    -o srec/blink628a_eofaddr.hex -intel -address-length=2
