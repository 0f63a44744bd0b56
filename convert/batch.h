// Many conversions in one run: the pictures shared out among worker
// processes, one picture per process at a time, with a progress line on a
// terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/plan.h"  // BatchJob
#include "platform/posix/cores.h"  // usableCores: the processors a -d run spreads over

// Runs every job; each failure and each warning is one line on standard
// error, and with `verbose` each file skipped. `progress` shows a progress
// line on standard error, which ends as the run's summary. Returns true when
// every job was converted or skipped and some picture was converted.
// A quit signal ends the run: every worker is stopped and waited for, and
// no temporary file of theirs is left (headless::quitSignal then tells it).
bool runBatch(std::vector<BatchJob>& jobs, bool progress, bool verbose);
