#include "Conversion.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "Bitmap.h"
#include "Canvas.h"
#include "DrawnBitmap.h"
#include "Exceptions.h"
#include "GLDPNG.h"
#include "JPEG.h"
#include "LzExpand.h"
#include "NkDIB.h"
#include "Paths.h"
#include "Picture.h"
#include "PixelLimit.h"
#include "Translate.h"

namespace {

// Handles of one file's copy, closed on every way out: the target first, then the source.
struct TLzPair {
    int Target = LZERROR_BADOUTHANDLE;
    int Source = LZERROR_BADINHANDLE;
    TLzPair() = default;
    TLzPair(const TLzPair&) = delete;
    TLzPair& operator=(const TLzPair&) = delete;
    ~TLzPair()
    {
        if (Target >= 0) LZClose(Target);
        if (Source >= 0) LZClose(Source);
    }
};

// A target holds a picture of at least 1 x 1: a writer refuses anything less.
void RequirePixels(int64_t width, int64_t height, const std::string& target)
{
    if (width <= 0 || height <= 0)
        throw EInvalidGraphic(Format(Tr("Conversion", "cannot write %s: the picture is %lld x %lld pixels"),
                                     target.c_str(), static_cast<long long>(width),
                                     static_cast<long long>(height)));
}

// Loads source into picture; a source that yields no picture with pixels fails here.
TGraphic& LoadSource(TPicture& picture, const std::string& source)
{
    picture.LoadFromFile(source);
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr || graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
        throw EInvalidGraphic(Format(Tr("Conversion", "%s holds no picture"), source.c_str()));
    return *graphic;
}

// A side of the resized picture: percent of side, truncated towards zero. Computed in 64 bits; a
// side that no bitmap can have fails the file.
int ResizedSide(int side, int16_t percent, const std::string& target)
{
    const int64_t resized = int64_t{side} * percent / 100;
    if (resized > INT_MAX)
        throw EInvalidGraphic(Format(
            Tr("Conversion", "cannot write %s: the resized picture would be %lld pixels across"),
            target.c_str(), static_cast<long long>(resized)));
    return static_cast<int>(resized);
}

// Bitmaps (plug-in pictures among them) and DIBs write BMP files themselves, keeping their colour
// depth and palette.
bool WritesItsOwnBmp(const TGraphic& graphic)
{
    return graphic.ClassType()->InheritsFrom(&TBitmap::Class) ||
           graphic.ClassType()->InheritsFrom(&TNkDIB::Class);
}

// Draws into the DIB's own rows (bottom-up, 4-byte aligned, owned by the DIB, which outlives the
// drawing) through a bitmap over them; a second mapped view of the rows would count them twice
// in the process's resident memory. Bitmaps start white, so a picture that leaves pixels out (a
// transparent icon or metafile) shows white there.
void DrawStretchedOnWhite(TNkDIB& dib, TGraphic& graphic)
{
    dib.UniqueDIB();
    const std::shared_ptr<uint8_t[]> rows(dib.InternalDIB()->DIB.Bits, [](uint8_t*) {});
    TBitmap target;
    target.SetImage(WrapBitmapImage(dib.Width(), dib.Height(), pf24bit, nullptr, rows, true));
    const TRect whole = Rect(0, 0, dib.Width(), dib.Height());
    target.Canvas().Brush.Color = clWhite;
    target.Canvas().FillRect(whole);
    target.Canvas().StretchDraw(whole, graphic);
}

// The decoded rows of a JPEG or PNG picture when they already are what drawing the picture at its
// own size gives (24 bits, nothing transparent): they are written as they are, not drawn first.
TBitmap* RowsAsDrawn(TGraphic& graphic)
{
    if (graphic.Transparent()) return nullptr;
    TBitmap* rows = nullptr;
    if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic))
        rows = &jpeg->Bitmap();
    else if (auto* png = dynamic_cast<TGLDPNG*>(&graphic); png != nullptr && !png->AlphaChannel())
        rows = &png->Bitmap();
    if (rows == nullptr || rows->Transparent()) return nullptr;
    return rows->PixelFormat() == pf24bit || rows->PixelFormat() == pfDevice ? rows : nullptr;
}

// A JPEG picture resized to at most half its size decodes at the smallest of libjpeg's scales
// (1/2, 1/4, 1/8) that still covers the target, then stretches: libjpeg scales by averaging
// within each block, which samples better, and the decoded picture is 4 to 64 times smaller. The
// copy shares the compressed bytes; the picture itself stays at full size for the window's
// preview. None when the target needs more than half the picture.
std::unique_ptr<TJPEGImage> ShrunkOnLoad(TJPEGImage& jpeg, int width, int height)
{
    std::unique_ptr<TJPEGImage> shrunk;
    for (const TJPEGScale scale : {jsHalf, jsQuarter, jsEighth}) {
        auto candidate = std::make_unique<TJPEGImage>();
        candidate->Assign(&jpeg);
        candidate->SetScale(scale);
        if (candidate->Width() < width || candidate->Height() < height) break;
        shrunk = std::move(candidate);
    }
    return shrunk;
}

}  // namespace

