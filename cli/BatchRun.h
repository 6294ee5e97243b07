// A batch: every source converted into its target by a few workers at once, each file with its
// own picture objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CliOptions.h"
#include "Conversion.h"

enum class TFileStatus { Converted, Skipped, Failed };

struct TFileResult {
    std::string Source;
    std::string Target;
    TFileStatus Status = TFileStatus::Failed;
    std::string Error;
    uint64_t Bytes = 0;         // the target's size
    double Milliseconds = 0;
    // Metadata the target left out because it was damaged or did not fit.
    std::vector<std::string> Warnings = {};
    // What the target's name met (BatchPlan.h).
    std::string Clash = {};
};

struct TBatchCounts {
    size_t Converted = 0;
    size_t Skipped = 0;
    size_t Failed = 0;
    size_t NotStarted = 0;
    // Files found in folders that no reader reads, skipped apart (not failures).
    size_t NotPictures = 0;
};

// Called once per file that was taken on, from the worker that did it, one call at a time.
using TFileDone = std::function<void(const TFileResult&)>;

struct TPlannedFile;

// Runs the batch of the planned files, which are options' Files (BatchPlan.h); once stop is set
// no further file starts and the files in flight finish.
TBatchCounts RunBatch(const TCliOptions& options, const std::vector<TPlannedFile>& plan,
                      const std::atomic<bool>& stop, const TFileDone& fileDone);

// Converts one file into its target the way the window's run does, taking over the source when
// it was opened ahead; the result says how it went.
TFileResult ConvertFile(const TCliOptions& options, const std::string& source,
                        const std::string& target, TOpenedSource opened = {});

// What the conversion of source into target asks for.
TConversionRequest ConversionRequestOf(const TCliOptions& options, const std::string& source,
                                       const std::string& target);

// The workers a batch uses: --jobs, else one per processor, never more than the files.
unsigned WorkerCount(const TCliOptions& options);
// The memory the files in flight may take: --memory, else half the machine's memory.
uint64_t MemoryBudget(const TCliOptions& options);
