// Test helper text_probe.exe: one conversion of platform/windows/text.h, its
// input and output in hexadecimal.
//
//   text_probe.exe utf16|utf8 HEX COUNT CAPACITY
//
// utf16: HEX is UTF-8 bytes, turned into UTF-16 by toUtf16; utf8: HEX is
// UTF-16 units, four digits each, turned into UTF-8 by toUtf8. COUNT is how
// many of them to take, or "all" for SIZE_MAX (up to the terminating 0; HEX
// may go on after it, as memory does after a string). CAPACITY is the room
// the output is given. Prints the length returned, the units written (two or
// four digits each), then, for utf16, "terminated" or "open" (the unit after
// them), and "overrun" when anything past CAPACITY was written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/windows/text.h"

namespace {

constexpr size_t Room = 256;
constexpr uint16_t Untouched = 0xA5A5;

template <typename Unit>
size_t readHex(const wchar_t* hex, Unit* out, size_t digits) {
    size_t count = 0;
    for (size_t at = 0; hex[at] != 0 && count < Room; at += digits) {
        wchar_t part[5] = {};
        std::wcsncpy(part, hex + at, digits);
        out[count++] = static_cast<Unit>(std::wcstoul(part, nullptr, 16));
    }
    return count;
}

template <typename Unit>
int report(size_t length, const Unit* out, size_t capacity, bool terminates, int digits) {
    std::printf("%u", static_cast<unsigned>(length));
    if (length > 0) std::printf(" ");
    for (size_t i = 0; i < length && i < Room; ++i) {
        std::printf("%0*X", digits, static_cast<unsigned>(static_cast<uint16_t>(out[i]) & (digits == 2 ? 0xFF : 0xFFFF)));
    }
    if (terminates) std::printf(length < Room && out[length] == 0 ? " terminated" : " open");
    for (size_t i = capacity; i < Room; ++i) {
        if (static_cast<uint16_t>(out[i]) != static_cast<uint16_t>(static_cast<Unit>(Untouched))) {
            std::printf(" overrun");
            break;
        }
    }
    std::printf("\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const bool toWide = std::wcscmp(argv[1], L"utf16") == 0;
    const size_t capacity = std::wcstoul(argv[4], nullptr, 10);
    if (capacity > Room) return 2;
    const bool all = std::wcscmp(argv[3], L"all") == 0;
    const size_t given = all ? 0 : std::wcstoul(argv[3], nullptr, 10);
    if (toWide) {
        static char in[Room + 1];
        static wchar_t out[Room];
        readHex(argv[2], in, 2);
        for (wchar_t& unit : out) unit = static_cast<wchar_t>(Untouched);
        const size_t length = toUtf16(in, all ? SIZE_MAX : given, out, capacity);
        return report(length, out, capacity, true, 4);
    }
    static wchar_t in[Room + 1];
    static char out[Room];
    readHex(argv[2], in, 4);
    for (char& byte : out) byte = static_cast<char>(Untouched);
    const size_t length = toUtf8(in, all ? SIZE_MAX : given, out, capacity);
    return report(length, out, capacity, false, 2);
}
