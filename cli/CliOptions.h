// The command line of the batch converter: what to convert, where to, and how.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Conversion.h"
#include "Exceptions.h"
#include "PixelLimit.h"

// A command line that cannot be run; the message says why.
VESK_DECLARE_EXCEPTION(EUsage, Exception);

enum class TCliCommand { Convert, Info, Help, Version };
enum class TExistingTarget { Skip, Overwrite };

struct TCliOptions {
    TCliCommand Command = TCliCommand::Convert;
    std::vector<std::string> Files;
    std::string OutputFolder;
    TTargetKind Kind = tkJpeg;
    TJpegSettings Jpeg;
    std::optional<TResizePercent> Resize;
    TExistingTarget Existing = TExistingTarget::Skip;
    unsigned Jobs = 0;           // 0: one per processor
    uint64_t MemoryBytes = 0;    // 0: half the machine's memory
    uint64_t MaxPixels = DefaultMaxPicturePixels;  // 0: no limit
    std::string ReportFile;
    bool Quiet = false;
};

// Reads the arguments after the program name; --list files are read here too. Raises EUsage.
TCliOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help.
std::string UsageText();
