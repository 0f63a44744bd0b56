// DOS test helper launcher.exe: runs QUILLET.EXE once per command tail in
// TAILS.BIN, with tails the DOSBox shell cannot type (blanks at the end, a 0
// byte, a full 127 bytes, a length byte above 127). Run n writes its standard
// output to OUTn.TXT; RESULTS.BIN gets the exit status and termination type
// of every run (two bytes each).
//
// TAILS.BIN: a count byte, then per run the 128 bytes DOS puts at PSP:80h
// (the length byte and 127 bytes of text, as DOS copies them to the child).
//
// FAULTS.BIN, when present, makes the DOS the child sees another one: int 21h
// goes through a hook of the launcher's while the child runs. Its bytes: how
// many commit calls (68h) to fail (255: every one), the DOS version to report
// for 30h as major and minor (0 and 0: DOS's own), and the error code of a
// failed commit. RESULTS.BIN then ends with two more bytes: how many commit
// calls and how many duplicate-handle calls (45h) the child made.
#include <cstdint>

#include "machine.h"

using namespace machine;

namespace {

constexpr uint8_t DosSetVector = 0x25;        // AL interrupt, DS:DX handler
constexpr uint8_t DosGetVector = 0x35;        // AL interrupt -> ES:BX handler
constexpr uint8_t DosForceDuplicate = 0x46;   // BX handle, CX handle to make a copy of it
constexpr uint8_t DosExecute = 0x4B;          // AL 0: load and run; DS:DX name, ES:BX parameter block
constexpr uint8_t DosChildStatus = 0x4D;      // -> AL exit status, AH termination type
constexpr uint16_t StandardOutput = 1;
constexpr uint16_t TailBytes = 128;
constexpr uint8_t MaxRuns = 64;

constexpr uint8_t FailEveryCommit = 255;

// The fault file: its bytes, as the header says.
struct Faults {
    uint8_t commitFailures;
    uint8_t versionMajor, versionMinor;
    uint8_t commitError;
} Setting;
static_assert(sizeof(Faults) == 4, "the bytes of FAULTS.BIN");

uint8_t Tails[1 + MaxRuns * TailBytes];
uint8_t Tail[TailBytes];
uint8_t Results[2 * MaxRuns];
char OutputName[] = "OUT00.TXT";

// Parameter block of the EXEC call: environment (0: a copy of ours), the
// command tail and the two FCBs, as segment:offset pairs.
struct ExecBlock {
    uint16_t environment;
    uint16_t tailOffset, tailSegment;
    uint16_t fcb1Offset, fcb1Segment;
    uint16_t fcb2Offset, fcb2Segment;
} Block;

constexpr uint16_t Fcb1Offset = 0x5C;
constexpr uint16_t Fcb2Offset = 0x6C;

uint16_t codeSegment() {
    uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// A DOS call with BX, CX, DX; returns AX, or 0xFFFF when the carry flag says failure.
uint16_t dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    bool failed;
    asm volatile("int %2" : "=@ccc"(failed), "+a"(ax) : "i"(DosInterrupt), "b"(bx), "c"(cx), "d"(dx) : "memory");
    return failed ? 0xFFFF : ax;
}

// Runs QUILLET.EXE. DOS gives back our SS:SP; the other registers it may
// change, so they are saved around the call and DS, ES set again.
void execute() {
    static const char Program[] = "QUILLET.EXE";
    uint16_t ax = function(DosExecute);
    uint16_t name = near(Program);
    uint16_t block = near(&Block);
    asm volatile(
        "pushl %%ebp\n\t"
        "pushl %%esi\n\t"
        "pushl %%edi\n\t"
        "int %3\n\t"
        "movw %%cs, %%di\n\t"
        "movw %%di, %%ds\n\t"
        "movw %%di, %%es\n\t"
        "popl %%edi\n\t"
        "popl %%esi\n\t"
        "popl %%ebp"
        : "+a"(ax), "+d"(name), "+b"(block)
        : "i"(DosInterrupt)
        : "ecx", "memory", "cc");
}

}  // namespace

// What the int 21h hook reads and counts. The child runs with its own DS, so
// the hook reaches these through CS: the launcher's one segment.
extern "C" {
uint16_t PreviousInt21[2];  // offset, segment
uint8_t HookedCommit = DosCommitFile;
uint8_t HookedDuplicate = DosDuplicateHandle;
uint8_t HookedVersion = DosGetVersion;
uint8_t FailEvery = FailEveryCommit;
uint8_t CommitFailures;     // commit calls still to fail
uint16_t CommitError;       // AX of a failed commit
uint16_t ReportedVersion;   // AX for DosGetVersion (AL major, AH minor); 0: DOS's own
uint8_t Counts[2];          // commit calls, duplicate-handle calls (each up to 255)
void int21Hook();
}

