// The bitmap target writes decoded rows and stretched pictures straight into the file. Its bytes
// must be those of the long way round: the picture drawn into a new bitmap first, which for a
// resize is then copied into a DIB with the picture's palette.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Canvas.h"
#include "Conversion.h"
#include "DrawnBitmap.h"
#include "JpegFixture.h"
#include "NkDIB.h"
#include "Picture.h"
#include "TempDir.h"

namespace {

const std::string Data = VESK_TEST_DATA_DIR;

void WriteDrawnThenCopied(TGraphic& graphic, int width, int height, const std::string& target)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), graphic);
    TNkDIB dib;
    dib.Assign(&bitmap);
    dib.SetPalette(CopyPalette(graphic.Palette()));
    dib.StoreToFile(target);
}

}  // namespace

TEST(BitmapTargetBytes, StraightWritesMatchTheDrawnCopies)
{
    TempDir folder;
    WriteJpegFixture(folder.File("photo.jpg"), {45, 31, false, 0});
    WriteJpegFixture(folder.File("progressive.jpg"), {33, 50, true, 0});
    const std::string sources[] = {
        folder.File("photo.jpg"),           folder.File("progressive.jpg"),
        Data + "/pngsuite/basn2c08.png",    Data + "/pngsuite/basn3p08.png",
        Data + "/pngsuite/basn6a08.png",    Data + "/pngsuite/tbbn3p08.png",
        Data + "/pngsuite/basn0g16.png",    Data + "/bmp/v3-8bit.bmp",
        Data + "/bmp/core-1bit.bmp",        Data + "/bmp/v5-32bit-argb.bmp",
        Data + "/bmp/v3-rle4.bmp",          Data + "/dib/24bit.bmp",
        Data + "/icon/multi.ico",           Data + "/metafile/drawing.emf",
        Data + "/metafile/text.wmf",
    };
    // Resizes that keep more than half a side, so no JPEG decodes at a reduced scale.
    const TResizePercent resizes[] = {{100, 100}, {60, 70}, {100, 51}};
    for (const std::string& source : sources) {
        for (const TResizePercent& resize : resizes) {
            TPicture picture;
            SaveAsBitmap(picture, source, folder.File("straight.bmp"), resize, TMetadataChoice::None);
            TGraphic& graphic = *picture.Graphic();
            WriteDrawnThenCopied(graphic, graphic.Width() * resize.Width / 100,
                                 graphic.Height() * resize.Height / 100, folder.File("copied.bmp"));
            EXPECT_EQ(ReadBytes(folder.File("straight.bmp")), ReadBytes(folder.File("copied.bmp")))
                << source << " at " << resize.Width << ", " << resize.Height << " %";
        }
        TPicture picture;
        SaveAsBitmap(picture, source, folder.File("straight.bmp"), std::nullopt, TMetadataChoice::None);
        TGraphic& graphic = *picture.Graphic();
        const TGraphicClass kind = graphic.ClassType();
        if (kind->InheritsFrom(&TBitmap::Class) || kind->InheritsFrom(&TNkDIB::Class))
            continue;  // bitmaps write themselves, as they always did
        DrawnBitmapOf(graphic)->StoreToFile(folder.File("copied.bmp"));
        EXPECT_EQ(ReadBytes(folder.File("straight.bmp")), ReadBytes(folder.File("copied.bmp")))
            << source << " at its own size";
    }
}