int ClampJpegQuality(int quality)
{
    return std::clamp(quality, MinJpegQuality, MaxJpegQuality);
}

std::string TargetExtensionOf(TTargetKind kind, const std::string& source)
{
    switch (kind) {
    case tkJpeg: return ".jpg";
    case tkPng: return ".png";
    case tkLz: return ExtractFileExt(source);
    default: return ".bmp";
    }
}

std::string TargetPathOf(const std::string& folder, const std::string& source,
                         const std::string& extension)
{
    // The folder keeps its case: on a case-sensitive file system another case names another folder.
    const std::string name = ChangeFileExt(ExtractFileName(source), extension);
    const bool endsWithSeparator = !folder.empty() && folder.back() == '/';
    return folder + (endsWithSeparator ? "" : "/") + name;
}

std::string SameTargetReason(const std::string& earlierSource)
{
    return Format(Tr("Conversion", "%s converts to the same target and comes first in the list"),
                  earlierSource.c_str());
}

TMetadataWarnings SaveAsJpeg(TPicture& picture, const std::string& source, const std::string& target,
                             const TJpegSettings& settings, TMetadataChoice metadata)
{
    TJPEGImage jpeg;
    TBitmap bitmap;
    jpeg.SetProgressiveEncoding(settings.Progressive);
    jpeg.SetCompressionQuality(ClampJpegQuality(settings.Quality));
    TGraphic& graphic = LoadSource(picture, source);
    bitmap.Assign(&graphic);
    RequirePixels(bitmap.Width(), bitmap.Height(), target);
    jpeg.Assign(&bitmap);
    jpeg.Metadata = MetadataForTarget(graphic.Metadata, metadata);
    jpeg.StoreToFile(target);
    return jpeg.Metadata.Warnings;
}

TMetadataWarnings SaveAsPng(TPicture& picture, const std::string& source, const std::string& target,
                            TMetadataChoice metadata)
{
    TGLDPNG png;
    TBitmap bitmap;
    TGraphic& graphic = LoadSource(picture, source);
    bitmap.Assign(&graphic);
    RequirePixels(bitmap.Width(), bitmap.Height(), target);
    png.Assign(&bitmap);
    png.Metadata = MetadataForTarget(graphic.Metadata, metadata);
    png.StoreToFile(target);
    return png.Metadata.Warnings;
}

TMetadataWarnings SaveAsBitmap(TPicture& picture, const std::string& source, const std::string& target,
                               const std::optional<TResizePercent>& resize, TMetadataChoice metadata)
{
    TGraphic& graphic = LoadSource(picture, source);
    // A BMP file holds only the density of all the metadata.
    const std::optional<TPictureResolution> resolution =
        metadata == TMetadataChoice::None ? std::nullopt : graphic.Metadata.Resolution;
    if (resize) {
        const int width = ResizedSide(graphic.Width(), resize->Width, target);
        const int height = ResizedSide(graphic.Height(), resize->Height, target);
        if (auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic); jpeg != nullptr && width > 0 && height > 0) {
            const std::unique_ptr<TJPEGImage> shrunk = ShrunkOnLoad(*jpeg, width, height);
            SaveResizedBmp(target, shrunk ? *shrunk : graphic, width, height);
        } else {
            SaveResizedBmp(target, graphic, width, height);
        }
    } else if (WritesItsOwnBmp(graphic)) {
        RequirePixels(graphic.Width(), graphic.Height(), target);
        // The held picture's density becomes the one written.
        graphic.Metadata.Resolution = resolution;
        graphic.StoreToFile(target);
    } else if (TBitmap* rows = RowsAsDrawn(graphic)) {
        rows->Metadata.Resolution = resolution;
        rows->StoreToFile(target);
    } else {
        const auto drawn = DrawnBitmapOf(graphic);
        drawn->Metadata.Resolution = resolution;
        drawn->StoreToFile(target);
    }
    return {};
}

void SaveResizedBmp(const std::string& target, TGraphic& graphic, int width, int height)
{
    RequirePixels(width, height, target);
    CheckPicturePixels(static_cast<uint64_t>(width), static_cast<uint64_t>(height));
    const HPALETTE palette = graphic.Palette();
    try {
        // The picture is stretched straight into the DIB's rows, which go to the file as they are.
        TNkDIB dib;
        dib.SetBitCount(24);
        dib.SetWidth(width);
        dib.SetHeight(height);
        DrawStretchedOnWhite(dib, graphic);
        dib.SetPalette(CopyPalette(palette));
        dib.StoreToFile(target);
    } catch (...) {
        graphic.SetPalette(palette);
        throw;
    }
    graphic.SetPalette(palette);
}

long ExpandLzFile(const std::string& source, const std::string& target)
{
    TLzPair files;
    files.Target = LZOpenFileA(target, OF_CREATE | OF_WRITE);
    files.Source = LZOpenFileA(source, OF_READ);
    return LZCopy(files.Source, files.Target);
}
