// Feeds arbitrary info and pixel blocks, as an import plug-in might hand them over, to the
// plug-in bitmap's picture builder. The first two bytes (little-endian) give the info block's
// length; the info block follows and the rest is the pixel block.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DibRecords.h"
#include "Exceptions.h"
#include "SPIBmp.h"

namespace {

// The builder hands the blocks to the bitmap reader, whose run-length pictures may declare up to
// 2 GiB from a few bytes; holding those only slows the search, so such headers are left out.
constexpr uint64_t MaxFuzzPixels = uint64_t{1} << 24;

bool DeclaresHugePicture(const uint8_t* info, size_t size)
{
    if (size < sizeof(BITMAPINFOHEADER)) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, info, sizeof header);
    const uint64_t width = static_cast<uint64_t>(std::llabs(header.biWidth));
    const uint64_t height = static_cast<uint64_t>(std::llabs(header.biHeight));
    return width * height > MaxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const size_t infoSize = std::min<size_t>(data[0] | data[1] << 8, size - 2);
    const uint8_t* info = data + 2;
    if (DeclaresHugePicture(info, infoSize)) return 0;
    const TPictureBlocks blocks{info, infoSize, info + infoSize, size - 2 - infoSize};
    TSPIBitmap bitmap;
    bool done = false;
    try {
        bitmap.PictureData(blocks, TPictureInfoRec{}, done);
    } catch (const Exception&) {
    }
    return 0;
}
