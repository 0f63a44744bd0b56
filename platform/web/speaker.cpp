// The PC speaker's part: the page's Web Audio tone while a snapshot is
// written, and the notice and lower tone of a snapshot that could not be
// stored.
#include <emscripten.h>

#include "platform/platform.h"
#include "platform/web/web_platform.h"

// The page's tone: on at `hz`, off once it has sounded `shortestMs`. Names
// are zero-terminated UTF-8 in the module's memory.
EM_JS(void, pageToneOn, (int hz), { Page.tone.on(hz); });
EM_JS(void, pageToneOff, (int shortestMs), { Page.tone.off(shortestMs); });
EM_JS(void, pageSnapshotFailed, (const char* name, const char* reason), {
    Page.snapshotFailed(Page.name(name), reason ? Page.name(reason) : "");
});

void speakerOn() { pageToneOn(SnapshotToneHz); }

void speakerOff() { pageToneOff(SnapshotToneMs); }

void snapshotFailed(const char* snapshotName) {
    pageSnapshotFailed(snapshotName, takeRefusal());
    pageToneOn(FailureToneHz);
    pageToneOff(FailureToneMs);
}
