// WebP targets read back by libwebp: the size the upright picture has, lossless pixels exact and
// lossy ones close, alpha kept, and the metadata chunks as chosen.
#include <webp/decode.h>
#include <webp/demux.h>

#include "CliProgramFixture.h"
#include "PictureOracles.h"

namespace {

struct TDecodedWebp : TDecoded {
    bool HasAlpha = false;
    std::vector<std::string> Chunks;  // the metadata chunks the container holds
};

TDecodedWebp DecodeWebp(const std::string& path)
{
    TDecodedWebp picture;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return picture;
    picture.HasAlpha = features.has_alpha != 0;
    uint8_t* rgba = WebPDecodeRGBA(bytes.data(), bytes.size(), &picture.Width, &picture.Height);
    if (rgba == nullptr) return picture;
    picture.Rgba.assign(rgba, rgba + static_cast<size_t>(picture.Width) * picture.Height * 4);
    WebPFree(rgba);
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    for (const char* fourcc : {"ICCP", "EXIF", "XMP "}) {
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk)) picture.Chunks.push_back(fourcc);
        WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demuxer);
    picture.Read = true;
    return picture;
}

}  // namespace

TEST_F(CliProgramTest, WebpTargetsKeepSizeAlphaPixelsAndMetadata)
{
    struct Row {
        std::string source;
        TDecoded reference;  // the source decoded by libpng or libjpeg, upright
        bool alpha;
        std::vector<std::string> chunks;
    };
    const std::string opaque = PngSuiteSourceWithoutGamma("basn2c08");
    const std::string transparent = PngSuiteSourceWithoutGamma("basn6a08");
    const std::string grey = PngSuiteSourceWithoutGamma("basn0g16");
    const std::string deep = PngSuiteSourceWithoutGamma("basn2c16");
    const std::string photo = CopySource(TestData + "/photo/photo.jpg", "photo.jpg");
    const std::string wideGamut = CopySource(TestData + "/newformats/p3-icc.jpg", "p3-icc.jpg");
    // 16-bit samples arrive as their high bytes, as libpng's oracle strips them.
    const Row rows[] = {
        {opaque, DecodePng(opaque), false, {}},
        {transparent, DecodePng(transparent), true, {}},
        {grey, DecodePng(grey), false, {}},
        {deep, DecodePng(deep), false, {}},
        {photo, DecodeJpeg(photo), false, {"ICCP", "EXIF", "XMP "}},
        {wideGamut, DecodeJpeg(wideGamut), false, {"ICCP"}},
    };
    struct Mode {
        std::vector<std::string> options;
        double psnr;  // 99: exact
    };
    // Lossy files of the saturated PngSuite gradient reach 26.6 dB (chroma at half resolution),
    // the photograph 34.7 dB, grey 43 dB and more.
    const Mode modes[] = {{{"--lossless", "--effort", "6"}, 99}, {{"--quality", "90"}, 25}, {{"--effort", "0"}, 25}};
    for (const Mode& mode : modes) {
        TempDir folder;
        std::vector<std::string> arguments = {"--to", "webp"};
        arguments.insert(arguments.end(), mode.options.begin(), mode.options.end());
        for (const Row& row : rows) arguments.push_back(row.source);
        const TCliResult run = ConvertInto(folder, arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        for (const Row& row : rows) {
            const std::string name = std::filesystem::path(row.source).stem().string();
            SCOPED_TRACE(name + " " + mode.options.front());
            const TDecodedWebp webp = DecodeWebp(folder.File(name + ".webp"));
            ASSERT_TRUE(webp.Read && row.reference.Read);
            EXPECT_EQ(webp.Width, row.reference.Width);
            EXPECT_EQ(webp.Height, row.reference.Height);
            EXPECT_EQ(webp.HasAlpha, row.alpha);
            EXPECT_GE(Psnr(webp, row.reference), mode.psnr);
            EXPECT_EQ(webp.Chunks, row.chunks);
        }
    }

    // A photograph stored on its side comes out upright; --metadata none leaves every chunk out.
    const std::string turned = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    const TCliResult run = Convert({"--to", "webp", "--metadata", "none", turned, photo});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TDecodedWebp upright = DecodeWebp(out.File("orient-6.webp"));
    EXPECT_EQ(upright.Width, 64);
    EXPECT_EQ(upright.Height, 48);
    EXPECT_TRUE(DecodeWebp(out.File("photo.webp")).Chunks.empty());
}

// WebP has no room for a side over 16383 pixels: such a picture fails with the reason, and no
// target is left.
TEST_F(CliProgramTest, WebpTargetsRefuseSidesTheFormatCannotHold)
{
    QImage wide(16384, 1, QImage::Format_RGB32);
    wide.fill(Qt::red);
    TempDir made;
    ASSERT_TRUE(wide.save(QString::fromStdString(made.File("wide.bmp")), "BMP"));
    const std::string source = CopySource(made.File("wide.bmp"), "wide.bmp");
    const TCliResult run = Convert({"--to", "webp", source});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Out + run.Err, "a WebP picture is at most 16383 pixels across, not 16384 x 1"))
        << run.Out << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out.File("wide.webp")));
}
