// A watched folder: every picture that appears in it (and below it with -r) is converted as the
// batch converts it, once its size and modification time have stayed the same for the settle
// interval, so that a file still being written is not taken half. The watch starts with the
// files already there, and the journal in the destination (WatchJournal.h) says which of them,
// in which state, were taken on before; a source that changes afterwards is converted again, in
// place of its own earlier target.
#pragma once

#include <atomic>
#include <string>

#include "BatchRun.h"
#include "CliOptions.h"

struct TWatchEnd {
    TBatchCounts Counts;
    // Why the watch ended before it was stopped (the folder went, the journal cannot be
    // written); empty when stop ended it.
    std::string Error;
};

// Watches options' one folder until stop is set. Files in flight then finish and are recorded;
// files not yet settled are left for the next watch. The plug-ins must be loaded first.
TWatchEnd RunWatch(const TCliOptions& options, const std::atomic<bool>& stop, const TFileDone& fileDone);
