/*
 * Converts one source file into a JPEG, PNG or bitmap, or expands an LZ file. The picture savers
 * load the source into the caller's picture and write the target last, so a load that throws
 * leaves the target untouched. JPEG and PNG pass through a plain bitmap; resizing redraws the
 * graphic into a 24-bit one. LZ expansion bypasses pictures and returns LZCopy's result.
 */
#include "Conversion.h"

#include <algorithm>

#include "Bitmap.h"
#include "Canvas.h"
#include "GLDPNG.h"
#include "JPEG.h"
#include "LzExpand.h"
#include "NkDIB.h"
#include "Paths.h"
#include "Picture.h"

namespace {

// Handles of one file's copy, closed on every way out: the target first, then the source.
struct TLzPair {
    // The LZERROR codes are negative, so the destructor skips a handle that was not opened or
    // whose open failed.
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
    // With a.png and .bmp, both /out and /out/ give /out/a.bmp.
    const bool endsWithSeparator = !folder.empty() && folder.back() == '/';
    return folder + (endsWithSeparator ? "" : "/") + name;
}

void SaveAsJpeg(TPicture& picture, const std::string& source, const std::string& target,
                const TJpegSettings& settings)
{
    TJPEGImage jpeg;
    TBitmap bitmap;
    jpeg.SetProgressiveEncoding(settings.Progressive);
    jpeg.SetCompressionQuality(ClampJpegQuality(settings.Quality));
    picture.LoadFromFile(source);
    bitmap.Assign(picture.Graphic());
    jpeg.Assign(&bitmap);
    jpeg.StoreToFile(target);
}

void SaveAsPng(TPicture& picture, const std::string& source, const std::string& target)
{
    TGLDPNG png;
    TBitmap bitmap;
    picture.LoadFromFile(source);
    bitmap.Assign(picture.Graphic());
    png.Assign(&bitmap);
    png.StoreToFile(target);
}

void SaveAsBitmap(TPicture& picture, const std::string& source, const std::string& target,
                  const std::optional<TResizePercent>& resize)
{
    picture.LoadFromFile(source);
    if (!resize) {
        picture.StoreToFile(target);
        return;
    }
    // Multiplying before dividing keeps the percentage from being lost, and the fraction is
    // dropped: 333 pixels at 50 percent give 16650 / 100 = 166.
    SaveResizedBmp(target, *picture.Graphic(), picture.Width() * resize->Width / 100,
                   picture.Height() * resize->Height / 100);
}

void SaveResizedBmp(const std::string& target, TGraphic& graphic, int width, int height)
{
    // Read before drawing and set again on both ways out, so the caller's graphic ends with the
    // palette handle it came with.
    const HPALETTE palette = graphic.Palette();
    try {
        TBitmap bitmap;
        TNkDIB dib;
        // The display format holds the same colours in a third more memory; at 24 bits the file's
        // rows are copied as they are.
        bitmap.SetPixelFormat(pf24bit);
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), graphic);
        dib.Assign(&bitmap);
        // The DIB gets a copy, since the original handle goes back to graphic below.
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
    // An open that failed passes its negative code on to LZCopy; the result is computed before
    // files closes the handles.
    return LZCopy(files.Source, files.Target);
}
