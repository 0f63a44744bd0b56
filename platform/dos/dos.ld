/* One 64 KiB segment shared with the PSP: the image from 0100h, then .bss,
   then the stack. The ELF output is turned into the flat image by objcopy. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

StackBytes = 4096;
ProgramTail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        __text_start = .;
        *(.text.start)
        *(.text .text.*)
        __text_end = .;
    }
    .data : {
        __data_start = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        __data_end = .;
    }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        __stack_bottom = .;
        . += StackBytes;
        __stack_top = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.got*) *(.rel*) }
}

ASSERT(_start == 0x100, "the entry must open the image at PSP:0100h")
ASSERT(__stack_top <= 0xFFF0, "code, data, bss and stack do not fit in one 64 KiB segment")
