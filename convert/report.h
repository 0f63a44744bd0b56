// The converter's lines on standard error. Every name and reason in them is
// written as the viewer's notices write names (appendVisible): a line break
// as \n, control bytes and bytes that are not UTF-8 text as \xHH, so that
// each line stays one line and moves no terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/plan.h"  // BatchJob

// Writes `text` to standard error as it is, in one write where the system
// allows.
void writeError(const std::string& text);

// `text` with its bytes written as appendVisible writes them.
std::string visible(const std::string& text);

// "quillet-convert: TEXT" and a line break, TEXT made visible.
void reportLine(const std::string& text);

// The line of a picture that was not converted: "quillet-convert: PICTURE: WHY".
void reportFailure(const char* picture, const std::string& why);

// How a run counts one picture.
enum class Tally : uint8_t {
    Converted,
    Failed,
    Skipped,  // a file found in a walk that is no picture
};

// Tells the result of `conversion` on standard error: its failure line
// ("quillet-convert: PICTURE: WHY"), or the warning of a picture converted
// all the same ("quillet-convert: PICTURE: warning: WHAT"); a file found in a walk
// (`walked`) that is no picture is skipped without a line. How it counts.
Tally reportResult(const Conversion& conversion, const Result& result, bool walked);

// The lines and counts of a -d run. With `progress` (standard error is a
// terminal) a line shows the count as the run goes, at most ten times a
// second; each failure and warning stands on a line of its own above it, and
// the line ends as the run's summary: "N converted, N failed", and
// "; N files not pictures skipped" where any were. With `verbose` each file
// skipped has a line: "quillet-convert: FILE: skipped (not a picture)".
class RunReport {
public:
    RunReport(size_t total, bool progress, bool verbose);

    // Tells each job of `jobs` refused by the plan and counts each skipped;
    // the numbers of the jobs left to convert, in order.
    std::vector<uint32_t> start(const std::vector<BatchJob>& jobs);

    // A job converted or failed: its result told and counted.
    void settle(const BatchJob& job, const Result& result);

    // A job that fails for `why` without a result of its own (its worker was
    // lost).
    void refuse(const BatchJob& job, const std::string& why);

    // Ends the run: its summary on the progress line, and where no picture
    // was converted and none failed, "quillet-convert: no picture converted"
    // (with the count of files skipped). True when no job failed and some
    // picture was converted.
    bool finish();

    // Ends the progress line of a run stopped by a quit signal.
    void stop();

private:
    void count(Tally tally);
    void skip(const BatchJob& job, const char* why);
    std::string skippedCount() const;
    void showLine();
    void clearLine();

    bool progress;
    bool verbose;
    size_t total;
    size_t done = 0;
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;
    double shownAt = -1;  // seconds, when the line was last shown; -1: show at the next count
    std::string line;     // the line shown, "" for none
};