// The hook: a commit call fails (carry set in the caller's flags, AX the
// error) while failures are left, the version call reports ReportedVersion,
// the rest goes on to DOS, counted where Counts says.
asm(R"(
    .section .text.int21Hook, "ax"
    .globl int21Hook
    .code16
int21Hook:
    cmpb %cs:HookedCommit, %ah
    je 1f
    cmpb %cs:HookedVersion, %ah
    je 2f
    cmpb %cs:HookedDuplicate, %ah
    jne 9f
    cmpb $255, %cs:Counts+1
    je 9f
    incb %cs:Counts+1
9:  ljmp *%cs:PreviousInt21
1:  cmpb $255, %cs:Counts
    je 3f
    incb %cs:Counts
3:  cmpb $0, %cs:CommitFailures
    je 9b
    movb %cs:FailEvery, %al
    cmpb %al, %cs:CommitFailures
    je 4f
    decb %cs:CommitFailures
4:  pushw %bp
    movw %sp, %bp
    orw $1, 6(%bp)          # the carry flag in the FLAGS word int 21h pushed (after IP and CS)
    popw %bp
    movw %cs:CommitError, %ax
    iret
2:  cmpw $0, %cs:ReportedVersion
    je 9b
    movw %cs:ReportedVersion, %ax
    xorw %bx, %bx
    xorw %cx, %cx
    iret
    .code16gcc
    .previous
)");

namespace {

// Puts the hook in front of DOS's int 21h handler.
void hookDos() {
    uint16_t offset, segment;
    asm volatile(
        "int %2\n\t"
        "movw %%es, %1\n\t"
        "pushw %%ds\n\t"
        "popw %%es"
        : "=b"(offset), "=r"(segment)
        : "i"(DosInterrupt), "a"(function(DosGetVector, DosInterrupt))
        : "memory", "cc");
    PreviousInt21[0] = offset;
    PreviousInt21[1] = segment;
    dos(function(DosSetVector, DosInterrupt), 0, 0, near(reinterpret_cast<const void*>(&int21Hook)));
}

// Gives int 21h back to DOS's handler.
void unhookDos() {
    asm volatile(
        "pushw %%ds\n\t"
        "movw %w1, %%ds\n\t"
        "int %2\n\t"
        "popw %%ds"
        :
        : "a"(function(DosSetVector, DosInterrupt)), "r"(PreviousInt21[1]), "i"(DosInterrupt),
          "d"(PreviousInt21[0])
        : "memory", "cc");
}

}  // namespace

extern "C" [[noreturn]] void dosMain() {
    const uint16_t segment = codeSegment();
    Block = ExecBlock{0, near(Tail), segment, Fcb1Offset, segment, Fcb2Offset, segment};

    uint16_t handle = dos(function(DosOpenFile, AccessReadOnly), 0, 0, near("TAILS.BIN"));
    dos(function(DosReadFile), handle, sizeof(Tails), near(Tails));
    dos(function(DosCloseFile), handle, 0, 0);
    const uint8_t runs = Tails[0] < MaxRuns ? Tails[0] : MaxRuns;

    handle = dos(function(DosOpenFile, AccessReadOnly), 0, 0, near("FAULTS.BIN"));
    const bool faulty = handle != 0xFFFF;
    if (faulty) {
        dos(function(DosReadFile), handle, sizeof Setting, near(&Setting));
        dos(function(DosCloseFile), handle, 0, 0);
        CommitFailures = Setting.commitFailures;
        CommitError = Setting.commitError;
        ReportedVersion = static_cast<uint16_t>(Setting.versionMinor << 8 | Setting.versionMajor);
    }

    for (uint8_t n = 0; n < runs; ++n) {
        for (uint16_t i = 0; i < TailBytes; ++i) Tail[i] = Tails[1 + n * TailBytes + i];
        OutputName[3] = static_cast<char>('0' + n / 10);
        OutputName[4] = static_cast<char>('0' + n % 10);
        const uint16_t output = dos(function(DosCreateFile), 0, NormalAttributes, near(OutputName));
        const uint16_t saved = dos(function(DosDuplicateHandle), StandardOutput, 0, 0);
        dos(function(DosForceDuplicate), output, StandardOutput, 0);
        dos(function(DosCloseFile), output, 0, 0);
        if (faulty) hookDos();
        execute();
        if (faulty) unhookDos();
        dos(function(DosForceDuplicate), saved, StandardOutput, 0);
        dos(function(DosCloseFile), saved, 0, 0);
        const uint16_t status = dos(function(DosChildStatus), 0, 0, 0);
        Results[2 * n] = static_cast<uint8_t>(status & 0xFF);
        Results[2 * n + 1] = static_cast<uint8_t>(status >> 8);
    }

    handle = dos(function(DosCreateFile), 0, NormalAttributes, near("RESULTS.BIN"));
    dos(function(DosWriteFile), handle, static_cast<uint16_t>(2 * runs), near(Results));
    if (faulty) dos(function(DosWriteFile), handle, sizeof Counts, near(Counts));
    dos(function(DosCloseFile), handle, 0, 0);
    endProgram(0);
}
