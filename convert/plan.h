// The planning of a -d run, the same on every system: the pictures named and
// the files of the folders walked (-r), each picture's output name under
// FOLDER, and the pictures that must not be converted. The system's part
// (listing a folder, which file a name reaches, making a folder, the path
// separators) is handed in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/options.h"

// A planned conversion: its picture and output, or why it is not converted.
struct BatchJob {
    Conversion conversion;
    std::string picture;  // conversion.picture points here
    std::string output;   // conversion.output points here
    std::string folder;   // conversion.folder points here when not empty: the mirrored folder of its output
    std::string refusal;  // when not empty: fails with this reason without being converted
    bool walked = false;  // found in a folder walked (-r): a file that is no picture is skipped
    bool skipped = false; // not a file to convert (a link to a folder, a FIFO in a walk)
    std::string image;  // a file of a disk image: the image (conversion.image points here)
    std::shared_ptr<const std::vector<uint8_t>> disk;  // its bytes (conversion.diskBytes points here)
};

// A file of a -d run: the picture, the folder under FOLDER its output goes
// to ("" for FOLDER itself), and how it was found.
// A file of a disk image is named IMAGE/NAME, its output goes to the folder
// named after the image (its last extension dropped), and it counts as found
// in a walk.
struct Entry {
    std::string picture;
    std::string subfolder;
    bool walked = false;
    bool skipped = false;
    std::string refusal;
    FileKey file{};     // the file the walk found there
    std::string image;  // a file of a disk image: the image's name; empty for a file of its own
    std::string name;   // a file of a disk image: its name made safe for a file name
    std::shared_ptr<const std::vector<uint8_t>> disk;  // a file of a disk image: the image's bytes, shared
    uint8_t track = 0;  // a file of a disk image: its first sector
    uint8_t sector = 0;
};


// One name in a folder, as the system lists it.
enum class Listed : uint8_t {
    Folder,  // a folder, entered by a walk (never a link to one)
    File,    // a regular file or a link to one: a picture to try
    Other,   // anything else (a link to a folder, a FIFO, a device): skipped
};
struct FolderName {
    std::string name;
    Listed kind;
    FileKey key;          // the file or folder it reaches
    std::string problem;  // when not empty: it could not be looked at, and the system's reason
};

// Paths and files as one system has them.
struct PlanSystem {
    char separator;            // put between a folder and a name
    const char* separators;    // any of these ends a folder name
    const char* componentEnds; // any of these starts a name's last component
    // The file `name` reaches; with `itself` a link at `name` counts as the
    // file itself (an output replaces a link there, not the file it points to).
    bool (*fileKey)(const std::string& name, FileKey& key, bool itself);
    // Creates `folder` and the folders above it that are missing, adding
    // each one it made to `made`, outermost first; false and the system's
    // reason when it cannot.
    bool (*makeFolder)(const std::string& folder, std::vector<std::string>& made, std::string& reason);
    // Removes `folder` when it is empty.
    void (*removeFolder)(const std::string& folder);
    // Whether names in `folder` are one name whatever their case (as on
    // Windows, or a FAT or exFAT stick): two outputs whose names differ only
    // in case are then one output.
    bool (*ignoresCase)(const std::string& folder);
    // `name` in upper case, as the system compares names that ignore case.
    std::string (*upperCase)(const std::string& name);
    // Whether `name` is a folder (a link to one counts): a folder named with
    // -r is walked.
    bool (*isFolder)(const std::string& name);
    // Lists `folder`: every name in it but "." and "..", in any order, and
    // which folder it read (`itself`, none where the system cannot tell);
    // false and the system's reason when it cannot be read.
    bool (*listFolder)(const std::string& folder, std::vector<FolderName>& names, FileKey& itself,
                       std::string& reason);
    // Reads the first `most` bytes of the regular file `name` (all of a
    // shorter one) into `bytes`; false and the system's reason when it
    // cannot (anything but a regular file included).
    bool (*readFile)(const std::string& name, std::vector<uint8_t>& bytes, size_t most, std::string& reason);
};

// Removes each folder of `made` (outermost first) that is empty, innermost
// first.
void removeEmptyFolders(const PlanSystem& system, const std::vector<std::string>& made);

// Whether `name` names a disk image: it ends in .d64, in any case.
bool isDiskImageName(const char* name);

// A name of a disk image's file as a name in a folder, the same on every
// system: the characters that a file name cannot hold on one of them
// (/ \ : * ? " < > |) as _, a first dot as _ (no hidden file), an empty
// name as _.
std::string safeFileName(const std::string& name);

// `name` under `folder`, with `system`'s separator unless `folder` ends in one.
std::string joined(const PlanSystem& system, const std::string& folder, const std::string& name);

// The files of a -d run: each of `names` (`count` of them) a picture, a
// disk image (isDiskImageName, not a folder) or with `recursive` a folder
// walked: by name in byte order, folders entered (never through a link, and
// never the output folder `output`), disk images entered, regular files and
// links to them pictures to try, anything else skipped; each with the folder
// under FOLDER its output goes to, and the file found. A folder that is not
// the one its parent listed when it is read (swapped for a link to another)
// is refused. A disk image stands for the SEQ, PRG and USR files of its
// directory, in directory order, each a picture to try (a file whose sector
// chain is damaged refused as one that cannot be read); a directory that
// cannot be read to its end adds the image itself, refused for that; an
// image that cannot be read, or is larger than a disk image, is refused.
std::vector<Entry> entriesOf(const PlanSystem& system, char* const* names, int count, bool recursive,
                             const FileKey& output);

// The jobs of a -d run: each picture's output, and the pictures that must not
// be converted: a second one with an output name taken already (with
// `ignoresCase`, also one that differs only in case), and one whose output
// is a picture of the run (its own or another's). The mirrored folders under
// `folder` are made by each conversion, as it writes the first output there.
std::vector<BatchJob> planBatch(const PlanSystem& system, const std::string& folder, const std::vector<Entry>& entries,
                                Conversion base, const char* extension, bool ignoresCase);

// The jobs of the -d run `options` asks for (`names`, `count` of them, its
// pictures): FOLDER made, the folders walked, the jobs planned. False when
// the run ends here: FOLDER cannot be made (its line told) or a quit signal
// came. The folders made for FOLDER are added to `made`: the run removes
// them at its end when they are empty.
bool planRun(const PlanSystem& system, const Options& options, char* const* names, int count,
             std::vector<BatchJob>& jobs, std::vector<std::string>& made);
