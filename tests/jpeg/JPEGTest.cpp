#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "Canvas.h"
#include "JPEG.h"
#include "Streams.h"

namespace {

// libjpeg as the independent reader of what we write: header facts and the first quantisation
// table. Test inputs are well-formed, so libjpeg's default error handling is enough here.
struct TJpegFacts {
    bool Jfif;
    bool Progressive;
    int Components;
    int Width;
    int Height;
    std::vector<unsigned> LuminanceTable;
};

TJpegFacts ReadFacts(const std::vector<uint8_t>& data)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    TJpegFacts facts{info.saw_JFIF_marker != 0, info.progressive_mode != 0, info.num_components,
                     static_cast<int>(info.image_width), static_cast<int>(info.image_height), {}};
    for (int i = 0; i < DCTSIZE2; ++i) facts.LuminanceTable.push_back(info.quant_tbl_ptrs[0]->quantval[i]);
    jpeg_destroy_decompress(&info);
    return facts;
}

// libjpeg's standard luminance table (natural order) scaled for a quality, as its encoder does.
std::vector<unsigned> ScaledLuminanceTable(int quality)
{
    static const unsigned base[DCTSIZE2] = {
        16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
        14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
        18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
        49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const unsigned scale = quality < 50 ? 5000 / static_cast<unsigned>(quality) : 200 - 2 * static_cast<unsigned>(quality);
    std::vector<unsigned> table;
    for (unsigned value : base) table.push_back(std::clamp((value * scale + 50) / 100, 1u, 255u));
    return table;
}

std::vector<uint8_t> Save(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

void Load(TGraphic& graphic, const std::vector<uint8_t>& data)
{
    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    graphic.LoadFromStream(stream);
}

// A gradient picture in the given format.
void FillGradient(TBitmap& bitmap, TPixelFormat format, int width = 24, int height = 16)
{
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.SetPixel(x, y, static_cast<TColor>(RGB(static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 15), 128)));
    bitmap.SetPixelFormat(format);
}

// A JPEG file written directly by libjpeg, for sources our encoder never writes.
std::vector<uint8_t> EncodeWithLibjpeg(J_COLOR_SPACE space, int components, const std::vector<uint8_t>& pixel, int width, int height)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* output = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &output, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width * components));
    for (int x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), row.begin() + x * components);
    JSAMPROW rows[1] = {row.data()};
    for (int y = 0; y < height; ++y) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> data(output, output + size);
    std::free(output);
    return data;
}

int ChannelDistance(TColor a, TColor b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)));
    return worst;
}

}  // namespace

TEST(JPEG, BaselineAndProgressiveUseTheQualityTables)
{
    for (bool progressive : {false, true}) {
        TBitmap source;
        FillGradient(source, pf24bit);
        TJPEGImage jpeg;
        jpeg.SetProgressiveEncoding(progressive);
        jpeg.SetCompressionQuality(80);
        jpeg.Assign(&source);
        const TJpegFacts facts = ReadFacts(Save(jpeg));
        EXPECT_TRUE(facts.Jfif);
        EXPECT_EQ(facts.Progressive, progressive);
        EXPECT_EQ(facts.Components, 3);
        EXPECT_EQ(facts.Width, 24);
        EXPECT_EQ(facts.Height, 16);
        EXPECT_EQ(facts.LuminanceTable, ScaledLuminanceTable(80)) << "progressive " << progressive;
    }
}

TEST(JPEG, QualityKeepsItsLowEightBits)
{
    TJPEGImage jpeg;
    EXPECT_EQ(jpeg.CompressionQuality(), 90);
    jpeg.SetCompressionQuality(300);
    EXPECT_EQ(jpeg.CompressionQuality(), 44);
}

