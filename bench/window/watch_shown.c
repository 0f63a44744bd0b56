/* Starts a program and reports how long it took until one of its windows got
 * the X11 property _QUILLET_SHOWN (CARDINAL/32, value 1), which the viewer
 * and bare_window set right after their first present.
 *
 *   watch_shown [-t SECONDS] [-m] [-x COMMAND] PROGRAM [ARGUMENTS...]
 *
 * Prints the time from just before the program is started to the arrival of
 * the property, in seconds, on standard output (the program's own standard
 * output goes to /dev/null, so the figure stands alone); then ends the
 * program with SIGTERM, or SIGKILL if it does not end within two seconds.
 * -t: the time limit (default 30 s). -m: for programs that do not set the
 * property, the first top-level window mapped on the display counts instead
 * (meant for a display of the program's own). -x: once the window is shown,
 * runs COMMAND with the shell, the program's process id in WATCHED_PID, its
 * output following the time, and ends the program only after it.
 * Exit status 0 on a measurement, 1 when the program ended first, the time
 * limit passed or COMMAND failed, 2 on a usage or display error. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static const double DefaultLimitSeconds = 30.0;
static const double EndGraceSeconds = 2.0;
static const long ShownValue = 1;

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A window may vanish between its creation and our look at it. */
static int ignoreErrors(Display *display, XErrorEvent *error) {
    (void)display;
    (void)error;
    return 0;
}

static int hasShown(Display *display, Window window, Atom shown) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = NULL;
    int found = 0;
    if (XGetWindowProperty(display, window, shown, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1) {
        found = ((const long *)data)[0] == ShownValue;
    }
    if (data != NULL) XFree(data);
    return found;
}

/* Watches `window` from now on and tells whether it already has the property. */
static int watch(Display *display, Window window, Atom shown) {
    XSelectInput(display, window, PropertyChangeMask | SubstructureNotifyMask);
    XSync(display, False);
    return hasShown(display, window, shown);
}

static void endProgram(pid_t child) {
    kill(child, SIGTERM);
    const double deadline = now() + EndGraceSeconds;
    while (now() < deadline) {
        if (waitpid(child, NULL, WNOHANG) == child) return;
        const struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char **argv) {
    double limit = DefaultLimitSeconds;
    int anyWindow = 0;
    const char *command = NULL;
    int first = 1;
    while (first < argc) {
        if (strcmp(argv[first], "-m") == 0) {
            anyWindow = 1;
            first += 1;
        } else if (first + 1 < argc && strcmp(argv[first], "-t") == 0) {
            limit = atof(argv[first + 1]);
            first += 2;
        } else if (first + 1 < argc && strcmp(argv[first], "-x") == 0) {
            command = argv[first + 1];
            first += 2;
        } else {
            break;
        }
    }
    if (first >= argc || limit <= 0) {
        fprintf(stderr, "usage: watch_shown [-t SECONDS] [-m] [-x COMMAND] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "watch_shown: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreErrors);
    const Atom shown = XInternAtom(display, "_QUILLET_SHOWN", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const double start = now();
    const pid_t child = fork();
    if (child < 0) {
        perror("watch_shown: fork");
        return 2;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        execvp(argv[first], argv + first);
        perror("watch_shown: exec");
        _exit(127);
    }

    double shownAt = -1;
    const int fd = ConnectionNumber(display);
    while (shownAt < 0) {
        while (XPending(display) > 0 && shownAt < 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify) {
                if (watch(display, event.xcreatewindow.window, shown)) shownAt = now();
            } else if (event.type == MapNotify && anyWindow && !event.xmap.override_redirect &&
                       event.xmap.event == DefaultRootWindow(display)) {
                shownAt = now();
            } else if (event.type == PropertyNotify && event.xproperty.atom == shown &&
                       event.xproperty.state == PropertyNewValue) {
                if (hasShown(display, event.xproperty.window, shown)) shownAt = now();
            }
        }
        if (shownAt >= 0) break;
        if (waitpid(child, NULL, WNOHANG) == child) {
            fprintf(stderr, "watch_shown: %s ended before it showed a picture\n", argv[first]);
            return 1;
        }
        const double left = start + limit - now();
        if (left <= 0) {
            fprintf(stderr, "watch_shown: no _QUILLET_SHOWN within %.1f s\n", limit);
            endProgram(child);
            return 1;
        }
        /* Wake on X events, and at least every 20 ms to notice a dead program. */
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        struct timeval wait = {0, left < 0.02 ? (long)(left * 1e6) : 20000};
        if (select(fd + 1, &readable, NULL, NULL, &wait) < 0 && errno != EINTR) {
            perror("watch_shown: select");
            endProgram(child);
            return 2;
        }
    }
    printf("%.6f\n", shownAt - start);
    fflush(stdout);
    int status = 0;
    if (command != NULL) {
        char pid[24];
        snprintf(pid, sizeof(pid), "%ld", (long)child);
        setenv("WATCHED_PID", pid, 1);
        const int done = system(command);
        if (done == -1 || !WIFEXITED(done) || WEXITSTATUS(done) != 0) {
            fprintf(stderr, "watch_shown: %s failed\n", command);
            status = 1;
        }
        fflush(stdout);
    }
    endProgram(child);
    XCloseDisplay(display);
    return status;
}
