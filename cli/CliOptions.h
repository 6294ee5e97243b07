// The command line of the batch converter: what to convert, where to, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Conversion.h"
#include "Exceptions.h"
#include "FileSync.h"
#include "PixelLimit.h"
#include "Presets.h"
#include "TreeOptions.h"

// A command line that cannot be run; the message says why.
VESK_DECLARE_EXCEPTION(EUsage, Exception);

// SavePreset: --save-preset without files, which saves and converts nothing. Watch: the one
// folder in Files watched, each picture that settles in it converted (WatchRun.h).
enum class TCliCommand { Convert, Info, Help, Version, SavePreset, Watch };
enum class TExistingTarget { Skip, Overwrite };

// One of Count parts of a batch: the files at Index, Index + Count, Index + 2 Count and so on of
// the whole list, so that Count runs (on as many machines) convert every file exactly once.
struct TShard {
    uint64_t Index = 0;
    uint64_t Count = 1;
};

struct TCliOptions {
    TCliCommand Command = TCliCommand::Convert;
    std::vector<std::string> Files;
    std::string OutputFolder;
    TTargetKind Kind = tkJpeg;
    TJpegSettings Jpeg;
    TEncoderSettings Encoder;
    TResizeRule Resize;
    TRgb Background;
    TColourChoice Colour = TColourChoice::Keep;
    TExistingTarget Existing = TExistingTarget::Skip;
    unsigned Jobs = 0;           // 0: one per processor
    uint64_t MemoryBytes = 0;    // 0: half the machine's memory
    uint64_t MaxPixels = DefaultMaxPicturePixels;  // 0: no limit
    unsigned PluginTimeoutSeconds = 30;
    bool PluginsInProcess = false;  // else each worker's plug-in calls run in a host process
    std::string ReportFile;
    bool Quiet = false;
    TSyncPolicy Sync = TSyncPolicy::Batch;
    TShard Shard;
    // Sources are turned upright as their EXIF orientation says; false keeps the stored pixels.
    bool AutoOrient = true;
    TMetadataChoice Metadata = TMetadataChoice::All;
    // JPEG sources go to JPEG targets without re-encoding (ConversionRequest.h).
    bool LosslessTransform = false;
    // --save-preset: the preset's name and what it keeps: the loaded preset's options that the
    // command line left as they were, then the command line's own.
    std::string SavePreset;
    TPresetEntries PresetEntries;
    // Folder trees, target names, clashes, the dry run and kept dates (TreeOptions.h).
    TTreeOptions Tree;
    // watch: how long a file's size and time must stay the same before it is converted.
    double SettleSeconds = 2.0;
};

// The files of the shard, in the list's order. The batch takes its shard once folders are walked
// and targets named (BatchPlan.h): Files holds the whole list.
std::vector<std::string> ShardOf(const std::vector<std::string>& files, const TShard& shard);

// Reads the arguments after the program name; --list files and the --preset are read here too.
// Raises EUsage.
TCliOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string UsageText();
