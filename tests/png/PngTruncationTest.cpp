// A file cut short: every cut that takes bytes of the last row away fails as truncated, and every
// cut after them still gives the whole picture.
#include <gtest/gtest.h>

#include "GLDPNG.h"
#include "PngFiles.h"

namespace {

// 13 x 11 RGB rows of varied pixels, written unfiltered and stored without compression, so that
// the image data's bytes are the rows' bytes and the last row ends 4 bytes (the zlib checksum)
// before the end of the last image data chunk.
TBytes StoredPicture(bool interlaced)
{
    TGLDPNG source;
    TBitmap& bitmap = source.Bitmap();
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(13, 11);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < 3 * bitmap.Width(); ++x)
            bitmap.ScanLine(y)[x] = static_cast<uint8_t>(7 * x + 31 * y + 1);
    source.SetCompressLevel(pcStore);
    source.SetFilter(fiNone);
    source.SetInterlaced(interlaced);
    return SaveToBytes(source);
}

// Offset just past the last image data chunk's data.
size_t EndOfImageData(const TBytes& png)
{
    size_t end = 0;
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = LongBE(&png[at]);
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT") end = at + 8 + length;
        at += 12 + length;
    }
    return end;
}

bool SameRows(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + 3 * a.Width(), b.ScanLine(y))) return false;
    return true;
}

class CutFile : public testing::TestWithParam<bool> {};

TEST_P(CutFile, FailsAsTruncatedUntilTheLastRowIsThere)
{
    const TBytes file = StoredPicture(GetParam());
    TGLDPNG whole;
    LoadFromBytes(whole, file);
    const size_t lastRowEnd = EndOfImageData(file) - 4;
    ASSERT_GT(lastRowEnd, 33u);
    for (size_t size = 8; size < file.size(); ++size) {
        TGLDPNG png;
        try {
            LoadFromBytes(png, TBytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(size)));
        } catch (const EGLDPNG& e) {
            EXPECT_LT(size, lastRowEnd) << "cut at " << size << " of " << file.size();
            EXPECT_NE(e.Message().find("truncated"), std::string::npos)
                << "cut at " << size << ": have \"" << e.Message() << "\", want a truncation";
            continue;
        }
        EXPECT_GE(size, lastRowEnd) << "cut at " << size << " loaded, want a truncation";
        EXPECT_TRUE(SameRows(png.Bitmap(), whole.Bitmap()))
            << "cut at " << size << " loaded other pixels than the whole file";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CutFile, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Adam7" : "Sequential"; });

}  // namespace
