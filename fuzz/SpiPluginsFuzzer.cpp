// Feeds arbitrary data through each shipped reader plug-in the way the plug-in bitmap does:
// the support check on a padded block, the picture information, the decoding (again without the
// first 128 bytes when refused), the built picture read back by the bitmap, and the metadata
// asked for after it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Exceptions.h"
#include "KnownFolders.h"
#include "SPIBmp.h"
#include "Streams.h"

namespace {

constexpr uint64_t MaxFuzzPixels = uint64_t{1} << 22;
constexpr size_t ForeignHeaderBytes = 128;

// The plug-ins lie in the program folder of the build, beside this target's folder.
std::vector<std::unique_ptr<TSPI>> LoadPlugins()
{
    std::vector<std::unique_ptr<TSPI>> modules;
    for (const char* name : {"gif.spi", "tiff.spi", "webp.spi", "heif.spi", "jxl.spi", "raw.spi"}) {
        const std::string file = ProgramFolder() + "/../app/" + name;
        std::unique_ptr<TSPI> module = CreateSPI(file);
        if (!module || !dynamic_cast<TInSPI*>(module.get())) {
            std::fprintf(stderr, "cannot load the plug-in %s\n", file.c_str());
            std::abort();
        }
        modules.push_back(std::move(module));
    }
    return modules;
}

// Plug-ins accept pictures of up to 2^30 bytes; decoding those from a few bytes of input only
// slows the search.
bool DeclaresHugePicture(const TSPI& module, const uint8_t* data, size_t size)
{
    SpiPictureInfo info{};
    if (module.GetPictureInfo(reinterpret_cast<const char*>(data), static_cast<intptr_t>(size),
                              SPI_INPUT_MEMORY, &info) != SPI_ALL_RIGHT)
        return false;
    LocalFree(info.hInfo);
    return static_cast<uint64_t>(std::llabs(info.width)) * std::llabs(info.height) > MaxFuzzPixels;
}

const std::vector<std::unique_ptr<TSPI>>& Plugins()
{
    static const std::vector<std::unique_ptr<TSPI>> modules = LoadPlugins();
    return modules;
}

}  // namespace

// Loading the plug-ins before the fuzzer starts lets it count their coverage from the first run.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Plugins();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::unique_ptr<TSPI>>& modules = Plugins();
    // Data that the bitmap's own reader takes is that reader's fuzz target's business.
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return 0;
    for (const auto& module : modules) {
        if (DeclaresHugePicture(*module, data, size) ||
            (size > ForeignHeaderBytes &&
             DeclaresHugePicture(*module, data + ForeignHeaderBytes, size - ForeignHeaderBytes)))
            return 0;
    }
    for (const auto& module : modules) {
        TSPIBitmap bitmap;
        bitmap.SetInSPI(static_cast<TInSPI*>(module.get()));
        TMemoryViewStream stream(data, static_cast<int64_t>(size));
        try {
            bitmap.LoadFromStreamWithName(stream, "input.fuzz");
        } catch (const Exception&) {
        }
    }
    return 0;
}
