/*
 * Turns a bitmap upright by building a new image and fetching, for each of its pixels, the stored
 * pixel that belongs there. A packed format is widened first, because the copy moves whole bytes.
 * The finished image then replaces the bitmap's own, so the source stays intact during the copy.
 */
#include "Orientation.h"

#include <cstring>

#include "Bitmap.h"

namespace {

struct TSourcePoint {
    int X;
    int Y;
};

// The stored pixel that lands at (x, y) of the upright picture; width and height are the stored
// picture's.
TSourcePoint StoredPointOf(int orientation, int x, int y, int width, int height)
{
    // In a stored picture 4 wide and 3 high, orientation 6 gives (0, 0) the stored pixel (0, 2):
    // the bottom-left corner comes to the top left.
    switch (orientation) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    case 6: return {y, height - 1 - x};
    case 7: return {width - 1 - y, height - 1 - x};
    case 8: return {width - 1 - y, x};
    default: return {x, y};
    }
}

// Formats whose pixels are whole bytes can be moved pixel by pixel.
bool HasWholeBytePixels(TPixelFormat format)
{
    return format != pf1bit && format != pf4bit && format != pfCustom;
}

}  // namespace

void TurnUpright(TBitmap& bitmap, int orientation)
{
    if (!IsOrientation(orientation) || orientation == 1 || bitmap.Empty()) return;
    if (!HasWholeBytePixels(bitmap.PixelFormat()))
        bitmap.SetPixelFormat(IsIndexedFormat(bitmap.PixelFormat()) ? pf8bit : pf24bit);
    // Taken after the format change, so that the sizes, palette and pixels read below are those of
    // the widened image.
    const TBitmapImage& stored = bitmap.Image();
    const bool swaps = OrientationSwapsSides(orientation);
    const int width = swaps ? stored.Height : stored.Width;
    const int height = swaps ? stored.Width : stored.Height;
    auto upright = NewBitmapImage(width, height, stored.PixelFormat, stored.Palette);
    const auto pixelBytes = static_cast<size_t>(PixelFormatStorageBits(stored.PixelFormat) / 8);
    for (int y = 0; y < height; ++y) {
        uint8_t* target = upright->Row(y);
        for (int x = 0; x < width; ++x, target += pixelBytes) {
            const TSourcePoint from = StoredPointOf(orientation, x, y, stored.Width, stored.Height);
            std::memcpy(target, stored.Row(from.Y) + static_cast<size_t>(from.X) * pixelBytes,
                        pixelBytes);
        }
    }
    // Comes last, since stored refers to the image being replaced.
    bitmap.SetImage(std::move(upright));
}
