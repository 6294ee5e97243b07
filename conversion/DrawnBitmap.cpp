#include "DrawnBitmap.h"

#include <algorithm>

#include "Bitmap.h"
#include "Canvas.h"
#include "GLDPNG.h"
#include "PixelLimit.h"

namespace {

std::unique_ptr<TBitmap> DrawnOver(TGraphic& graphic, TColor background)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(graphic.Width(), graphic.Height());
    bitmap->Canvas().Brush.Color = background;
    bitmap->Canvas().FillRect(Rect(0, 0, graphic.Width(), graphic.Height()));
    bitmap->Canvas().Draw(0, 0, graphic);
    return bitmap;
}

// Drawing blends a pixel of colour c and opacity a over the background as c·a + b·(1 − a): over
// black that leaves c·a, over white c·a + 1 − a. Their difference gives the opacity exactly, and
// the drawing over black the colour.
std::shared_ptr<TBitmapImage> OpacityFromDrawings(const TBitmap& overBlack, const TBitmap& overWhite)
{
    auto picture = NewBitmapImage(overBlack.Width(), overBlack.Height(), pf32bit);
    for (int y = 0; y < picture->Height; ++y) {
        const uint8_t* black = overBlack.ScanLine(y);
        const uint8_t* white = overWhite.ScanLine(y);
        uint8_t* pixel = picture->Row(y);
        for (int x = 0; x < picture->Width; ++x, black += 3, white += 3, pixel += 4) {
            int difference = 0;
            for (int c = 0; c < 3; ++c) difference = std::max(difference, white[c] - black[c]);
            const int alpha = 255 - difference;
            for (int c = 0; c < 3; ++c)
                pixel[c] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (black[c] * 255 + alpha / 2) / alpha));
            pixel[3] = static_cast<uint8_t>(alpha);
        }
    }
    return picture;
}

bool HasTransparency(const TBitmapImage& picture)
{
    for (int y = 0; y < picture.Height; ++y) {
        const uint8_t* pixel = picture.Row(y);
        for (int x = 0; x < picture.Width; ++x)
            if (pixel[4 * x + 3] != 255) return true;
    }
    return false;
}

// A PNG's alpha channel is not part of its drawing: it is taken as it is.
const TGLDPNG* PngWithAlphaChannel(const TGraphic& graphic)
{
    const auto* png = dynamic_cast<const TGLDPNG*>(&graphic);
    return png != nullptr && png->AlphaChannel() && !png->AlphaBitmap().Empty() ? png : nullptr;
}

}  // namespace

std::unique_ptr<TBitmap> DrawnBitmapOf(TGraphic& graphic)
{
    CheckPicturePixels(static_cast<uint64_t>(graphic.Width()), static_cast<uint64_t>(graphic.Height()));
    std::unique_ptr<TBitmap> overWhite = DrawnOver(graphic, clWhite);
    std::shared_ptr<TBitmapImage> picture;
    if (const TGLDPNG* png = PngWithAlphaChannel(graphic))
        picture = PictureWithOpacity(*png);
    else if (graphic.Transparent())
        picture = OpacityFromDrawings(*DrawnOver(graphic, clBlack), *overWhite);
    if (!picture || !HasTransparency(*picture)) return overWhite;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetImage(std::move(picture));
    bitmap->SetAlphaFormat(afDefined);
    return bitmap;
}
