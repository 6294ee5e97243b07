// Drawing an icon: its shown picture stretched by nearest pixel and blended by its opacity onto
// the canvas.
#include "Icon.h"

#include <algorithm>
#include <cstdlib>

#include "Canvas.h"
#include "PixelConvert.h"

namespace {

// For each of count target positions, the source position sampled at its centre; reversed when
// the target runs backwards.
std::vector<int> SampleMap(int sourceLength, int targetLength)
{
    const int count = std::abs(targetLength);
    std::vector<int> map(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Sampling at the centre is (i + 0.5) * source / target, doubled to stay in whole numbers.
        // Four source pixels on two target pixels give 1 * 4 / 4 = 1 and 3 * 4 / 4 = 3, or 2 and 0
        // when reversed. The result stays below sourceLength.
        const int s = static_cast<int>((2 * int64_t{i} + 1) * sourceLength / (2 * int64_t{count}));
        map[static_cast<size_t>(i)] = targetLength < 0 ? sourceLength - 1 - s : s;
    }
    return map;
}

uint8_t Blend(uint8_t over, uint8_t under, unsigned alpha)
{
    // Adding 127 rounds to the nearest value. Alpha 255 gives exactly over and alpha 0 exactly
    // under.
    return static_cast<uint8_t>((over * alpha + under * (255 - alpha) + 127) / 255);
}

void BlendStretched(const TBitmapImage& picture, TBitmap& target, const TRect& rect)
{
    const int originX = std::min(rect.Left, rect.Right);
    const int originY = std::min(rect.Top, rect.Bottom);
    const std::vector<int> columns = SampleMap(picture.Width, rect.Width());
    const std::vector<int> rows = SampleMap(picture.Height, rect.Height());
    // Clips to the target, while the maps keep covering the whole rect. With originX -10, 32
    // columns and a target 100 wide, x runs from 0 to 21 and starts at columns[10].
    const int x0 = std::max(0, originX);
    const int x1 = static_cast<int>(std::min<int64_t>(target.Width(), int64_t{originX} + static_cast<int64_t>(columns.size())));
    const int y0 = std::max(0, originY);
    const int y1 = static_cast<int>(std::min<int64_t>(target.Height(), int64_t{originY} + static_cast<int64_t>(rows.size())));
    if (x0 >= x1 || y0 >= y1) return;

    TBitmapImage& image = target.UniqueImage();
    TColorMatcher matcher(image.Colors());
    std::vector<uint8_t> span(4 * static_cast<size_t>(x1 - x0));
    for (int y = y0; y < y1; ++y) {
        const uint8_t* sourceRow = picture.Row(rows[static_cast<size_t>(y - originY)]);
        // The target's pixels are fetched first because Blend needs what lies under the icon;
        // going through BGRA lets one loop serve each pixel format the two converters handle.
        RowToBGRA(image, y, span.data(), x0, x1 - x0);
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = sourceRow + 4 * static_cast<size_t>(columns[static_cast<size_t>(x - originX)]);
            uint8_t* q = &span[4 * static_cast<size_t>(x - x0)];
            for (int c = 0; c < 3; ++c) q[c] = Blend(p[c], q[c], p[3]);
        }
        BGRAToRow(span.data(), image, y, &matcher, x0, x1 - x0);
    }
}

}  // namespace

void TIcon::Draw(TCanvas& canvas, const TRect& rect)
{
    // Leaving here spares the decoding, so a damaged picture raises nothing when there is no area
    // to draw.
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    const std::shared_ptr<TBitmapImage> picture = EntryPicture(current_);
    BlendStretched(*picture, canvas.Bitmap(), rect);
    canvas.Changed();
}
