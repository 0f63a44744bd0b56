// Started from a file manager, the viewer has no terminal, and what a run
// that shows no picture printed would be lost. At the end of such a run the
// console text kept as it was written (platform/shared/notice) is also shown
// in a message box, when standard output is not a terminal and a display is
// there. The run's output and exit status stay as they are, whether the box
// opens or not.
#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include "desktop.h"
#include "platform/shared/notice.h"

namespace {

bool displayAnnounced() { return SDL_getenv("DISPLAY") != nullptr || SDL_getenv("WAYLAND_DISPLAY") != nullptr; }

// Runs `show` with standard output and error sent to /dev/null: a helper the
// box may start (zenity, on Wayland) must not add to the program's output.
void withoutOutput(void (*show)()) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const int savedOut = dup(1);
    const int savedError = dup(2);
    if (null < 0 || savedOut < 0 || savedError < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) {
        // Without a way to keep its output apart, no box.
        if (savedOut >= 0) dup2(savedOut, 1);
        if (savedError >= 0) dup2(savedError, 2);
    } else {
        show();
        dup2(savedOut, 1);
        dup2(savedError, 2);
    }
    if (null >= 0) close(null);
    if (savedOut >= 0) close(savedOut);
    if (savedError >= 0) close(savedError);
}

// SDL draws the box in a child process (or starts zenity) and waits for it,
// which would leave the quit signals unanswered. While the box is up they
// end the program at once, status 1, and the box goes with it.
pid_t BoxOwner = 0;

void endWhileBoxShown(int) { _exit(1); }

void goWithOwner() {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != BoxOwner) _exit(1);
}

bool answerSignalsAtOnce() {
    BoxOwner = getpid();
    if (pthread_atfork(nullptr, nullptr, goWithOwner) != 0) return false;
    struct sigaction action {};
    action.sa_handler = endWhileBoxShown;
    sigemptyset(&action.sa_mask);
    for (const int number : QuitSignals) sigaction(number, &action, nullptr);
    return !QuitRequested;  // a signal that came before
}

void showKept() {
    // The box wants LF alone.
    static char text[KeptBytes];
    if (keptTextForBox("\n", text, sizeof text) == 0) return;
    if (!answerSignalsAtOnce()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Quillet", text, nullptr);
}

}  // namespace

void showUnseenMessages() {
    // A run the user ended (window closed, a signal) or that showed its
    // picture has nothing unseen to tell.
    if (pictureShown() || QuitRequested || isatty(1) || !displayAnnounced()) return;
    withoutOutput(showKept);
}
