// The PC's ports, BIOS data and service numbers that the DOS platform uses,
// each named once, and the few instructions that reach them.
#pragma once

#include <cstdint>

namespace machine {

// Software interrupts.
constexpr uint8_t DosInterrupt = 0x21;
constexpr uint8_t VideoInterrupt = 0x10;

// DOS int 21h functions (in AH).
constexpr uint8_t DosPrintText = 0x09;     // DS:DX text ended by '$'
constexpr uint8_t DosReadKey = 0x07;       // AL = next key byte, no echo, no Ctrl-C check
constexpr uint8_t DosDiskReset = 0x0D;     // writes every changed buffer to its disk
constexpr uint8_t DosCreateFile = 0x3C;    // CX attributes, DS:DX name -> AX handle; truncates an existing file
constexpr uint8_t DosOpenFile = 0x3D;      // AL access, DS:DX name -> AX handle
constexpr uint8_t DosCloseFile = 0x3E;     // BX handle
constexpr uint8_t DosReadFile = 0x3F;      // BX handle, CX count, DS:DX buffer -> AX bytes read
constexpr uint8_t DosWriteFile = 0x40;     // BX handle, CX count, DS:DX bytes -> AX bytes written
constexpr uint8_t DosDeleteFile = 0x41;    // DS:DX name
constexpr uint8_t DosFileAttributes = 0x43;  // AL 0 (get), DS:DX name -> CX attributes
constexpr uint8_t DosGetVersion = 0x30;    // -> AL major, AH minor version (DOS 2+)
constexpr uint8_t DosIoctl = 0x44;         // AL 0 (device information), BX handle -> DX information
constexpr uint8_t DosDuplicateHandle = 0x45;  // BX handle -> AX new handle to the same file
constexpr uint8_t DosRenameFile = 0x56;    // DS:DX old name, ES:DI new name
constexpr uint8_t DosCreateNewFile = 0x5B; // CX attributes, DS:DX name -> AX handle; fails on an existing name
constexpr uint8_t DosCommitFile = 0x68;    // BX handle: its data and directory entry to the disk (DOS 3.30+)
constexpr uint16_t CommitFileVersion = 3 << 8 | 30;  // the first DOS with DosCommitFile, major << 8 | minor
constexpr uint8_t DosExit = 0x4C;          // AL status
constexpr uint8_t AccessReadOnly = 0x00;   // open mode for DosOpenFile
constexpr uint8_t GetAttributes = 0x00;    // subfunction of DosFileAttributes
constexpr uint8_t GetDeviceInformation = 0x00;  // subfunction of DosIoctl
constexpr uint16_t NormalAttributes = 0;   // file attributes for DosCreateFile and DosCreateNewFile
constexpr uint16_t ReadOnlyAttribute = 0x01;
constexpr uint16_t VolumeLabelAttribute = 0x08;
constexpr uint16_t DirectoryAttribute = 0x10;
constexpr uint16_t IsDeviceBit = 0x80;     // in the device information of DosIoctl

// Video BIOS int 10h functions (in AH).
constexpr uint8_t VideoSetMode = 0x00;  // AL mode
constexpr uint8_t VideoGetMode = 0x0F;  // -> AL mode, AH columns, BH page

// VGA colour registers (DAC): write the first index, then red, green, blue per index.
constexpr uint16_t DacWriteIndexPort = 0x3C8;
constexpr uint16_t DacDataPort = 0x3C9;

// Keyboard controller data port: the most recent scan code.
constexpr uint16_t KeyboardDataPort = 0x60;

// System control port B: bit 0 gates timer channel 2, bit 1 drives the speaker.
constexpr uint16_t SpeakerPort = 0x61;
constexpr uint8_t SpeakerBits = 0x03;

// Programmable interval timer: channel 2 feeds the speaker.
constexpr uint16_t TimerCommandPort = 0x43;
constexpr uint16_t TimerChannel2Port = 0x42;
constexpr uint8_t TimerChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3, binary
constexpr uint32_t TimerInputHz = 1193182;
constexpr uint16_t BiosBeepDivisor = 1331;          // 896 Hz, what the BIOS beep leaves behind

// BIOS data area: the timer tick count (about 18.2 per second) at 0040h:006Ch.
constexpr uint16_t BiosDataSegment = 0x0040;
constexpr uint16_t BiosTickOffset = 0x006C;
constexpr uint32_t MicrosecondsPerTick = 54925;

// The 16-bit offset of a pointer within the program's one segment, for DS:DX
// and ES:DI.
inline uint16_t near(const void* pointer) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(pointer)); }

// AX for a DOS or BIOS function: its number in AH, `low` in AL.
inline uint16_t function(uint8_t number, uint8_t low = 0) { return static_cast<uint16_t>(number << 8 | low); }

// Ends the program with `status` (DosExit).
[[noreturn]] inline void endProgram(uint8_t status) {
    asm volatile("int %0" : : "i"(DosInterrupt), "a"(function(DosExit, status)));
    __builtin_unreachable();
}

inline uint8_t inPort(uint16_t port) {
    uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void outPort(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

// The BIOS tick count. GS is free in the compiler's code and is pointed at
// the BIOS data area only for this read.
inline uint32_t biosTicks() {
    uint32_t ticks;
    asm volatile("movw %w1, %%gs\n\tmovl %%gs:(%2), %0"
                 : "=r"(ticks)
                 : "r"(BiosDataSegment), "r"(static_cast<uint32_t>(BiosTickOffset)));
    return ticks;
}

// Waits until `ticks` BIOS ticks have passed since `start`.
inline void waitTicksSince(uint32_t start, uint32_t ticks) {
    while (biosTicks() - start < ticks) {
    }
}

}  // namespace machine
