// Feeds arbitrary bytes to the bitmap's BMP reader and writes back whatever it accepts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Bitmap.h"
#include "Exceptions.h"
#include "Streams.h"

namespace {

// Run-length files may declare pictures up to the reader's 2 GiB limit from a few bytes, all
// legitimately blank; holding and writing those back only slows the search, so such headers are
// left out here.
constexpr uint64_t MaxFuzzPixels = uint64_t{1} << 24;

int32_t Int32At(const uint8_t* p)
{
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

bool DeclaresHugePicture(const uint8_t* data, size_t size)
{
    if (size < 26) return false;
    const uint32_t headerSize = static_cast<uint32_t>(Int32At(data + 14));
    if (headerSize == 12) return false;  // 16-bit sizes stay small enough
    const uint64_t width = static_cast<uint64_t>(std::llabs(Int32At(data + 18)));
    const uint64_t height = static_cast<uint64_t>(std::llabs(Int32At(data + 22)));
    return width * height > MaxFuzzPixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (DeclaresHugePicture(data, size)) return 0;
    TBitmap bitmap;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        bitmap.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    TMemoryStream output;
    bitmap.SaveToStream(output);
    return 0;
}
