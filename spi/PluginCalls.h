// Where the calls into import filters run: in the program's own process, one call at a time, or
// in a plug-in host process per module and thread, which a crashing, hanging or hostile plug-in
// takes down without harm to the program. The reader asks the calls of its thread and does not care which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "PluginCallCore.h"

class TInSPI;

// A plug-in that failed in its host process: it crashed, ran over its time or broke the protocol.
// The message names the plug-in and the file.
VESK_DECLARE_EXCEPTION(ESPIHostFailure, Exception);

// A decoded picture as a module returned it: the bitmap information block (header and colour
// table) and the pixel block, each with its size.
struct TPictureBlocks {
    const uint8_t* Info = nullptr;
    size_t InfoSize = 0;
    const uint8_t* Bits = nullptr;
    size_t BitsSize = 0;
};

// The blocks of one decoded picture, held for as long as this lives.
class TDecodedPicture {
public:
    virtual ~TDecodedPicture() = default;
    virtual TPictureBlocks Blocks() const = 0;
};

// What GetPictureMetadata gave for one kind: its result (SPI_NO_FUNCTION when the module lacks
// it) and, on SPI_ALL_RIGHT, the bytes, empty when the module handed none.
struct TMetadataBlock {
    int Result = SPI_NO_FUNCTION;
    std::string Bytes;
};

class TPluginCalls {
public:
    virtual ~TPluginCalls() = default;

    // The data of one load, for the calls that follow until the next Prepare: size bytes, read
    // from offsets below; fileName the file's name, empty when unknown. A module always finds
    // SPI_SUPPORT_CHECK_BYTES readable at an offset, zeros past the data's end.
    virtual void Prepare(const uint8_t* data, size_t size, const std::string& fileName) = 0;
    // IsSupported at offset and, when the module says yes, its GetPictureInfo; none when it says
    // no. Out of process both calls take one round trip.
    virtual std::optional<TPictureInfoRec> Examine(const TInSPI& module, size_t offset) = 0;
    // The result of GetPicture; on SPI_ALL_RIGHT picture holds the blocks.
    virtual int GetPicture(const TInSPI& module, size_t offset, const TProgressAnswer& answer,
                           std::unique_ptr<TDecodedPicture>& picture) = 0;
    // The optional GetPictureMetadata asked for each of kinds in turn, one block a kind.
    virtual std::vector<TMetadataBlock> GetPictureMetadata(const TInSPI& module, size_t offset,
                                                           const std::vector<int>& kinds) = 0;
};

enum class TPluginPlacement { InProcess, HostProcess };

struct TPluginHostSettings {
    // The host program; by default veskconv-spi-host in the running program's folder.
    std::string Program;
    // The longest all calls for one picture may take together, the host's start included; as a
    // plug-in is found, the longest all its queries may take.
    double TimeoutSeconds = 30;
};

// Process-wide; set at start-up. Plug-ins run in process until told otherwise. A change takes
// effect at each thread's next load.
void SetPluginPlacement(TPluginPlacement placement, const TPluginHostSettings& settings = {});
TPluginPlacement PluginPlacement();
// The settings of the host processes as last set.
TPluginHostSettings PluginHostSettings();

// The calls of the running thread: in process, or its own host process.
TPluginCalls& PluginCallsOfThisThread();

// The sandbox bits (THostSandbox) the host processes run under, or -1 before one has started.
int PluginHostSandbox();
