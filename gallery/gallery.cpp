#include "gallery/gallery.h"

#include "decode/packed.h"

namespace gallery {

namespace {

constexpr char Separator = '/';

struct DetailRow {
    Detail detail;
    Group group;
    const char* text;
};

constexpr DetailRow Details[] = {
    {Detail::Folder, Group::Place, "folder"},
    {Detail::Disk, Group::Place, "disk image"},
    {Detail::Fli3C00, Group::Picture, "$3C00 FLI"},
    {Detail::Fli3B00, Group::Picture, "$3B00 FLI"},
    {Detail::TwoFrames, Group::Picture, "$3FF0 two frames"},
    {Detail::Packed, Group::Picture, "packed"},
    {Detail::NotAPicture, Group::Other, "not a picture"},
    {Detail::CannotBeRead, Group::Other, "cannot be read"},
};
constexpr uint8_t DetailCount = sizeof(Details) / sizeof(Details[0]);
static_assert(static_cast<uint8_t>(Detail::CannotBeRead) + 1 == DetailCount, "a row for every detail");

constexpr bool rowsInOrder() {
    for (uint8_t i = 0; i < DetailCount; ++i) {
        if (static_cast<uint8_t>(Details[i].detail) != i) return false;
    }
    return true;
}
static_assert(rowsInOrder(), "the rows are indexed by detail");

// The picture detail of each layout code (Layout::code).
constexpr Detail LayoutDetails[] = {Detail::Fli3B00, Detail::Fli3C00, Detail::TwoFrames};
static_assert(sizeof(LayoutDetails) / sizeof(LayoutDetails[0]) == UnknownLayout, "a detail for every layout");

uint32_t lengthOf(const char* text) {
    uint32_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

// Writes `folder`, "/" (unless `folder` ends in one, or is the place of the
// names given, "") and the `length` bytes of `name` into `path`, terminated.
// False when it does not fit in `size`.
bool joinPath(const char* folder, const char* name, uint32_t length, char* path, uint32_t size) {
    const uint32_t folderLength = lengthOf(folder);
    const bool separated = folderLength == 0 || folder[folderLength - 1] == Separator;
    const uint32_t total = folderLength + (separated ? 0 : 1) + length;
    if (total + 1 > size) return false;
    __builtin_memcpy(path, folder, folderLength);
    uint32_t at = folderLength;
    if (!separated) path[at++] = Separator;
    __builtin_memcpy(path + at, name, length);
    path[total] = 0;
    return true;
}

Detail classify(const GalleryFiles& files, const char* path) {
    uint8_t head[PackedHeaderBytes] = {};
    if (files.read(files.context, path, head, sizeof(head)) < 0) return Detail::CannotBeRead;
    return classifyHead(head);
}

Detail classifyOnDisk(const DiskImage& image, const DiskEntry& entry) {
    uint8_t head[PackedHeaderBytes] = {};
    if (!entry.readable) return Detail::CannotBeRead;
    if (readDiskFile(image, entry.track, entry.sector, head, sizeof(head)).result == DiskReadResult::CannotRead) {
        return Detail::CannotBeRead;
    }
    return classifyHead(head);
}

// True for a name ending in ".d64", letters in either case.
bool isDiskName(const char* name, uint32_t length) {
    constexpr char Extension[] = ".d64";
    constexpr uint32_t ExtensionBytes = sizeof(Extension) - 1;
    if (length < ExtensionBytes) return false;
    for (uint32_t i = 0; i < ExtensionBytes; ++i) {
        const char c = name[length - ExtensionBytes + i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != Extension[i]) return false;
    }
    return true;
}

uint32_t readImage(const GalleryFiles& files, const char* path, DiskBuffer& disk, bool& read) {
    const int32_t count = files.read(files.context, path, disk.bytes, sizeof(disk.bytes));
    read = count >= 0;
    return read ? static_cast<uint32_t>(count) : 0;
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t folded(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

// The order of names as people read them: letters in either case alike, a
// run of digits by its value (leading zeros aside); below 0, 0 or above 0.
int readingOrder(const uint8_t* a, const uint8_t* b) {
    for (;;) {
        if (*a == 0 || *b == 0) return (*a != 0) - (*b != 0);
        if (isDigit(*a) && isDigit(*b)) {
            while (*a == '0') ++a;
            while (*b == '0') ++b;
            uint32_t digitsA = 0;
            uint32_t digitsB = 0;
            while (isDigit(a[digitsA])) ++digitsA;
            while (isDigit(b[digitsB])) ++digitsB;
            if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
            for (uint32_t i = 0; i < digitsA; ++i) {
                if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
            }
            a += digitsA;
            b += digitsB;
            continue;
        }
        if (folded(*a) != folded(*b)) return folded(*a) < folded(*b) ? -1 : 1;
        ++a;
        ++b;
    }
}

int byteOrder(const uint8_t* a, const uint8_t* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

}  // namespace

// No load address ends in a 0 byte, so a file of fewer than two bytes is
// none: its load address, and for $3FF0 the packed header, decide.
Detail classifyHead(const uint8_t (&head)[PackedHeaderBytes]) {
    const Layout* layout = findLayout(head);
    if (layout == nullptr) return Detail::NotAPicture;
    if (isPacked(head)) return Detail::Packed;
    return LayoutDetails[layout->code];
}

Group groupOf(Detail detail) { return Details[static_cast<uint8_t>(detail)].group; }
const char* detailText(Detail detail) { return Details[static_cast<uint8_t>(detail)].text; }

int compareNames(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const uint8_t*>(a);
    const auto* y = reinterpret_cast<const uint8_t*>(b);
    const int reading = readingOrder(x, y);
    return reading != 0 ? reading : byteOrder(x, y);
}

bool readPicture(const GalleryFiles& files, const PictureAt& at, uint8_t (&picture)[PictureBufferSize],
                 DiskBuffer& disk) {
    startPicture(picture);
    if (!at.onDisk) {
        if (files.read(files.context, at.path, picture, PictureBufferSize) < 0) return false;
    } else {
        bool read = false;
        const uint32_t size = readImage(files, at.path, disk, read);
        if (!read) return false;
        const DiskImage image = diskImage(disk.bytes, size);
        if (readDiskFile(image, at.track, at.sector, picture, PictureBufferSize).result == DiskReadResult::CannotRead) {
            return false;
        }
    }
    unpackPicture(picture);
    return true;
}

void listed(ListSink sink, const char* name, uint32_t length, Listed kind) { sink.gallery->add(name, length, kind); }

void Gallery::add(const char* name, uint32_t length, Listed kind) {
    if (!ListingStarted) {
        ListingStarted = true;
        Count = 0;
        NamesUsed = 0;
    }
    if (length == 0 || (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return;
    for (uint32_t i = 0; i < length; ++i) {
        if (name[i] == 0 || (name[i] == Separator && ListedPath[0] != 0)) return;
    }
    if (Count == MaxEntries || NamePoolBytes - NamesUsed < length + 1) return;
    Detail detail = Detail::CannotBeRead;
    switch (kind) {
        case Listed::Folder:
            detail = Detail::Folder;
            break;
        case Listed::NotAFile:
            break;
        case Listed::File: {
            char path[MaxPathBytes];
            if (isDiskName(name, length)) {
                detail = Detail::Disk;
            } else if (joinPath(ListedPath, name, length, path, sizeof(path))) {
                detail = classify(*ListedFiles, path);
            }
            break;
        }
    }
    store(name, length, detail, 0, 0);
}

bool Gallery::store(const char* name, uint32_t length, Detail detail, uint8_t track, uint8_t sector) {
    if (Count == MaxEntries || NamePoolBytes - NamesUsed < length + 1) return false;
    Entries[Count] = Entry{NamesUsed, detail, track, sector};
    __builtin_memcpy(Names + NamesUsed, name, length);
    Names[NamesUsed + length] = 0;
    NamesUsed += length + 1;
    ++Count;
    return true;
}

bool Gallery::list(const char* path, const GalleryFiles& files) {
    const uint32_t length = lengthOf(path);
    if (length + 1 > MaxPathBytes) return false;
    ListedPath = path;
    ListedFiles = &files;
    ListingStarted = false;
    const bool opened = files.list(files.context, path, ListSink{this});
    ListedPath = nullptr;
    ListedFiles = nullptr;
    if (!opened && !ListingStarted) return isDiskName(path, length) && listDiskImage(path, files);
    if (!ListingStarted) Count = NamesUsed = 0;  // an empty folder
    finishListing(path, false);
    return true;
}

// The files of a disk image's directory, in the order shown; what the
// directory names but cannot be read is "cannot be read".
bool Gallery::listDiskImage(const char* path, const GalleryFiles& files) {
    bool read = false;
    const uint32_t size = readImage(files, path, Image, read);
    if (!read) return false;
    const DiskImage image = diskImage(Image.bytes, size);
    const DiskListing listing = listDisk(image, DiskEntries, MaxDiskEntries);
    Count = NamesUsed = 0;
    for (uint32_t i = 0; i < listing.stored; ++i) {
        const DiskEntry& entry = DiskEntries[i];
        store(entry.name.text, lengthOf(entry.name.text), classifyOnDisk(image, entry), entry.track, entry.sector);
    }
    finishListing(path, true);
    return true;
}

// The entries of `path` are in: they are sorted, the first selected.
void Gallery::finishListing(const char* path, bool disk) {
    // `path` may lie in Place itself (goUp's copy does not).
    __builtin_memmove(Place, path, lengthOf(path) + 1);
    OnDisk = disk;
    sort();
    Selected = 0;
    Viewing = false;
}

bool Gallery::open(const char* path, const GalleryFiles& files) { return list(path, files); }

// A stable merge sort, bottom up, between Entries and Scratch.
void Gallery::sort() {
    auto before = [this](const Entry& a, const Entry& b) {
        const Group ga = groupOf(a.detail);
        const Group gb = groupOf(b.detail);
        if (ga != gb) return ga < gb;
        return compareNames(Names + a.name, Names + b.name) < 0;
    };
    Entry* from = Entries;
    Entry* to = Scratch;
    for (uint32_t width = 1; width < Count; width *= 2) {
        for (uint32_t start = 0; start < Count; start += 2 * width) {
            const uint32_t middle = start + width < Count ? start + width : Count;
            const uint32_t end = start + 2 * width < Count ? start + 2 * width : Count;
            uint32_t i = start;
            uint32_t j = middle;
            for (uint32_t k = start; k < end; ++k) {
                if (i < middle && (j >= end || !before(from[j], from[i]))) {
                    to[k] = from[i++];
                } else {
                    to[k] = from[j++];
                }
            }
        }
        Entry* swap = from;
        from = to;
        to = swap;
    }
    if (from != Entries) __builtin_memcpy(Entries, from, Count * sizeof(Entry));
}

bool Gallery::pathOf(uint32_t index, char* path, uint32_t size) const {
    const char* entryName = name(index);
    return joinPath(Place, entryName, lengthOf(entryName), path, size);
}

bool Gallery::pictureAt(uint32_t index, PictureAt& at) const {
    at.onDisk = OnDisk;
    at.track = Entries[index].track;
    at.sector = Entries[index].sector;
    if (!OnDisk) return pathOf(index, at.path, sizeof(at.path));
    __builtin_memcpy(at.path, Place, lengthOf(Place) + 1);
    return true;
}

void Gallery::select(int64_t index) {
    if (Count == 0 || index < 0) {
        Selected = 0;
        return;
    }
    Selected = index >= Count ? Count - 1 : static_cast<uint32_t>(index);
}

Opened Gallery::openSelected(const GalleryFiles& files) {
    if (Count == 0) return Opened::Nothing;
    switch (groupOf(detail(Selected))) {
        case Group::Place: {
            char path[MaxPathBytes];
            if (!pathOf(Selected, path, sizeof(path)) || !list(path, files)) return Opened::Nothing;
            return Opened::Place;
        }
        case Group::Picture:
            Viewing = true;
            return Opened::Picture;
        case Group::Other:
            break;
    }
    return Opened::Nothing;
}

bool Gallery::goUp(const GalleryFiles& files) {
    uint32_t length = lengthOf(Place);
    while (length > 1 && Place[length - 1] == Separator) --length;  // "a/b/" is "a/b"
    uint32_t cut = length;
    while (cut > 0 && Place[cut - 1] != Separator) --cut;
    if (cut == 0 || cut == length) return false;  // no folder part, or the root
    char left[MaxPathBytes];
    __builtin_memcpy(left, Place + cut, length - cut);
    left[length - cut] = 0;
    char parent[MaxPathBytes];
    uint32_t parentLength = cut;
    while (parentLength > 1 && Place[parentLength - 1] == Separator) --parentLength;
    __builtin_memcpy(parent, Place, parentLength);
    parent[parentLength] = 0;
    if (!list(parent, files)) return false;
    selectName(left);
    return true;
}

bool Gallery::selectName(const char* wanted) {
    for (uint32_t i = 0; i < Count; ++i) {
        if (byteOrder(reinterpret_cast<const uint8_t*>(name(i)), reinterpret_cast<const uint8_t*>(wanted)) == 0) {
            Selected = i;
            return true;
        }
    }
    return false;
}

void Gallery::stepPicture(int32_t step) {
    if (!Viewing || Count == 0) return;
    uint32_t at = Selected;
    for (uint32_t tried = 0; tried < Count; ++tried) {
        at = static_cast<uint32_t>((at + Count + static_cast<uint32_t>(step)) % Count);
        if (groupOf(detail(at)) == Group::Picture) {
            Selected = at;
            return;
        }
    }
}

}  // namespace gallery
