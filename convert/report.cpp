#include "convert/report.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/shared/visible_text.h"

namespace {

// The progress line shows at most this often.
constexpr double ProgressInterval = 0.1;  // seconds

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void writeError(const std::string& text) {
    const char* bytes = text.data();
    size_t count = text.size();
    while (count > 0) {
        const ssize_t written = write(STDERR_FILENO, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

std::string visible(const std::string& text) {
    std::string line(EscapedBytes * text.size() + EscapedBytes, '\0');
    size_t length = 0;
    appendVisible(line.data(), length, line.size(), text.c_str());
    line.resize(length);
    return line;
}

namespace {

std::string lineOf(const std::string& text) { return "quillet-convert: " + visible(text) + "\n"; }

std::string failureLine(const char* picture, const std::string& why) { return lineOf(std::string(picture) + ": " + why); }

// How a run counts `result`, and its line ("" for none).
Tally judge(const Conversion& conversion, const Result& result, bool walked, std::string& line) {
    if (result.outcome == Outcome::UnknownLayout && walked) return Tally::Skipped;
    if (result.outcome != Outcome::Converted) {
        line = failureLine(conversion.picture, describeFailure(conversion, result));
        return Tally::Failed;
    }
    const std::string warning = describeWarning(result);
    if (!warning.empty()) line = lineOf(std::string(conversion.picture) + ": warning: " + warning);
    return Tally::Converted;
}

}  // namespace

void reportLine(const std::string& text) { writeError(lineOf(text)); }

void reportFailure(const char* picture, const std::string& why) { writeError(failureLine(picture, why)); }

Tally reportResult(const Conversion& conversion, const Result& result, bool walked) {
    std::string line;
    const Tally tally = judge(conversion, result, walked, line);
    writeError(line);
    return tally;
}

RunReport::RunReport(size_t total, bool progress, bool verbose) : progress(progress), verbose(verbose), total(total) {}

std::vector<uint32_t> RunReport::start(const std::vector<BatchJob>& jobs) {
    std::vector<uint32_t> left;
    for (uint32_t j = 0; j < jobs.size(); ++j) {
        if (jobs[j].skipped) {
            skip(jobs[j], "not a regular file");
        } else if (jobs[j].refusal.empty()) {
            left.push_back(j);
        } else {
            refuse(jobs[j], jobs[j].refusal);
        }
    }
    return left;
}

void RunReport::settle(const BatchJob& job, const Result& result) {
    std::string text;
    const Tally tally = judge(job.conversion, result, job.walked, text);
    if (tally == Tally::Skipped) return skip(job, "not a picture");
    if (!text.empty()) {
        clearLine();
        writeError(text);
    }
    count(tally);
}

void RunReport::skip(const BatchJob& job, const char* why) {
    if (verbose) {
        clearLine();
        reportFailure(job.conversion.picture, std::string("skipped (") + why + ")");
    }
    count(Tally::Skipped);
}

void RunReport::refuse(const BatchJob& job, const std::string& why) {
    clearLine();
    reportFailure(job.conversion.picture, why);
    count(Tally::Failed);
}

std::string RunReport::skippedCount() const {
    return std::to_string(skipped) + (skipped == 1 ? " file not a picture skipped" : " files not pictures skipped");
}

bool RunReport::finish() {
    if (progress) {
        writeError("\r\x1b[Kquillet-convert: " + std::to_string(converted) + " converted, " + std::to_string(failed) +
                   " failed" + (skipped != 0 ? "; " + skippedCount() : "") + "\n");
        line.clear();
    }
    if (converted == 0 && failed == 0) {
        reportLine("no picture converted" + (skipped != 0 ? " (" + skippedCount() + ")" : std::string()));
    }
    return failed == 0 && converted != 0;
}

void RunReport::stop() {
    if (progress && !line.empty()) writeError("\n");
}

void RunReport::count(Tally tally) {
    ++done;
    if (tally == Tally::Converted) ++converted;
    if (tally == Tally::Failed) ++failed;
    if (tally == Tally::Skipped) ++skipped;
    // The last count shows as the summary.
    if (!progress || done == total) return;
    const double t = now();
    if (shownAt >= 0 && t - shownAt < ProgressInterval) return;
    shownAt = t;
    showLine();
}

void RunReport::showLine() {
    line = "quillet-convert: " + std::to_string(done) + " of " + std::to_string(total) + " files, " +
           std::to_string(failed) + " failed";
    writeError("\r\x1b[K" + line);
}

// Makes room for a line of its own; the progress line comes back at the next
// count.
void RunReport::clearLine() {
    if (!progress || line.empty()) return;
    writeError("\r\x1b[K");
    shownAt = -1;
}
