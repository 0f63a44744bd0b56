// The converter's platform: no display, no keyboard, no speaker. The screen
// and the colour registers live in memory (the null platform); files go
// through the POSIX file layer (platform/posix/), so outputs are written
// exactly as the viewer writes its snapshots. On top of it: standard output as an
// output, and the quit signals.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace headless {

// The output name that stands for standard output: its bytes are written
// there as they come, with no temporary file.
constexpr char StandardOutput[] = "-";

// The signals that end a run: SIGINT (Ctrl-C), SIGTERM, SIGHUP (the
// terminal closed), SIGQUIT, with their names for the line that tells it.
struct QuitSignal {
    int number;
    const char* name;
};
extern const QuitSignal QuitSignals[];
extern const uint8_t QuitSignalCount;

// Catches the quit signals. Called once, before the first conversion. A quit signal ends a
// read that waits (a FIFO whose writer sends nothing) and fails every later write, so
// the conversion under way ends without an output and with its temporary
// file removed; the run then ends as `stop` tells.
void installQuitHandlers();

// The quit signal that came, 0 while none has.
int quitSignal();

// The line and status of a run ended by quit signal `signal`:
// "quillet-convert: stopped by NAME", status 128 + its number.
int stop(int signal);

// In a worker process, after the fork: the worker gets SIGTERM when
// `parent` ends (and counts as told so at once if it already has), and
// writes nothing once it is gone.
void becomeWorker(pid_t parent);

// Why the last file operation that failed did so, as text; nullptr if none
// has failed since the last take.
const char* takeFailure();

// The picture the next conversion opens must be the file `place`, `number`
// (as the walk that found it told them: device and inode); 0 and 0 for any.
// Another file there is not read: its open fails with the reason
// "changed while its folder was walked".
void expectFile(uint64_t place, uint64_t number);

// errno of the last openRead that failed, 0 if none has since the last take:
// tells a picture that does not exist from one that does not open.
int takeOpenError();

// The length in bytes (up to the most that is read) of the last picture
// read since the last take, when it is a regular file; -1 for anything else
// (a FIFO, a device) and when none was read. Taking it forgets it.
int64_t takeReadLength();

// Reads the whole file `name` into `buffer` (room for `room` bytes): true
// and its length in `length`, or false and why (the system's text) in
// `reason`; a file longer than `room` gives true and `length` room + 1, its
// bytes past `room` not read. For small files a program reads besides its
// pictures (a palette file, a setting).
bool readSmallFile(const char* name, uint8_t* buffer, size_t room, size_t& length, const char*& reason);

// Whether the last readSmallFile that failed did so because there is no
// file of that name.
bool missingFile();

// The user's setting file `name` of Quillet: in the user's configuration
// folder ($XDG_CONFIG_HOME/quillet/, or ~/.config/quillet/ where that is not
// set or not an absolute path; %APPDATA%\quillet\ on Windows). Empty when
// there is no such folder (no home folder known).
std::string settingFile(const char* name);

}  // namespace headless
