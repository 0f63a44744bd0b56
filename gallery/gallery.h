// The gallery: the entries of one folder in the order they are shown, each
// with what it is, the selection among them, and the view of one picture with
// its neighbours and its mixed switch. Plain core code (static records, no
// heap, no system calls): the host lists folders and reads files through
// GalleryFiles, and draws what the model holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/layout.h"
#include "decode/picture.h"

namespace gallery {

// Room for the entries of one folder and their names (each name with its
// terminator); entries beyond either are left out of the listing.
constexpr uint32_t MaxEntries = 8192;
constexpr uint32_t NamePoolBytes = 1u << 19;
// Room for a path and its terminator.
constexpr uint32_t MaxPathBytes = 4096;

// What an entry is, and what it says of itself: a picture's layout, the
// reason a file is no picture.
enum class Detail : uint8_t {
    Folder,
    Fli3C00,       // "$3C00 FLI"
    Fli3B00,       // "$3B00 FLI"
    TwoFrames,     // "$3FF0 two frames"
    Packed,        // "packed": two frames, run-length packed
    NotAPicture,   // "not a picture": no load address of a layout
    CannotBeRead,  // "cannot be read": the read failed, or it is no regular file
};

// The three groups entries are shown in, first to last.
enum class Group : uint8_t { Place, Picture, Other };

// The group of `detail`, and the words it is shown with (the folder's: "folder").
Group groupOf(Detail detail);
const char* detailText(Detail detail);

// What a listing tells of a name in a folder.
enum class Listed : uint8_t {
    Folder,    // a folder (a link to one included)
    File,      // a regular file (a link to one included): read to be told apart
    NotAFile,  // anything else (a FIFO, a device, a broken link): never opened
};

class Gallery;

// Where a listing puts the names it finds.
struct ListSink {
    Gallery* gallery;
};

// Adds one name that `sink`'s listing found: `length` bytes (no terminator
// needed; names holding a 0 byte or a '/' and "." and ".." are left out).
void listed(ListSink sink, const char* name, uint32_t length, Listed kind);

// The host's file services. `list` calls `listed` once per entry of the
// folder `path`; it returns false when the folder cannot be opened, before
// any `listed` (a listing that fails later keeps what it found). `read`
// copies up to `count` bytes from the start of the file `path` into `buffer`
// and returns how many it copied (fewer at the end of the file), or -1 when
// the file cannot be read. `read` may be called from any thread, with paths
// the model handed out; `list` only by the model.
struct GalleryFiles {
    bool (*list)(void* context, const char* path, ListSink sink);
    int32_t (*read)(void* context, const char* path, uint8_t* buffer, uint32_t count);
    void* context;
};

// Reads the picture file `path` through `files` into `picture` as loadPicture
// reads a file (the buffer set to its defined start, up to PictureBufferSize
// bytes, a packed picture unpacked). False when it cannot be read.
bool readPicture(const GalleryFiles& files, const char* path, uint8_t (&picture)[PictureBufferSize]);

// An entry: its name in the gallery's name pool, and what it is.
struct Entry {
    uint32_t name;  // offset of the zero-terminated name
    Detail detail;
};

// What openSelected did.
enum class Opened : uint8_t {
    Place,    // a folder: its entries are listed now
    Picture,  // the view of the selected picture began
    Nothing,  // a file that is no picture, or a folder that cannot be listed
};

class Gallery {
public:
    // Lists the folder `path` (as the host names it; a host that wants
    // going up to work hands over a path from the root, "/" between its
    // parts): its entries sorted, places (folders) first, then pictures,
    // then other files, each group by name (letters in either case alike,
    // runs of digits by their value); the first entry selected, the view
    // left. False, the gallery as it was, when it cannot be listed or the
    // path is too long.
    bool open(const char* path, const GalleryFiles& files);

    // The folder listed, as open was given it.
    const char* place() const { return Place; }

    uint32_t count() const { return Count; }
    const char* name(uint32_t index) const { return Names + Entries[index].name; }
    Detail detail(uint32_t index) const { return Entries[index].detail; }

    // The path of entry `index` for GalleryFiles: the place, "/", its name.
    // False when it does not fit in `size` bytes.
    bool pathOf(uint32_t index, char* path, uint32_t size) const;

    // The selection: an index below count(), 0 in an empty folder.
    uint32_t selected() const { return Selected; }
    // Selects `index`, or the nearest entry when it lies outside.
    void select(int64_t index);

    // Selects the entry called `name` (the same bytes); false, the selection
    // as it was, when there is none.
    bool selectName(const char* name);

    // Opens the selected entry: a folder is listed, a picture viewed.
    Opened openSelected(const GalleryFiles& files);

    // Lists the folder that holds this one, selecting the folder left.
    // False at the root, for a path without a folder part, or when the
    // folder above cannot be listed: the gallery then stays as it was.
    bool goUp(const GalleryFiles& files);

    // The view. While it lasts, the picture viewed is the selected entry.
    bool viewing() const { return Viewing; }
    void leaveView() { Viewing = false; }
    // The next or previous picture, in the order shown, over pictures only,
    // from the last to the first and back.
    void nextPicture() { stepPicture(1); }
    void previousPicture() { stepPicture(-1); }

    // The mixed switch: two-frame pictures in mixed colours. On at the start,
    // kept across pictures and folders.
    bool mixed() const { return Mixed; }
    void switchMixed() { Mixed = !Mixed; }

private:
    friend void listed(ListSink sink, const char* name, uint32_t length, Listed kind);

    void add(const char* name, uint32_t length, Listed kind);
    bool list(const char* path, const GalleryFiles& files);
    void sort();
    void stepPicture(int32_t step);

    char Place[MaxPathBytes] = {};
    Entry Entries[MaxEntries] = {};
    Entry Scratch[MaxEntries] = {};  // the sort's work space
    char Names[NamePoolBytes] = {};
    uint32_t Count = 0;
    uint32_t NamesUsed = 0;
    uint32_t Selected = 0;
    bool Viewing = false;
    bool Mixed = true;

    // While a listing runs: the folder's path, the files to read, and
    // whether the entries listed before were let go yet.
    const char* ListedPath = nullptr;
    const GalleryFiles* ListedFiles = nullptr;
    bool ListingStarted = false;
};

// Compares two names as the gallery orders them: below 0 when `a` comes
// first, above 0 when `b` does, 0 only for the same bytes.
int compareNames(const char* a, const char* b);

}  // namespace gallery
