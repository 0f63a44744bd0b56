// Many conversions in one run: the pictures shared out among worker
// processes, one picture per process at a time, with a progress line on a
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"

struct BatchJob {
    Conversion conversion;
    std::string output;   // conversion.output points here
    std::string refusal;  // when not empty: fails with this reason without being converted
};

// Every processor this process may run on.
unsigned usableCores();

// Runs every job; each failure is one line on standard error. `progress`
// shows a progress line on standard error. Returns true when every job was
// converted.
bool runBatch(std::vector<BatchJob>& jobs, bool progress);
