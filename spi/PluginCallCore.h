// The calls into an import filter's entry points as both sides of the plug-in host make them:
// the program when plug-ins run in its own process, the host process otherwise. Nothing here
// depends on more than the plug-in header, so the host program stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "SusiePlugin.h"

// What GetPictureInfo told about the picture; Valid when the module filled it.
struct TPictureInfoRec {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint16_t XDensity = 0;
    uint16_t YDensity = 0;
    int16_t ColorDepth = 0;
    std::string Info;
    bool Valid = false;
};

// A local-memory block a module handed over: locked while this lives, then unlocked and freed.
class TLocalBlock {
public:
    explicit TLocalBlock(HLOCAL handle)
        : handle_(handle), data_(static_cast<const uint8_t*>(LocalLock(handle)))
    {
    }
    ~TLocalBlock()
    {
        if (data_ != nullptr) LocalUnlock(handle_);
        LocalFree(handle_);
    }
    TLocalBlock(const TLocalBlock&) = delete;
    TLocalBlock& operator=(const TLocalBlock&) = delete;

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return data_ != nullptr ? LocalSize(handle_) : 0; }

private:
    HLOCAL handle_;
    const uint8_t* data_;
};

// Told of the work done so far; true asks the module to stop.
using TProgressAnswer = std::function<bool(int done, int total)>;

// A module that counts from 0 to total reports 1 to 99 percent.
uint8_t ProgressPercent(int done, int total);

// GetPictureInfo on length bytes at data, the record read as the host trusts it: not at all when
// the call fails or the module wrote the record in another layout.
TPictureInfoRec CallGetPictureInfo(SpiGetPictureInfo entryPoint, const char* data, intptr_t length);

// GetPicture on length bytes at data with progress forwarded to answer (when set). On
// SPI_ALL_RIGHT the two blocks belong to the caller; one block handed over as both is kept as the
// information only, as pixels it counts as missing.
int CallGetPicture(SpiGetPicture entryPoint, const char* data, intptr_t length,
                   const TProgressAnswer& answer, HLOCAL& info, HLOCAL& bits);
