// The bitmap target writes decoded rows straight into the file. Its bytes must be those of the long
// way round: the picture drawn into a new bitmap first.
#include <gtest/gtest.h>

#include "Bitmap.h"
#include "Conversion.h"
#include "DrawnBitmap.h"
#include "JpegFixture.h"
#include "NkDIB.h"
#include "Picture.h"
#include "PngChunks.h"
#include "TempDir.h"

namespace {

const std::string Data = VESK_TEST_DATA_DIR;

}  // namespace

TEST(BitmapTargetBytes, StraightWritesMatchTheDrawnCopies)
{
    TempDir folder;
    WriteJpegFixture(folder.File("photo.jpg"), {45, 31, false, 0});
    WriteJpegFixture(folder.File("progressive.jpg"), {33, 50, true, 0});
    // Without their gAMA chunks, which would have the colours converted.
    for (const char* name : {"basn2c08.png", "basn3p08.png", "basn6a08.png", "tbbn3p08.png", "basn0g16.png"})
        WriteBytes(folder.File(name), WithoutPngChunk(ReadBytes(Data + "/pngsuite/" + name), "gAMA"));
    const std::string sources[] = {
        folder.File("photo.jpg"),           folder.File("progressive.jpg"),
        folder.File("basn2c08.png"),        folder.File("basn3p08.png"),
        folder.File("basn6a08.png"),        folder.File("tbbn3p08.png"),
        folder.File("basn0g16.png"),        Data + "/bmp/v3-8bit.bmp",
        Data + "/bmp/core-1bit.bmp",        Data + "/bmp/v5-32bit-argb.bmp",
        Data + "/bmp/v3-rle4.bmp",          Data + "/dib/24bit.bmp",
        Data + "/icon/multi.ico",           Data + "/metafile/drawing.emf",
        Data + "/metafile/text.wmf",
    };
    for (const std::string& source : sources) {
        TConversionRequest request;
        request.Source = source;
        request.Target = folder.File("straight.bmp");
        request.Kind = tkBitmap;
        request.Metadata = TMetadataChoice::None;
        TPicture picture;
        ConvertShowing(request, picture);
        TGraphic& graphic = *picture.Graphic();
        const TGraphicClass kind = graphic.ClassType();
        if (kind->InheritsFrom(&TBitmap::Class) || kind->InheritsFrom(&TNkDIB::Class))
            continue;  // bitmaps write themselves, as they always did
        DrawnBitmapOf(graphic)->StoreToFile(folder.File("copied.bmp"));
        EXPECT_EQ(ReadBytes(folder.File("straight.bmp")), ReadBytes(folder.File("copied.bmp")))
            << source << " at its own size";
    }
}