TEST(JPEG, PicturesSurviveCompressionInEveryFormat)
{
    // Flat 8 x 8 blocks of colours every format holds, so that only compression changes them.
    const TColor colours[] = {0x0000FF, 0xFFFFFF, 0x00FF00, 0x000000, 0xFF0000, 0x00FFFF};
    for (TPixelFormat format : {pf4bit, pf8bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap source;
        source.SetPixelFormat(pf24bit);
        source.SetSize(24, 16);
        for (int i = 0; i < 6; ++i) {
            source.Canvas().Brush.Color = colours[i];
            source.Canvas().FillRect(Rect(i % 3 * 8, i / 3 * 8, i % 3 * 8 + 8, i / 3 * 8 + 8));
        }
        source.SetPixelFormat(format);
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(100);
        jpeg.Assign(&source);
        const std::vector<uint8_t> data = Save(jpeg);
        EXPECT_EQ(ReadFacts(data).Components, 3) << "format " << format;

        TJPEGImage loaded;
        Load(loaded, data);
        EXPECT_EQ(loaded.Width(), 24);
        TBitmap decoded;
        decoded.Assign(&loaded);
        EXPECT_EQ(decoded.PixelFormat(), pf24bit);
        for (int i = 0; i < 6; ++i)
            EXPECT_LE(ChannelDistance(decoded.Pixel(i % 3 * 8 + 4, i / 3 * 8 + 4), colours[i]), 24)
                << "format " << format << " block " << i;
    }
}

TEST(JPEG, GreySourcesDecodeToAtMost236GreyLevels)
{
    TJPEGImage jpeg;
    Load(jpeg, EncodeWithLibjpeg(JCS_GRAYSCALE, 1, {90}, 16, 8));
    TBitmap decoded;
    decoded.Assign(&jpeg);
    EXPECT_EQ(decoded.PixelFormat(), pf8bit);
    const auto& entries = decoded.Palette()->Entries;
    EXPECT_LE(entries.size(), 236u);
    for (const PALETTEENTRY& entry : entries) {
        EXPECT_EQ(entry.peRed, entry.peGreen);
        EXPECT_EQ(entry.peGreen, entry.peBlue);
    }
    EXPECT_LE(ChannelDistance(decoded.Pixel(3, 3), 0x5A5A5A), 3);
}

TEST(JPEG, InvertedCmykSourcesDecodeToTheirColour)
{
    TJPEGImage jpeg;
    // Adobe files store inverted inks: full cyan and yellow ink on no black is green.
    Load(jpeg, EncodeWithLibjpeg(JCS_CMYK, 4, {0, 255, 0, 255}, 8, 8));
    TBitmap decoded;
    decoded.Assign(&jpeg);
    EXPECT_LE(ChannelDistance(decoded.Pixel(4, 4), 0x00FF00), 6);
}

TEST(JPEG, BadDataRaisesTheJpegError)
{
    TJPEGImage jpeg;
    try {
        Load(jpeg, {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'});
        FAIL();
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message().rfind("JPEG エラー #", 0), 0u) << e.Message();
    }
    EXPECT_TRUE(jpeg.Empty());
}

// Source files of each decoding path, 64 x 64 pixels.
std::vector<uint8_t> SourceFile(const std::string& kind)
{
    if (kind == "Grey") return EncodeWithLibjpeg(JCS_GRAYSCALE, 1, {90}, 64, 64);
    if (kind == "Cmyk") return EncodeWithLibjpeg(JCS_CMYK, 4, {0, 255, 0, 255}, 64, 64);
    TBitmap source;
    FillGradient(source, pf24bit, 64, 64);
    TJPEGImage jpeg;
    jpeg.SetProgressiveEncoding(kind == "Progressive");
    jpeg.Assign(&source);
    return Save(jpeg);
}

// Offset of the first start-of-scan marker: the entropy-coded data follows it.
size_t FirstScan(const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i + 1 < data.size(); ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xDA) return i;
    return data.size();
}

std::string DecodeError(const std::vector<uint8_t>& data)
{
    TJPEGImage jpeg;
    try {
        Load(jpeg, data);
        TBitmap decoded;
        decoded.Assign(&jpeg);
    } catch (const EJPEG& e) {
        return e.Message();
    }
    return "decoded";
}

class CutJpeg : public testing::TestWithParam<std::string> {};

// Cut anywhere from the header to the last scan, the file fails as truncated when it is read or
// decoded, instead of decoding with its missing part filled in.
TEST_P(CutJpeg, FailsAsTruncated)
{
    const std::vector<uint8_t> data = SourceFile(GetParam());
    ASSERT_EQ(DecodeError(data), "decoded");
    const size_t scan = FirstScan(data);
    ASSERT_LT(scan, data.size());
    for (const size_t size : {size_t{2}, scan / 2, scan + 20, scan + (data.size() - scan) / 3,
                              data.size() - (data.size() - scan) / 10}) {
        const std::string error =
            DecodeError(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<ptrdiff_t>(size)));
        EXPECT_NE(error.find("truncated"), std::string::npos)
            << "cut at " << size << " of " << data.size() << ": have \"" << error
            << "\", want a truncation";
    }
}

TEST_P(CutJpeg, TrailingBytesAfterTheEndAreIgnored)
{
    std::vector<uint8_t> data = SourceFile(GetParam());
    data.insert(data.end(), {0, 1, 2, 3});
    EXPECT_EQ(DecodeError(data), "decoded");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CutJpeg, testing::Values("Baseline", "Progressive", "Grey", "Cmyk"),
                         [](const auto& info) { return info.param; });

TEST(JPEG, AnEmptyFileFailsToLoad)
{
    EXPECT_EQ(DecodeError({}), "JPEG data missing: the file is empty");
}

TEST(JPEG, SidesOverThePixelLimitFailAtLoading)
{
    std::vector<uint8_t> data = SourceFile("Baseline");
    // The frame header: marker, length (2), precision (1), height (2), width (2).
    size_t frame = 0;
    while (!(data[frame] == 0xFF && data[frame + 1] == 0xC0)) ++frame;
    data[frame + 5] = 0xFF;
    data[frame + 6] = 0xDC;
    data[frame + 7] = 0xFF;
    data[frame + 8] = 0xDC;
    TJPEGImage jpeg;
    try {
        Load(jpeg, data);
        FAIL() << "have a loaded picture of " << jpeg.Width() << " x " << jpeg.Height();
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "picture of 65500 x 65500 pixels is over the limit of 268435456 pixels");
    }
    EXPECT_TRUE(jpeg.Empty());
}

TEST(JPEG, AnEmptyPictureWritesNothing)
{
    TBitmap empty;
    TJPEGImage jpeg;
    jpeg.Assign(&empty);
    EXPECT_TRUE(Save(jpeg).empty());
}

TEST(JPEG, LoadingKeepsTheBytesAndDecodesOnDemand)
{
    TBitmap source;
    FillGradient(source, pf24bit);
    TJPEGImage original;
    original.Assign(&source);
    const std::vector<uint8_t> data = Save(original);

    TJPEGImage loaded;
    Load(loaded, data);
    EXPECT_EQ(loaded.Width(), 24);
    EXPECT_EQ(loaded.Height(), 16);
    EXPECT_EQ(Save(loaded), data);
    // An encoder setting applies to the next compression of the same picture.
    loaded.SetCompressionQuality(20);
    const std::vector<uint8_t> again = Save(loaded);
    EXPECT_EQ(ReadFacts(again).LuminanceTable, ScaledLuminanceTable(20));
    loaded.SetScale(jsHalf);
    EXPECT_EQ(loaded.Width(), 12);
    EXPECT_EQ(loaded.Bitmap().Height(), 8);
}
