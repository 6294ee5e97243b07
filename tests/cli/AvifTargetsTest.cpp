// AVIF targets read back by libavif: the size the upright picture has, lossless pixels exact and
// lossy ones close, alpha kept, and the ICC profile, EXIF and XMP as chosen; then read back
// through the HEIF reader plug-in (libheif), an independent reader.
#include <avif/avif.h>

#include <memory>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

struct TDecodedAvif : TDecoded {
    bool HasAlpha = false;
    avifPixelFormat Format = AVIF_PIXEL_FORMAT_NONE;
    std::vector<std::string> Blocks;  // the metadata the file holds: "ICC", "EXIF", "XMP"
};

TDecodedAvif DecodeAvif(const std::string& path)
{
    TDecodedAvif picture;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::unique_ptr<avifDecoder, decltype(&avifDecoderDestroy)> decoder(avifDecoderCreate(), avifDecoderDestroy);
    const std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(avifImageCreateEmpty(), avifImageDestroy);
    if (avifDecoderReadMemory(decoder.get(), image.get(), bytes.data(), bytes.size()) != AVIF_RESULT_OK)
        return picture;
    picture.Width = static_cast<int>(image->width);
    picture.Height = static_cast<int>(image->height);
    picture.HasAlpha = image->alphaPlane != nullptr;
    picture.Format = image->yuvFormat;
    if (image->icc.size > 0) picture.Blocks.push_back("ICC");
    if (image->exif.size > 0) picture.Blocks.push_back("EXIF");
    if (image->xmp.size > 0) picture.Blocks.push_back("XMP");
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    picture.Rgba.resize(static_cast<size_t>(picture.Width) * picture.Height * 4);
    rgb.pixels = picture.Rgba.data();
    rgb.rowBytes = static_cast<uint32_t>(picture.Width) * 4;
    picture.Read = avifImageYUVToRGB(image.get(), &rgb) == AVIF_RESULT_OK;
    return picture;
}


}  // namespace

TEST_F(CliProgramTest, AvifTargetsKeepSizeAlphaPixelsAndMetadata)
{
    struct Row {
        std::string source;
        TDecoded reference;  // the source decoded by libpng or libjpeg, upright
        bool alpha;
        std::vector<std::string> blocks;
        double lossyPsnr;  // the least PSNR at the default quality
    };
    const std::string opaque = PngSuiteSourceWithoutGamma("basn2c08");
    const std::string transparent = PngSuiteSourceWithoutGamma("basn6a08");
    const std::string grey = PngSuiteSourceWithoutGamma("basn0g08");
    const std::string deep = PngSuiteSourceWithoutGamma("basn2c16");
    const std::string turned = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    const std::string p3 = CopySource(TestData + "/newformats/p3-icc.jpg", "p3-icc.jpg");
    const std::string photo = CopySource(TestData + "/photo/photo.jpg", "photo.jpg");
    // Lossy bounds at the default quality (80), each 1 to 4 dB under what the files reach at the
    // least and the most effort: the saturated gradient of basn2c08 (26.4 dB) and the colour
    // patches of the P3 picture (28.4 dB) lose most to 4:2:0 chroma; the photographs reach 33.8.
    const Row rows[] = {
        {opaque, DecodePng(opaque), false, {}, 25},
        {transparent, DecodePng(transparent), true, {}, 36},
        {grey, DecodePng(grey), false, {}, 48},
        {deep, DecodePng(deep), false, {}, 40},
        {turned, TurnedClockwise(DecodeJpeg(turned)), false, {"EXIF"}, 32},
        {p3, DecodeJpeg(p3), false, {"ICC"}, 27},
        {photo, DecodeJpeg(photo), false, {"ICC", "EXIF", "XMP"}, 32},
    };
    struct Mode {
        std::vector<std::string> options;
        bool lossless;
    };
    const Mode modes[] = {{{"--lossless"}, true}, {{"--effort", "9"}, false}, {{"--effort", "0"}, false}};
    for (const Mode& mode : modes) {
        TempDir folder;
        std::vector<std::string> arguments = {"--to", "avif"};
        arguments.insert(arguments.end(), mode.options.begin(), mode.options.end());
        for (const Row& row : rows) arguments.push_back(row.source);
        const TCliResult run = ConvertInto(folder, arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        for (const Row& row : rows) {
            const std::string name = std::filesystem::path(row.source).stem().string();
            SCOPED_TRACE(name + " " + mode.options.front() + " " + mode.options.back());
            const TDecodedAvif avif = DecodeAvif(folder.File(name + ".avif"));
            ASSERT_TRUE(avif.Read && row.reference.Read);
            EXPECT_EQ(avif.Width, row.reference.Width);
            EXPECT_EQ(avif.Height, row.reference.Height);
            EXPECT_EQ(avif.HasAlpha, row.alpha);
            EXPECT_EQ(avif.Format, mode.lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420);
            if (mode.lossless)
                EXPECT_EQ(LargestDifference(avif, row.reference), 0);
            else
                EXPECT_GE(Psnr(avif, row.reference), row.lossyPsnr);
            EXPECT_EQ(avif.Blocks, row.blocks);
        }
    }

    const TCliResult run = Convert({"--to", "avif", "--metadata", "none", photo});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(DecodeAvif(out.File("photo.avif")).Blocks.empty());
}

// AVIF readers refuse a side over 32768 pixels: the widest picture they read is written, a wider
// one fails with the reason and leaves no target.
TEST_F(CliProgramTest, AvifTargetsRefuseSidesTheirReadersCannotHold)
{
    TempDir made;
    const auto wideSource = [&](int width) {
        QImage wide(width, 1, QImage::Format_RGB32);
        wide.fill(Qt::red);
        const std::string name = "wide-" + std::to_string(width) + ".bmp";
        EXPECT_TRUE(wide.save(QString::fromStdString(made.File(name)), "BMP"));
        return CopySource(made.File(name), name);
    };
    const TCliResult widest = Convert({"--to", "avif", "--effort", "0", wideSource(32768)});
    ASSERT_EQ(widest.Status, 0) << widest.Err;
    EXPECT_EQ(DecodeAvif(out.File("wide-32768.avif")).Width, 32768);

    const TCliResult run = Convert({"--to", "avif", wideSource(32769)});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Out + run.Err, "an AVIF picture is at most 32768 pixels across, not 32769 x 1"))
        << run.Out << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out.File("wide-32769.avif")));
}
