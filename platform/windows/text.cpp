// UTF-8 inside, UTF-16 at the system's edge.
#include "platform/windows/text.h"

#include <cstdint>

#include "platform/shared/utf8.h"

namespace {

constexpr uint32_t Replacement = 0xFFFD;

// The code point of the UTF-8 sequence at text[at..count), or Replacement
// for a malformed one; `at` moves past what was taken. The three-byte forms
// of surrogates are taken as they are (what toUtf8 writes for an unpaired
// one).
uint32_t codeAt(const uint8_t* text, size_t count, size_t& at) {
    const uint32_t code = decodeUtf8(text, count, at);
    return code == NotUtf8 ? Replacement : code;
}

}  // namespace

size_t toUtf16(const char* text, size_t count, wchar_t* out, size_t capacity) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
    if (count == SIZE_MAX) {
        count = 0;
        while (bytes[count] != 0) ++count;
    }
    size_t length = 0;
    size_t at = 0;
    while (at < count) {
        const uint32_t code = codeAt(bytes, count, at);
        const size_t units = code >= 0x10000 ? 2 : 1;
        if (length + units >= capacity) break;
        if (units == 1) {
            out[length++] = static_cast<wchar_t>(code);
        } else {
            out[length++] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            out[length++] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    if (capacity > 0) out[length] = 0;
    return length;
}

size_t toUtf8(const wchar_t* text, size_t count, char* out, size_t capacity) {
    if (count == SIZE_MAX) {
        count = 0;
        while (text[count] != 0) ++count;
    }
    size_t length = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t code = static_cast<uint16_t>(text[i]);
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint16_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        uint8_t encoded[4];
        size_t units;
        if (code < 0x80) {
            encoded[0] = static_cast<uint8_t>(code);
            units = 1;
        } else if (code < 0x800) {
            encoded[0] = static_cast<uint8_t>(0xC0 | code >> 6);
            encoded[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            units = 2;
        } else if (code < 0x10000) {  // unpaired surrogates included
            encoded[0] = static_cast<uint8_t>(0xE0 | code >> 12);
            encoded[1] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            units = 3;
        } else {
            encoded[0] = static_cast<uint8_t>(0xF0 | code >> 18);
            encoded[1] = static_cast<uint8_t>(0x80 | (code >> 12 & 0x3F));
            encoded[2] = static_cast<uint8_t>(0x80 | (code >> 6 & 0x3F));
            encoded[3] = static_cast<uint8_t>(0x80 | (code & 0x3F));
            units = 4;
        }
        if (length + units > capacity) break;
        for (size_t u = 0; u < units; ++u) out[length++] = static_cast<char>(encoded[u]);
    }
    return length;
}

void systemErrorText(DWORD error, char* out, size_t capacity) {
    wchar_t wide[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, wide,
                   sizeof wide / sizeof wide[0], nullptr);
    size_t units = 0;
    while (wide[units] != 0) ++units;
    while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' || wide[units - 1] == L' ')) --units;
    out[toUtf8(wide, units, out, capacity - 1)] = 0;
}
