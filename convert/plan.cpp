#include "convert/plan.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "convert/headless.h"   // quitSignal
#include "convert/report.h"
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

std::string cannotRead(const std::string& reason) { return "cannot read (" + reason + ")"; }

// Adds the files under `folder` to `entries`, by name in byte order, each
// with its place in the tree (`subfolder`, ending in the separator).
void walk(const PlanSystem& system, const std::string& folder, const std::string& subfolder, const FileKey& output,
          std::vector<Entry>& entries) {
    std::vector<FolderName> names;
    std::string reason;
    if (!system.listFolder(folder, names, reason)) {
        entries.push_back(Entry{folder, subfolder, true, false, cannotRead(reason)});
        return;
    }
    std::sort(names.begin(), names.end(), [](const FolderName& a, const FolderName& b) { return a.name < b.name; });
    for (const FolderName& found : names) {
        if (headless::quitSignal() != 0) return;
        const std::string path = joined(system, folder, found.name);
        if (!found.problem.empty()) {
            entries.push_back(Entry{path, subfolder, true, false, cannotRead(found.problem)});
        } else if (found.kind == Listed::Folder) {
            if (found.key != output) walk(system, path, subfolder + found.name + system.separator, output, entries);
        } else {
            entries.push_back(Entry{path, subfolder, true, found.kind != Listed::File, ""});
        }
    }
}

}  // namespace

std::vector<Entry> entriesOf(const PlanSystem& system, char* const* names, int count, bool recursive,
                             const FileKey& output) {
    std::vector<Entry> entries;
    for (int i = 0; i < count && headless::quitSignal() == 0; ++i) {
        if (recursive && system.isFolder(names[i])) {
            walk(system, names[i], "", output, entries);
        } else {
            entries.push_back(Entry{names[i], "", false, false, ""});
        }
    }
    return entries;
}

std::string joined(const PlanSystem& system, const std::string& folder, const std::string& name) {
    if (folder.empty() || oneOf(system.separators, folder.back())) return folder + name;
    return folder + system.separator + name;
}

std::vector<BatchJob> planBatch(const PlanSystem& system, const std::string& folder, const std::vector<Entry>& entries,
                                Conversion base, const char* extension) {
    std::vector<BatchJob> jobs(entries.size());
    std::vector<FileKey> ids(jobs.size());
    std::vector<bool> exists(jobs.size());
    std::map<FileKey, size_t> pictureFiles;
    for (size_t i = 0; i < jobs.size(); ++i) {
        exists[i] = !entries[i].skipped && system.fileKey(entries[i].picture, ids[i], false);
        if (exists[i]) pictureFiles.emplace(ids[i], i);
    }
    std::map<std::string, size_t> outputs;
    std::map<std::string, std::string> subfolders;  // made, or why not
    for (size_t i = 0; i < jobs.size(); ++i) {
        BatchJob& job = jobs[i];
        const Entry& entry = entries[i];
        job.conversion = base;
        job.picture = entry.picture;
        job.walked = entry.walked;
        job.skipped = entry.skipped;
        job.refusal = entry.refusal;
        const std::string where = joined(system, folder, entry.subfolder);
        job.output = joined(system, where, outputComponent(lastComponent(system, entry.picture), extension));
        if (job.skipped || !job.refusal.empty()) continue;
        if (job.output.size() > MaxNameLength) {
            job.output = folder;
            job.refusal = "its output name is too long";
            continue;
        }
        const auto taken = outputs.emplace(job.output, i);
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
        if (entry.subfolder.empty()) continue;
        auto made = subfolders.find(where);
        if (made == subfolders.end()) {
            std::string reason;
            const std::string why =
                system.makeFolder(where, reason) ? "" : "cannot create the folder " + where + " (" + reason + ")";
            made = subfolders.emplace(where, why).first;
        }
        job.refusal = made->second;
    }
    for (BatchJob& job : jobs) {
        job.conversion.picture = job.picture.c_str();
        job.conversion.output = job.output.c_str();
    }
    return jobs;
}

bool planRun(const PlanSystem& system, const Options& options, char* const* names, int count,
             std::vector<BatchJob>& jobs) {
    std::string reason;
    if (!system.makeFolder(options.folder, reason)) {
        reportLine(std::string(options.folder) + ": cannot create the folder (" + reason + ")");
        return false;
    }
    FileKey output{};
    system.fileKey(options.folder, output, false);
    const std::vector<Entry> entries = entriesOf(system, names, count, options.recursive, output);
    if (headless::quitSignal() != 0) return false;
    jobs = planBatch(system, options.folder, entries, options.base, options.extension);
    return true;
}
