/*
 * Hands out a picture's rows from top to bottom for a single pass, with next_ carrying the
 * position from one ReadRows call to the next.
 */
#include "BitmapRowSource.h"

#include <cstring>

#include "Exceptions.h"
#include "Streams.h"

TBitmapRowSource::TBitmapRowSource(const TBitmapImage& image) : image_(image)
{
    VESK_ASSERT(image.PixelFormat == pf24bit || image.PixelFormat == pfDevice,
                "a row source needs 24-bit rows");
}

TBitmapRowSource::TBitmapRowSource(const TBitmapImage& image, bool alpha) : image_(image), alpha_(alpha)
{
}

TBitmapRowSource TBitmapRowSource::WithAlpha(const TBitmapImage& image)
{
    VESK_ASSERT(image.PixelFormat == pf32bit, "rows with alpha need a 32-bit picture");
    return TBitmapRowSource(image, true);
}

void TBitmapRowSource::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    // Comparing with the rows left avoids a sum that could overflow, and nothing is copied when
    // the request is refused.
    if (count < 0 || count > image_.Height - next_) RaiseReadError();
    const auto width = static_cast<size_t>(image_.Width);
    for (int i = 0; i < count; ++i, ++next_, rows += stride) {
        const uint8_t* source = image_.Row(next_);
        if (image_.PixelFormat == pf24bit || alpha_) {
            std::memcpy(rows, source, static_cast<size_t>(Channels()) * width);
            continue;
        }
        // pfDevice pixels are 4 bytes apart, the output's 3: pixel 2 moves from offset 8 to 6.
        for (size_t x = 0; x < width; ++x) std::memcpy(rows + 3 * x, source + 4 * x, 3);
    }
}
