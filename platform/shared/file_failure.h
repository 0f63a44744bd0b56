// Why the last file operation failed, as the file layers keep it for the
// notice of a snapshot that could not be stored: a system error, or a reason
// of the layer's own, in the words every platform gives it.
#pragma once

namespace file_failure {

// The reasons of the file layers' own.
constexpr char SameFile[] = "would replace the picture";
constexpr char ReadOnly[] = "read-only file";
constexpr char NotRegular[] = "not a regular file";

// The last failure, with the system's error type: at most one of a system
// error (0: none) and a reason of the layer's own (nullptr: none).
template <typename Error>
struct Last {
    Error error = 0;
    const char* reason = nullptr;

    // Each keeps its failure in place of the one before and returns false,
    // for `return failed(...)` at a step that failed.
    bool failed(Error systemError) {
        error = systemError;
        reason = nullptr;
        return false;
    }
    bool failedBecause(const char* ownReason) {
        error = 0;
        reason = ownReason;
        return false;
    }

    // Forgets the failure, once it has been taken.
    void forget() {
        error = 0;
        reason = nullptr;
    }
};

}  // namespace file_failure
