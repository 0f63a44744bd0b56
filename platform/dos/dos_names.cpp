#include "dos_names.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Gives a name one character at a time as DOS keeps it; 0 at the end.
class DosNameReader {
public:
    explicit DosNameReader(const char* name) : at_(name) {}

    char next() {
        for (;;) {
            const char c = *at_;
            if (c == 0) return 0;
            ++at_;
            if (isSeparator(c)) {
                kept_ = 0;
                partStart_ = true;
                inExtension_ = false;
                dropping_ = false;
                return c == '/' ? '\\' : c;
            }
            // "." and ".." are names of their own.
            if (partStart_ && c == '.') return '.';
            partStart_ = false;
            if (dropping_) continue;
            if (c == '.') {
                if (inExtension_) {
                    dropping_ = true;
                    continue;
                }
                inExtension_ = true;
                kept_ = 0;
                const char after = *at_;
                if (after == 0 || after == '.' || isSeparator(after)) continue;
                return '.';
            }
            if (kept_ == (inExtension_ ? ExtensionKept : StemKept)) continue;
            ++kept_;
            return upper(c);
        }
    }

private:
    static constexpr uint8_t StemKept = 8;
    static constexpr uint8_t ExtensionKept = 3;

    const char* at_;
    uint8_t kept_ = 0;        // characters given of the stem or the extension
    bool partStart_ = true;   // nothing read yet of this part of the path
    bool inExtension_ = false;
    bool dropping_ = false;   // past a second '.' of this part
};

}  // namespace

bool sameDosName(const char* a, const char* b) {
    DosNameReader first(a);
    DosNameReader second(b);
    for (;;) {
        const char c = first.next();
        if (c != second.next()) return false;
        if (c == 0) return true;
    }
}

bool withExtension(const char* name, const char* extension, char* out, uint16_t room) {
    uint16_t lastPart = 0;
    uint16_t length = 0;
    for (; name[length] != 0; ++length) {
        if (isSeparator(name[length])) lastPart = static_cast<uint16_t>(length + 1);
    }
    uint16_t end = lastPart;
    while (end < length && name[end] != '.') ++end;
    uint16_t extensionLength = 0;
    while (extension[extensionLength] != 0) ++extensionLength;
    if (static_cast<uint32_t>(end) + 1 + extensionLength + 1 > room) return false;
    for (uint16_t i = 0; i < end; ++i) out[i] = name[i];
    out[end] = '.';
    for (uint16_t i = 0; i < extensionLength; ++i) out[end + 1 + i] = extension[i];
    out[end + 1 + extensionLength] = 0;
    return true;
}
