#include "platform/shared/notice.h"

#include "platform/shared/tones.h"

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';

char Kept[KeptBytes];
size_t KeptLength = 0;

}  // namespace

void reportError(const char* const* parts) {
    static const char prefix[] = "quillet: ";
    static char line[NoticeBytes];
    size_t length = 0;
    for (const char* c = prefix; *c != 0; ++c) line[length++] = *c;
    for (; *parts != nullptr; ++parts) appendVisible(line, length, sizeof(line) - 1, *parts);
    line[length++] = LineFeed;
    writeNotice(line, length);
    keepConsoleText(line, length);
}

void keepConsoleText(const char* bytes, size_t count) {
    for (size_t i = 0; i < count && KeptLength < sizeof Kept - 1; ++i) Kept[KeptLength++] = bytes[i];
}

size_t keptTextForBox(const char* lineBreak, char* out, size_t capacity) {
    size_t breakLength = 0;
    while (lineBreak[breakLength] != 0) ++breakLength;
    size_t length = 0;
    size_t breaks = 0;  // line breaks that end `out` now
    for (size_t i = 0; i < KeptLength; ++i) {
        const char c = Kept[i];
        if (c == CarriageReturn) continue;
        if (c == LineFeed) {
            if (length == 0 || breaks == 2) continue;
            if (length + breakLength >= capacity) break;
            for (size_t b = 0; b < breakLength; ++b) out[length++] = lineBreak[b];
            ++breaks;
            continue;
        }
        if (length + 1 >= capacity) break;
        out[length++] = c;
        breaks = 0;
    }
    length -= breaks * breakLength;
    if (capacity > 0) out[length] = 0;
    return length;
}

void snapshotFailed(const char* snapshotName) {
    const char* parts[] = {"snapshot not saved: ", snapshotName, nullptr, nullptr, nullptr};
    const char* reason = takeFileFailure();
    if (reason != nullptr) {
        parts[2] = ": ";
        parts[3] = reason;
    }
    reportError(parts);
    soundFailureTone();
}
