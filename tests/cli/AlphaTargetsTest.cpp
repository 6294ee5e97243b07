// Pictures with transparency: a target that holds alpha keeps it exactly, and one that does not
// shows the picture laid over the background asked for, never the colours hidden under
// transparent pixels. libpng decodes the sources (tRNS made alpha) as the independent reference.
#include "CliProgramFixture.h"
#include "PictureOracles.h"
#include "PngChunks.h"

namespace {

struct TRgbColour {
    int Red;
    int Green;
    int Blue;
};

// The source laid over background, as straight alpha blends: c·a + b·(1 − a).
TDecoded LaidOver(const TDecoded& source, TRgbColour background)
{
    TDecoded flat = source;
    const int channels[3] = {background.Red, background.Green, background.Blue};
    for (size_t i = 0; i < flat.Rgba.size(); i += 4) {
        const int alpha = source.Rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            flat.Rgba[i + c] = static_cast<uint8_t>((source.Rgba[i + c] * alpha + channels[c] * (255 - alpha) + 127) / 255);
        flat.Rgba[i + 3] = 255;
    }
    return flat;
}

// The largest difference of alpha, and of colour where a pixel shows any.
int LargestVisibleDifference(const TDecoded& have, const TDecoded& want)
{
    int largest = 0;
    for (size_t i = 0; i + 3 < have.Rgba.size() && i + 3 < want.Rgba.size(); i += 4) {
        largest = std::max(largest, std::abs(have.Rgba[i + 3] - want.Rgba[i + 3]));
        if (want.Rgba[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(have.Rgba[i + c] - want.Rgba[i + c]));
    }
    return largest;
}

// A PngSuite file without its gAMA chunk (they all say 1.0, which targets without the chunk
// convert): these tests are about alpha, not colour.
std::vector<uint8_t> WithoutGamma(const std::string& path)
{
    return WithoutPngChunk(ReadBytes(path), "gAMA");
}

// The picture as libjpeg writes it with its defaults at quality 100, decoded again: what a JPEG
// target of exactly these pixels holds.
TDecodedJpeg ThroughLibjpeg(const TDecoded& picture, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(picture.Width);
    info.image_height = static_cast<JDIMENSION>(picture.Height);
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.Pixel(0, static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return DecodeJpeg(path);
}

}  // namespace

TEST_F(CliProgramTest, AlphaIsKeptOrLaidOverTheBackground)
{
    // Grey and colour with alpha at 8 and 16 bits, interlaced too, and a transparent colour.
    const char* sources[] = {"basn4a08", "basn4a16", "basn6a08", "basn6a16", "basi6a08", "tbrn2c08"};
    const TRgbColour background{0x33, 0x66, 0xcc};
    for (const char* name : sources) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = WithoutGamma(PngSuite + "/" + name + ".png");
        const std::string source = WriteSource(std::string(name) + ".png", std::string(bytes.begin(), bytes.end()));
        const TDecoded reference = DecodePng(source);
        ASSERT_TRUE(reference.Read);

        TempDir png;
        ASSERT_EQ(ConvertInto(png, {"--to", "png", source}).Status, 0);
        const TDecoded kept = DecodePng(png.File(std::string(name) + ".png"));
        ASSERT_TRUE(kept.Read);
        // 16-bit samples are read as their high byte, as the reference strips them.
        EXPECT_EQ(LargestVisibleDifference(kept, reference), 0) << "PNG target";

        TempDir bmp;
        ASSERT_EQ(ConvertInto(bmp, {"--to", "bmp", source}).Status, 0);
        const TDecoded bitmap = DecodeBmp(bmp.File(std::string(name) + ".bmp"));
        ASSERT_TRUE(bitmap.Read);
        EXPECT_EQ(LargestVisibleDifference(bitmap, reference), 0) << "32-bit BMP target";

        TempDir jpeg;
        ASSERT_EQ(ConvertInto(jpeg, {"--to", "jpeg", "--quality", "100", "--background", "#3366cc", source}).Status, 0);
        const TDecodedJpeg flat = DecodeJpeg(jpeg.File(std::string(name) + ".jpg"));
        ASSERT_TRUE(flat.Read);
        // A blend rounded the other way moves a sample by one before the compression.
        const TDecodedJpeg expected = ThroughLibjpeg(LaidOver(reference, background), jpeg.File("expected.jpg"));
        EXPECT_LE(LargestDifference(flat, expected), 2) << "JPEG target";
    }
}

// Resized pictures keep their alpha too, and a resized picture without alpha stays 24-bit.
TEST_F(CliProgramTest, ResizedTargetsKeepTheirAlpha)
{
    const std::vector<uint8_t> bytes = WithoutGamma(PngSuite + "/basn6a08.png");
    const std::string transparent = WriteSource("basn6a08.png", std::string(bytes.begin(), bytes.end()));
    const std::string opaque = WriteQuadrantsBmp("quadrants.bmp", 32, 32);
    const TCliResult run = Convert({"--to", "bmp", "--resize", "200,200", transparent, opaque});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TDecoded reference = DecodePng(transparent);
    const TDecoded enlarged = DecodeBmp(out.File("basn6a08.bmp"));
    ASSERT_TRUE(enlarged.Read);
    EXPECT_EQ(enlarged.Width, 64);
    // The middle of each 2 x 2 block of the enlarged picture keeps the source pixel's alpha.
    EXPECT_NEAR(enlarged.Pixel(21, 21)[3], reference.Pixel(10, 10)[3], 8);
    QImage flat(QString::fromStdString(out.File("quadrants.bmp")), "BMP");
    EXPECT_FALSE(flat.hasAlphaChannel());
    EXPECT_EQ(flat.width(), 64);
}
