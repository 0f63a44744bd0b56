// The gallery: the entries of one place (a folder, or a disk image's
// directory) in the order they are shown, each with what it is, the
// selection among them, and the view of one picture with its neighbours and
// its mixed switch. Plain core code (static records, no heap, no system
// calls): the host lists folders and reads files through GalleryFiles, and
// draws what the model holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode/layout.h"
#include "decode/packed.h"
#include "decode/picture.h"
#include "disk/d64.h"

namespace gallery {

// Room for the entries of one place and their names (each name with its
// terminator); entries beyond either are left out of the listing.
constexpr uint32_t MaxEntries = 8192;
constexpr uint32_t NamePoolBytes = 1u << 19;
// Room for a path and its terminator.
constexpr uint32_t MaxPathBytes = 4096;
// Room for the files of one disk image's directory.
constexpr uint32_t MaxDiskEntries = 1024;

// The bytes of a disk image as read: one more than the largest image, so
// that a larger file is told apart.
struct DiskBuffer {
    uint8_t bytes[DiskImageBytes40Errors + 1];
};

// What an entry is, and what it says of itself: a picture's layout, the
// reason a file is no picture.
enum class Detail : uint8_t {
    Folder,
    Disk,          // a disk image (a file named *.d64): its directory is a place
    Fli3C00,       // "$3C00 FLI"
    Fli3B00,       // "$3B00 FLI"
    TwoFrames,     // "$3FF0 two frames"
    Packed,        // "packed": two frames, run-length packed
    NotAPicture,   // "not a picture": no load address of a layout
    CannotBeRead,  // "cannot be read": the read failed, or it is no regular file
};

// The three groups entries are shown in, first to last.
enum class Group : uint8_t { Place, Picture, Other };

// The group of `detail`, and the words it is shown with (the folder's:
// "folder", a disk image's: "disk image").
Group groupOf(Detail detail);
const char* detailText(Detail detail);

// What a file is, told from its first bytes as the viewer reads them (zeros
// behind a short file's bytes, as in the viewer's buffer): a picture's layout
// ("packed" for a packed two-frame file), or NotAPicture.
Detail classifyHead(const uint8_t (&head)[PackedHeaderBytes]);

// What a listing tells of a name in a folder.
enum class Listed : uint8_t {
    Folder,    // a folder (a link to one included)
    File,      // a regular file (a link to one included): a *.d64 a disk image, any other read to be told apart
    NotAFile,  // anything else (a FIFO, a device, a broken link): never opened
};

class Gallery;

// Where a listing puts the names it finds.
struct ListSink {
    Gallery* gallery;
};

// Adds one name that `sink`'s listing found: `length` bytes (no terminator
// needed; names holding a 0 byte or a '/' and "." and ".." are left out).
// The empty path is the host's own place of the names it was given: names
// listed there are paths ('/' allowed), and each entry's path is its name.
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

// Where a picture's bytes are: a file, or a file on a disk image.
struct PictureAt {
    char path[MaxPathBytes];  // the file, or the disk image
    bool onDisk;
    uint8_t track;            // on a disk: the file's first sector
    uint8_t sector;
};

// Reads the picture `at` through `files` into `picture` as loadPicture reads
// a file (the buffer set to its defined start, up to PictureBufferSize bytes,
// a packed picture unpacked); a picture on a disk image reads the image into
// `disk` first. False when it cannot be read.
bool readPicture(const GalleryFiles& files, const PictureAt& at, uint8_t (&picture)[PictureBufferSize],
                 DiskBuffer& disk);

// An entry: its name in the gallery's name pool, what it is, and on a disk
// image where its file starts.
struct Entry {
    uint32_t name;  // offset of the zero-terminated name
    Detail detail;
    uint8_t track;
    uint8_t sector;
};

// What openSelected did.
enum class Opened : uint8_t {
    Place,    // a folder or a disk image: its entries are listed now
    Picture,  // the view of the selected picture began
    Nothing,  // a file that is no picture, or a folder that cannot be listed
};

class Gallery {
public:
    // Lists the folder `path` (as the host names it; a host that wants
    // going up to work hands over a path from the root, "/" between its
    // parts; "" the names the host was given, which has no folder above),
    // or, when it cannot be listed as a folder and is named *.d64, the
    // directory of that disk image (its files, names from PETSCII as
    // UTF-8): its entries sorted, places (folders, disk images) first, then
    // pictures, then other files, each group by name (letters in either
    // case alike, runs of digits by their value); the first entry selected,
    // the view left. False, the gallery as it was, when it cannot be listed
    // or the path is too long.
    bool open(const char* path, const GalleryFiles& files);

    // The place listed, as open was given it, and whether it is a disk image.
    const char* place() const { return Place; }
    bool onDisk() const { return OnDisk; }

    uint32_t count() const { return Count; }
    const char* name(uint32_t index) const { return Names + Entries[index].name; }
    Detail detail(uint32_t index) const { return Entries[index].detail; }

    // The path of entry `index` as it is shown: the place, "/", its name
    // (for a file on a disk image a name no file system holds). False when
    // it does not fit in `size` bytes.
    bool pathOf(uint32_t index, char* path, uint32_t size) const;

    // Where the picture (or file) `index` is read from. False when its path
    // does not fit.
    bool pictureAt(uint32_t index, PictureAt& at) const;

    // The selection: an index below count(), 0 in an empty folder.
    uint32_t selected() const { return Selected; }
    // Selects `index`, or the nearest entry when it lies outside.
    void select(int64_t index);

    // Selects the entry called `name` (the same bytes); false, the selection
    // as it was, when there is none.
    bool selectName(const char* name);

    // Opens the selected entry: a folder or disk image is listed, a picture viewed.
    Opened openSelected(const GalleryFiles& files);

    // Lists the folder that holds this place, selecting the folder or disk
    // image left. False at the root, for a path without a folder part (the
    // names given among them), or when the folder above cannot be listed:
    // the gallery then stays as it was.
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
    bool store(const char* name, uint32_t length, Detail detail, uint8_t track, uint8_t sector);
    bool list(const char* path, const GalleryFiles& files);
    bool listDiskImage(const char* path, const GalleryFiles& files);
    void finishListing(const char* path, bool disk);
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
    bool OnDisk = false;
    DiskBuffer Image = {};
    DiskEntry DiskEntries[MaxDiskEntries] = {};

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
