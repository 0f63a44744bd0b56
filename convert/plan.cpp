#include "convert/plan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "convert/headless.h"   // quitSignal
#include "convert/report.h"
#include "disk/d64.h"
#include "platform/platform.h"  // MaxNameLength

namespace {

bool oneOf(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// The output name of a picture named `component`: its last extension (from
// the last ".", unless that is its first byte) replaced by `extension`, or
// "." and `extension` added when it has none: Mr.Bean.fli gives Mr.Bean.png.
std::string outputComponent(const std::string& component, const char* extension) {
    const size_t dot = component.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? component : component.substr(0, dot);
    return stem + "." + extension;
}

std::string lastComponent(const PlanSystem& system, const std::string& picture) {
    size_t at = picture.size();
    while (at > 0 && !oneOf(system.componentEnds, picture[at - 1])) --at;
    return picture.substr(at);
}

constexpr char Changed[] = "changed while its folder was walked";

std::string cannotRead(const std::string& reason) { return "cannot read (" + reason + ")"; }

Entry entryOf(const std::string& picture, const std::string& subfolder, bool walked, bool skipped,
              const std::string& refusal) {
    Entry entry;
    entry.picture = picture;
    entry.subfolder = subfolder;
    entry.walked = walked;
    entry.skipped = skipped;
    entry.refusal = refusal;
    return entry;
}

// A name's last extension removed, as outputComponent removes it.
std::string stemOf(const std::string& component) {
    const size_t dot = component.rfind('.');
    return dot == std::string::npos || dot == 0 ? component : component.substr(0, dot);
}

// Adds the files of the disk image `path` (found in `subfolder`) to `entries`.
void enterDisk(const PlanSystem& system, const std::string& path, const std::string& subfolder,
               std::vector<Entry>& entries) {
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::string reason;
    if (!system.readFile(path, *bytes, DiskImageBytes40Errors + 1, reason)) {
        entries.push_back(entryOf(path, subfolder, true, false, cannotRead(reason)));
        return;
    }
    if (bytes->size() > DiskImageBytes40Errors) {
        entries.push_back(entryOf(path, subfolder, true, false,
                                "not a disk image (larger than " + std::to_string(DiskImageBytes40Errors) + " bytes)"));
        return;
    }
    const DiskImage image = diskImage(bytes->data(), static_cast<uint32_t>(bytes->size()));
    std::vector<DiskEntry> files(listDisk(image, nullptr, 0).files);
    const DiskListing listing = listDisk(image, files.data(), static_cast<uint32_t>(files.size()));
    const std::string inside = subfolder + stemOf(lastComponent(system, path)) + system.separator;
    for (uint32_t i = 0; i < listing.stored; ++i) {
        const DiskEntry& file = files[i];
        Entry entry = entryOf(joined(system, path, file.name.text), inside, true, false, "");
        entry.image = path;
        entry.name = safeFileName(file.name.text);
        entry.disk = bytes;
        entry.track = file.track;
        entry.sector = file.sector;
        if (!file.readable) entry.refusal = "cannot read (its sector chain is damaged)";
        entries.push_back(std::move(entry));
    }
    if (!listing.complete) {
        entries.push_back(entryOf(path, subfolder, true, false,
                                "cannot read its directory past the " + std::to_string(listing.files) +
                                    (listing.files == 1 ? " file" : " files") + " listed"));
    }
}

bool entersDisk(const PlanSystem& system, const std::string& name) {
    return system.readFile != nullptr && isDiskImageName(name.c_str());
}

// Adds the files under `folder` to `entries`, by name in byte order, each
// with its place in the tree (`subfolder`, ending in the separator).
// `expected`: the folder its parent listed at the name (none for a folder
// named on the command line).
void walk(const PlanSystem& system, const std::string& folder, const FileKey& expected, const std::string& subfolder,
          const FileKey& output, std::vector<Entry>& entries) {
    std::vector<FolderName> names;
    FileKey itself{};
    std::string reason;
    if (!system.listFolder(folder, names, itself, reason)) {
        entries.push_back(entryOf(folder, subfolder, true, false, cannotRead(reason)));
        return;
    }
    if (expected != FileKey{} && itself != FileKey{} && itself != expected) {
        entries.push_back(entryOf(folder, subfolder, true, false, cannotRead(Changed)));
        return;
    }
    std::sort(names.begin(), names.end(), [](const FolderName& a, const FolderName& b) { return a.name < b.name; });
    for (const FolderName& found : names) {
        if (headless::quitSignal() != 0) return;
        const std::string path = joined(system, folder, found.name);
        if (!found.problem.empty()) {
            entries.push_back(entryOf(path, subfolder, true, false, cannotRead(found.problem)));
        } else if (found.kind == Listed::Folder) {
            if (found.key != output) {
                walk(system, path, found.key, subfolder + found.name + system.separator, output, entries);
            }
        } else if (found.kind == Listed::File && entersDisk(system, found.name)) {
            enterDisk(system, path, subfolder, entries);
        } else {
            Entry entry = entryOf(path, subfolder, true, found.kind != Listed::File, "");
            entry.file = found.key;
            entries.push_back(entry);
        }
    }
}

}  // namespace

std::vector<Entry> entriesOf(const PlanSystem& system, char* const* names, int count, bool recursive,
                             const FileKey& output) {
    std::vector<Entry> entries;
    for (int i = 0; i < count && headless::quitSignal() == 0; ++i) {
        if (recursive && system.isFolder(names[i])) {
            walk(system, names[i], FileKey{}, "", output, entries);
        } else if (entersDisk(system, names[i]) && !system.isFolder(names[i])) {
            enterDisk(system, names[i], "", entries);
        } else {
            entries.push_back(entryOf(names[i], "", false, false, ""));
        }
    }
    return entries;
}

bool isDiskImageName(const char* name) {
    const char tail[] = ".d64";
    const size_t length = std::strlen(name);
    if (length < sizeof tail - 1) return false;
    for (size_t i = 0; i < sizeof tail - 1; ++i) {
        const char c = name[length - (sizeof tail - 1) + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != tail[i]) return false;
    }
    return true;
}

std::string safeFileName(const std::string& name) {
    if (name.empty()) return "_";
    std::string safe;
    for (const char c : name) safe += std::strchr("/\\:*?\"<>|", c) != nullptr ? '_' : c;
    if (safe[0] == '.') safe[0] = '_';
    return safe;
}

std::string joined(const PlanSystem& system, const std::string& folder, const std::string& name) {
    if (folder.empty() || oneOf(system.separators, folder.back())) return folder + name;
    return folder + system.separator + name;
}

std::vector<BatchJob> planBatch(const PlanSystem& system, const std::string& folder, const std::vector<Entry>& entries,
                                Conversion base, const char* extension, bool ignoresCase) {
    std::vector<BatchJob> jobs(entries.size());
    std::vector<FileKey> ids(jobs.size());
    std::vector<bool> exists(jobs.size());
    std::map<FileKey, size_t> pictureFiles;
    for (size_t i = 0; i < jobs.size(); ++i) {
        const std::string& file = entries[i].image.empty() ? entries[i].picture : entries[i].image;
        exists[i] = !entries[i].skipped && system.fileKey(file, ids[i], false);
        if (exists[i]) pictureFiles.emplace(ids[i], i);
    }
    std::map<std::string, size_t> outputs;
    for (size_t i = 0; i < jobs.size(); ++i) {
        BatchJob& job = jobs[i];
        const Entry& entry = entries[i];
        job.conversion = base;
        job.conversion.file = entry.file;
        job.picture = entry.picture;
        job.walked = entry.walked;
        job.skipped = entry.skipped;
        job.refusal = entry.refusal;
        job.image = entry.image;
        job.disk = entry.disk;
        job.conversion.track = entry.track;
        job.conversion.sector = entry.sector;
        const std::string where = joined(system, folder, entry.subfolder);
        const std::string component = entry.image.empty() ? lastComponent(system, entry.picture) : entry.name;
        job.output = joined(system, where, outputComponent(component, extension));
        if (job.skipped || !job.refusal.empty()) continue;
        if (job.output.size() > MaxNameLength) {
            job.output = folder;
            job.refusal = "its output name is too long";
            continue;
        }
        const auto taken = outputs.emplace(ignoresCase ? system.upperCase(job.output) : job.output, i);
        if (!taken.second) {
            job.refusal = "output " + job.output + " is taken by " + entries[taken.first->second].picture;
            continue;
        }
        FileKey id;
        if (system.fileKey(job.output, id, true)) {
            if (exists[i] && id == ids[i]) {
                job.refusal = "output " + job.output + " is the picture itself";
                continue;
            }
            const auto picture = pictureFiles.find(id);
            if (picture != pictureFiles.end()) {
                job.refusal = "output " + job.output + " would replace the picture " + entries[picture->second].picture;
                continue;
            }
        }
        if (!entry.subfolder.empty()) job.folder = where;
    }
    for (BatchJob& job : jobs) {
        job.conversion.picture = job.picture.c_str();
        job.conversion.output = job.output.c_str();
        job.conversion.folder = job.folder.empty() ? nullptr : job.folder.c_str();
        job.conversion.system = &system;
        if (job.disk) {
            job.conversion.image = job.image.c_str();
            job.conversion.diskBytes = job.disk->data();
            job.conversion.diskSize = static_cast<uint32_t>(job.disk->size());
        }
    }
    return jobs;
}

void removeEmptyFolders(const PlanSystem& system, const std::vector<std::string>& made) {
    for (size_t i = made.size(); i > 0; --i) system.removeFolder(made[i - 1]);
}

bool planRun(const PlanSystem& system, const Options& options, char* const* names, int count,
             std::vector<BatchJob>& jobs, std::vector<std::string>& made) {
    std::string reason;
    if (!system.makeFolder(options.folder, made, reason)) {
        reportLine(std::string(options.folder) + ": cannot create the folder (" + reason + ")");
        return false;
    }
    FileKey output{};
    system.fileKey(options.folder, output, false);
    const std::vector<Entry> entries = entriesOf(system, names, count, options.recursive, output);
    if (headless::quitSignal() != 0) return false;
    jobs = planBatch(system, options.folder, entries, options.base, options.extension,
                     system.ignoresCase(options.folder));
    return true;
}
