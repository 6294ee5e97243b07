/*
 * Drawing arrives by two routes that meet in BGRAToRow: FillRect builds one row of brush colour
 * and stores it repeatedly, while StretchImage samples a source picture through precomputed column
 * and row maps. Draw only works out a rectangle, and StretchDraw hands the canvas to the graphic,
 * which does its own drawing. Rows travel as four bytes per pixel in blue, green, red order, so
 * one loop serves every pixel format. FillRect announces its change through Changed; StretchImage
 * knows only the bitmap and leaves that to its caller.
 */
#include "Canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "PixelConvert.h"

void TCanvas::Draw(int x, int y, TGraphic& graphic)
{
    StretchDraw(Rect(x, y, x + graphic.Width(), y + graphic.Height()), graphic);
}

void TCanvas::StretchDraw(const TRect& rect, TGraphic& graphic)
{
    graphic.Draw(*this, rect);
}

void TCanvas::FillRect(const TRect& rect)
{
    // Taking the smaller and larger edge lets a reversed rectangle fill the same area: Left 10 and
    // Right -5 give columns 0 to 9.
    const int left = std::max(0, std::min(rect.Left, rect.Right));
    const int right = std::min(bitmap_.Width(), std::max(rect.Left, rect.Right));
    const int top = std::max(0, std::min(rect.Top, rect.Bottom));
    const int bottom = std::min(bitmap_.Height(), std::max(rect.Top, rect.Bottom));
    // A fill wholly outside the bitmap ends here, before UniqueImage and without an OnChange.
    if (left >= right || top >= bottom) return;
    const COLORREF rgb = ColorToRGB(Brush.Color);
    std::vector<uint8_t> span(4 * static_cast<size_t>(right - left));
    for (size_t i = 0; i < span.size(); i += 4) {
        span[i] = GetBValue(rgb);
        span[i + 1] = GetGValue(rgb);
        span[i + 2] = GetRValue(rgb);
        span[i + 3] = 0;
    }
    TBitmapImage& image = bitmap_.UniqueImage();
    TColorMatcher matcher(image.Colors());
    for (int y = top; y < bottom; ++y) BGRAToRow(span.data(), image, y, &matcher, left, right - left);
    Changed();
}

void TCanvas::Changed()
{
    // The handler runs before the bitmap is marked modified, so an exception from it skips the
    // marking.
    if (OnChange) OnChange(this);
    bitmap_.SetModified(true);
}

namespace {

// For each of count target positions, the source position sampled at its centre; reversed when
// the target runs backwards.
std::vector<int> SampleMap(int sourceLength, int targetLength)
{
    const int count = std::abs(targetLength);
    std::vector<int> map(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The odd numerator picks the middle of each target pixel: 4 source pixels onto 2 give 1
        // and 3, and onto -2 give 2 and 0. The result stays below sourceLength, and 64-bit
        // arithmetic keeps the product from overflowing.
        const int s = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * sourceLength / (2 * static_cast<int64_t>(count)));
        map[static_cast<size_t>(i)] = targetLength < 0 ? sourceLength - 1 - s : s;
    }
    return map;
}

// Drawn at its own size, facing the same way, into its own true-colour format, a picture's
// pixels arrive unchanged: its rows can be copied as bytes.
bool IsPlainCopy(const TBitmapImage& source, const TBitmapImage& target, const TRect& rect)
{
    const bool sameStorage = source.PixelFormat == target.PixelFormat ||
                             (PixelFormatStorageBits(source.PixelFormat) == 32 &&
                              PixelFormatStorageBits(target.PixelFormat) == 32);
    const int bits = PixelFormatStorageBits(target.PixelFormat);
    // A mirrored rectangle has a negative width or height and fails these comparisons. Indexed
    // formats are left out because equal formats may still have different palettes.
    return sameStorage && (bits == 24 || bits == 32) && rect.Width() == source.Width &&
           rect.Height() == source.Height;
}

void CopyRows(const TBitmapImage& source, TBitmapImage& target, int originX, int originY, int x0,
              int x1, int y0, int y1)
{
    const size_t pixelBytes = static_cast<size_t>(PixelFormatStorageBits(target.PixelFormat)) / 8;
    // Skips the source pixels clipped off at the left: with originX -3 and x0 0, a 24-bit row
    // starts 9 bytes in.
    const size_t offset = pixelBytes * static_cast<size_t>(x0 - originX);
    const size_t length = pixelBytes * static_cast<size_t>(x1 - x0);
    for (int y = y0; y < y1; ++y)
        std::memcpy(target.Row(y) + pixelBytes * static_cast<size_t>(x0), source.Row(y - originY) + offset,
                    length);
}

}  // namespace

void StretchImage(std::shared_ptr<const TBitmapImage> source, TBitmap& target, const TRect& rect,
                  std::optional<COLORREF> transparent)
{
    if (source->Width == 0 || source->Height == 0 || rect.Width() == 0 || rect.Height() == 0)
        return;
    // Walk the target's pixels from the rectangle's lowest corner, whichever way it faces.
    const int originX = std::min(rect.Left, rect.Right);
    const int originY = std::min(rect.Top, rect.Bottom);
    const std::vector<int> columns = SampleMap(source->Width, rect.Width());
    const std::vector<int> rows = SampleMap(source->Height, rect.Height());
    const int x0 = std::max(0, originX);
    const int x1 = std::min(target.Width(), originX + static_cast<int>(columns.size()));
    const int y0 = std::max(0, originY);
    const int y1 = std::min(target.Height(), originY + static_cast<int>(rows.size()));
    if (x0 >= x1 || y0 >= y1) return;

    TBitmapImage& image = target.UniqueImage();
    if (!transparent && IsPlainCopy(*source, image, rect)) {
        CopyRows(*source, image, originX, originY, x0, x1, y0, y1);
        return;
    }
    TColorMatcher matcher(image.Colors());
    std::vector<uint8_t> sourceRow(4 * static_cast<size_t>(source->Width));
    std::vector<uint8_t> span(4 * static_cast<size_t>(x1 - x0));
    // Enlarging repeats source rows, so a converted row is kept until the map moves to another
    // one; -1 matches no row and forces the first load.
    int loadedRow = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = rows[static_cast<size_t>(y - originY)];
        if (sy != loadedRow) {
            RowToBGRA(*source, sy, sourceRow.data());
            loadedRow = sy;
        }
        // Pixels skipped as transparent must keep what the target already shows, so the span
        // starts as the target's own row.
        if (transparent) RowToBGRA(image, y, span.data(), x0, x1 - x0);
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &sourceRow[4 * static_cast<size_t>(columns[static_cast<size_t>(x - originX)])];
            if (transparent && RGB(p[2], p[1], p[0]) == *transparent) continue;
            std::copy(p, p + 4, &span[4 * static_cast<size_t>(x - x0)]);
        }
        BGRAToRow(span.data(), image, y, &matcher, x0, x1 - x0);
    }
}
