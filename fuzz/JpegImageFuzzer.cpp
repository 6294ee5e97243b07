// Feeds arbitrary bytes to the JPEG graphic: its source manager and error boundary, every output
// path (true colour, colour-mapped, CMYK, scaled), and the encoder on whatever decodes.
#include <cstdint>

#include "Bitmap.h"
#include "Exceptions.h"
#include "JPEG.h"
#include "PixelLimit.h"
#include "Streams.h"

namespace {

void Decode(TJPEGImage& jpeg)
{
    TBitmap bitmap;
    try {
        bitmap.Assign(&jpeg);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Pictures the fuzzer may claim stay small enough to decode many times a second.
    static const bool limited = (SetMaxPicturePixels(uint64_t{1} << 22), true);
    (void)limited;
    TJPEGImage jpeg;
    TMemoryViewStream input(data, static_cast<int64_t>(size));
    try {
        jpeg.LoadFromStream(input);
    } catch (const Exception&) {
        return 0;
    }
    Decode(jpeg);
    jpeg.SetPixelFormat(jf8Bit);
    jpeg.SetScale(jsQuarter);
    Decode(jpeg);
    jpeg.SetGrayscale(true);
    jpeg.SetPerformance(jpBestSpeed);
    Decode(jpeg);
    try {
        jpeg.SetCompressionQuality(30);
        TMemoryStream output;
        jpeg.SaveToStream(output);
    } catch (const Exception&) {
    }
    return 0;
}
