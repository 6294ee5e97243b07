// A batch settled before anything is written: the sources listed (folders walked with -r), each
// target named (--name, below the sub-folder the source's tree mirrors), every clash of names
// settled (--collision, --exist) over the whole list, and then the shard taken. The dry run lists
// the plan; a run carries it out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "SourceTree.h"

enum class TPlannedAction { Convert, Skip, Fail };

struct TPlannedFile {
    std::string Source;
    // Empty when the file has none: a folder, a source whose size or time a template needs and
    // cannot be read.
    std::string Target;
    TPlannedAction Action = TPlannedAction::Convert;
    // Why the file is skipped or fails; empty for a skip of an existing target (as ever).
    std::string Reason;
    // What the target's name met, when that changed the name or replaces an existing file.
    std::string Clash;
    // The source's size as planned: a batch of several jobs starts the largest first.
    uint64_t Bytes = 0;
};

struct TBatchPlan {
    // The shard's files, in the list's order.
    std::vector<TPlannedFile> Files;
    // Files found in folders that no reader reads (the shard's share of them).
    std::vector<std::string> NotPictures;
};

// Whether a planned file's existing target is its own, which it replaces whatever the options
// say of existing files: a watched source converted again after it changed.
using TOwnTarget = std::function<bool(const TPlannedFile&)>;

// How the batch of options lists its sources.
TListingRules ListingRulesOf(const TCliOptions& options);

// Names the targets of sources (an {n} counts from firstCounter) and settles their clashes; reads
// headers when the template needs sizes or dates. ownTarget may be empty.
std::vector<TPlannedFile> PlanSources(const std::vector<TListedSource>& sources, const TCliOptions& options,
                                      uint64_t firstCounter, const TOwnTarget& ownTarget);

// Plans the batch of options; the plug-ins must be loaded first (the registry says which files in
// a folder are pictures). Reads headers when the template needs sizes or dates; writes nothing.
TBatchPlan PlanBatch(const TCliOptions& options);

// The target with " (number)" before its extension.
std::string NumberedTarget(const std::string& target, unsigned number);

// The dry run: a line per file on out, saying what would be written where and what clashed, a
// JSON line per file into the report file when one is asked for (EUsage when it cannot be
// written), and the counts on console. False when a file would fail.
bool ListPlan(const TBatchPlan& plan, const TCliOptions& options, std::FILE* out, std::FILE* console);
