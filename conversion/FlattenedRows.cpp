/*
 * Reads 4-channel rows from the wrapped source into a strip kept between calls, then blends each
 * pixel over the background into the caller's 3-channel rows.
 */
#include "FlattenedRows.h"

#include "Exceptions.h"

namespace {

// c·a + b·(255 − a), divided by 255 with rounding.
uint8_t Over(uint8_t colour, uint8_t background, unsigned alpha)
{
    // Adding 128 rounds, and the shifts stand in for the division: 200 over 100 at alpha 128 gives
    // 38428, then 38578 >> 8 = 150.
    const unsigned sum = colour * alpha + background * (255 - alpha) + 128;
    return static_cast<uint8_t>((sum + (sum >> 8)) >> 8);
}

}  // namespace

TFlattenedRows::TFlattenedRows(TRowSource& source, TRgb background)
    : source_(source), background_(background)
{
    VESK_ASSERT(source.Channels() == 4, "only rows with alpha are laid over a background");
}

void TFlattenedRows::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    const auto width = static_cast<size_t>(Width());
    const size_t sourceStride = 4 * width;
    strip_.resize(sourceStride * static_cast<size_t>(count > 0 ? count : 0));
    source_.ReadRows(strip_.data(), count, static_cast<ptrdiff_t>(sourceStride));
    // Rows hold blue first, so the background takes that order too.
    const uint8_t background[3] = {background_.Blue, background_.Green, background_.Red};
    for (int r = 0; r < count; ++r, rows += stride) {
        const uint8_t* pixel = strip_.data() + static_cast<size_t>(r) * sourceStride;
        uint8_t* out = rows;
        for (size_t x = 0; x < width; ++x, pixel += 4, out += 3)
            for (int c = 0; c < 3; ++c) out[c] = Over(pixel[c], background[c], pixel[3]);
    }
}
