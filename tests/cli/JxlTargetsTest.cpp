// JPEG XL targets read back by libjxl's own decoder: the size and orientation the upright picture
// has, lossless pixels exact and lossy ones close, alpha kept, the ICC profile and the EXIF and XMP
// boxes as chosen, and a JPEG source recompressed so that its file is rebuilt byte for byte.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include <map>

#include "CliProgramFixture.h"
#include "MetadataOracles.h"
#include "PictureOracles.h"

namespace {

struct TDecodedJxl : TDecoded {
    // As stored: the sides before the orientation turns them, and the orientation.
    JxlBasicInfo Info{};
    // The colours' profile; empty for sRGB.
    std::string Icc;
    // The "Exif" and "xml " boxes, decompressed, by type.
    std::map<std::string, std::string> Boxes;
    bool RebuildsJpeg = false;
};

constexpr size_t BoxRoom = size_t{1} << 20;

// The colour description as an ICC profile, the stored one or libjxl's making of the codestream's
// fields; empty for sRGB.
std::string ColourProfile(JxlDecoder* decoder)
{
    JxlColorEncoding encoding;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &encoding) ==
            JXL_DEC_SUCCESS &&
        encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.white_point == JXL_WHITE_POINT_D65 &&
        encoding.primaries == JXL_PRIMARIES_SRGB && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return {};
    size_t size = 0;
    JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &size);
    std::string icc(size, '\0');
    JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                   reinterpret_cast<uint8_t*>(icc.data()), icc.size());
    return icc;
}

// The basic info as the file states it (the decoder otherwise reports the upright picture's).
JxlBasicInfo StoredInfo(const std::vector<uint8_t>& bytes)
{
    JxlBasicInfo info{};
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO);
    JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE);
    JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
    JxlDecoderCloseInput(decoder.get());
    if (JxlDecoderProcessInput(decoder.get()) == JXL_DEC_BASIC_INFO) JxlDecoderGetBasicInfo(decoder.get(), &info);
    return info;
}

// The picture turned upright (libjxl's default), as 8-bit RGBA.
TDecodedJxl DecodeJxl(const std::string& path)
{
    TDecodedJxl picture;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    picture.Info = StoredInfo(bytes);
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE |
                                                 JXL_DEC_BOX | JXL_DEC_JPEG_RECONSTRUCTION);
    JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE);
    JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
    JxlDecoderCloseInput(decoder.get());
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::string box;
    std::vector<uint8_t> contents(BoxRoom);
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (!box.empty() && (status == JXL_DEC_BOX || status == JXL_DEC_SUCCESS)) {
            const size_t size = contents.size() - JxlDecoderReleaseBoxBuffer(decoder.get());
            picture.Boxes[box].assign(contents.begin(), contents.begin() + static_cast<ptrdiff_t>(size));
            box.clear();
        }
        switch (status) {
        case JXL_DEC_BASIC_INFO: {
            JxlBasicInfo upright;
            JxlDecoderGetBasicInfo(decoder.get(), &upright);
            picture.Width = static_cast<int>(upright.xsize);
            picture.Height = static_cast<int>(upright.ysize);
            break;
        }
        case JXL_DEC_COLOR_ENCODING: picture.Icc = ColourProfile(decoder.get()); break;
        case JXL_DEC_JPEG_RECONSTRUCTION: picture.RebuildsJpeg = true; break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
            picture.Rgba.resize(static_cast<size_t>(picture.Width) * picture.Height * 4);
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, picture.Rgba.data(), picture.Rgba.size());
            break;
        case JXL_DEC_FULL_IMAGE: break;
        case JXL_DEC_BOX: {
            JxlBoxType type;
            JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE);
            const std::string name(type, sizeof type);
            if (name == "Exif" || name == "xml ") {
                box = name;
                JxlDecoderSetBoxBuffer(decoder.get(), contents.data(), contents.size());
            }
            break;
        }
        case JXL_DEC_SUCCESS: picture.Read = !picture.Rgba.empty(); return picture;
        default: return picture;
        }
    }
}

// The JPEG file libjxl rebuilds from the target's reconstruction data; empty when it cannot.
std::vector<uint8_t> RebuiltJpeg(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_JPEG_RECONSTRUCTION | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder.get(), bytes.data(), bytes.size());
    JxlDecoderCloseInput(decoder.get());
    std::vector<uint8_t> jpeg(64 << 10);
    size_t used = 0;
    for (;;) {
        switch (JxlDecoderProcessInput(decoder.get())) {
        case JXL_DEC_JPEG_RECONSTRUCTION: JxlDecoderSetJPEGBuffer(decoder.get(), jpeg.data(), jpeg.size()); break;
        case JXL_DEC_JPEG_NEED_MORE_OUTPUT:
            used = jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder.get());
            jpeg.resize(jpeg.size() * 2);
            JxlDecoderSetJPEGBuffer(decoder.get(), jpeg.data() + used, jpeg.size() - used);
            break;
        case JXL_DEC_FULL_IMAGE:
            jpeg.resize(jpeg.size() - JxlDecoderReleaseJPEGBuffer(decoder.get()));
            return jpeg;
        default: return {};
        }
    }
}


std::vector<std::string> BoxNames(const TDecodedJxl& picture)
{
    std::vector<std::string> names;
    for (const auto& [name, contents] : picture.Boxes) names.push_back(name);
    return names;
}

// The contents of a box of the type; empty without one.
std::string BoxOf(const TDecodedJxl& picture, const std::string& type)
{
    const auto found = picture.Boxes.find(type);
    return found == picture.Boxes.end() ? std::string() : found->second;
}

// The EXIF block of an "Exif" box: after the offset of its TIFF header.
Exiv2::ExifData ExifOfBox(const std::string& box)
{
    if (box.size() < 4) return {};
    const size_t offset = (size_t{static_cast<uint8_t>(box[0])} << 24) | (size_t{static_cast<uint8_t>(box[1])} << 16) |
                          (size_t{static_cast<uint8_t>(box[2])} << 8) | static_cast<uint8_t>(box[3]);
    return DecodeExifBlock(box.substr(std::min(box.size(), 4 + offset)));
}

}  // namespace

TEST_F(CliProgramTest, JxlTargetsKeepSizeOrientationAlphaPixelsAndMetadata)
{
    struct Row {
        std::string source;
        TDecoded reference;  // the source decoded by libpng or libjpeg, upright
        bool alpha;
        bool jpeg;
        // Stored on its side: the recompressed file keeps it so and says orientation 6.
        bool turned;
        bool icc;
        std::vector<std::string> boxes;
    };
    const std::string opaque = PngSuiteSourceWithoutGamma("basn2c08");
    const std::string transparent = PngSuiteSourceWithoutGamma("basn6a08");
    const std::string grey = PngSuiteSourceWithoutGamma("basn0g08");
    const std::string deep = PngSuiteSourceWithoutGamma("basn2c16");
    const std::string turned = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    const std::string p3 = CopySource(TestData + "/newformats/p3-icc.jpg", "p3-icc.jpg");
    const std::string photo = CopySource(TestData + "/photo/photo-p3.jpg", "photo-p3.jpg");
    const Row rows[] = {
        {opaque, DecodePng(opaque), false, false, false, false, {}},
        {transparent, DecodePng(transparent), true, false, false, false, {}},
        {grey, DecodePng(grey), false, false, false, false, {}},
        {deep, DecodePng(deep), false, false, false, false, {}},
        {turned, TurnedClockwise(DecodeJpeg(turned)), false, true, true, false, {"Exif"}},
        {p3, DecodeJpeg(p3), false, true, false, true, {}},
        {photo, DecodeJpeg(photo), false, true, false, true, {"Exif", "xml "}},
    };
    struct Mode {
        std::vector<std::string> options;
        bool recompresses;  // JPEG sources go in as their coded bytes
        double psnr;        // 99: exact
    };
    // Measured: distance 1 at effort 3 gives 28.4 dB on the alpha gradient (whose hidden colours are
    // not kept), 29.2 dB on the JPEG quadrants' sharp colour edges and 33 to 51 dB on the rest;
    // the default quality 80 (distance 1.9) at effort 7 31.5 dB and more. Recompressed JPEG files
    // decode within 60 dB of libjpeg's decoding (libjxl's own inverse transform and upsampling).
    const Mode modes[] = {
        {{"--jxl-reencode", "--lossless"}, false, 99},
        {{"--jxl-reencode", "--distance", "1.0", "--effort", "3"}, false, 27},
        {{}, true, 30},
    };
    constexpr double RecompressedPsnr = 55;
    for (const Mode& mode : modes) {
        TempDir folder;
        std::vector<std::string> arguments = {"--to", "jxl"};
        arguments.insert(arguments.end(), mode.options.begin(), mode.options.end());
        for (const Row& row : rows) arguments.push_back(row.source);
        const TCliResult run = ConvertInto(folder, arguments);
        ASSERT_EQ(run.Status, 0) << run.Err;
        for (const Row& row : rows) {
            const std::string name = std::filesystem::path(row.source).stem().string();
            SCOPED_TRACE(name + (mode.options.empty() ? " default" : " " + mode.options.back()));
            const TDecodedJxl jxl = DecodeJxl(folder.File(name + ".jxl"));
            ASSERT_TRUE(jxl.Read && row.reference.Read);
            const bool recompressed = mode.recompresses && row.jpeg;
            EXPECT_EQ(jxl.Width, row.reference.Width);
            EXPECT_EQ(jxl.Height, row.reference.Height);
            EXPECT_EQ(jxl.Info.orientation, recompressed && row.turned ? JXL_ORIENT_ROTATE_90_CW : JXL_ORIENT_IDENTITY);
            EXPECT_EQ(jxl.Info.bits_per_sample, 8u);
            EXPECT_EQ(jxl.Info.alpha_bits, row.alpha ? 8u : 0u);
            EXPECT_EQ(jxl.RebuildsJpeg, recompressed);
            EXPECT_GE(Psnr(jxl, row.reference), recompressed ? RecompressedPsnr : mode.psnr);
            EXPECT_EQ(!jxl.Icc.empty(), row.icc);
            EXPECT_EQ(BoxNames(jxl), row.boxes);
        }
    }
}

// The EXIF box and the file's orientation say what the pixels need: upright ones orientation 1,
// stored ones (recompressed, or kept as stored) the source's; --metadata none leaves every box and
// the profile out.
TEST_F(CliProgramTest, JxlTargetsCarryMetadataAsChosen)
{
    const std::string turned = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    TempDir pixels;
    ASSERT_EQ(ConvertInto(pixels, {"--to", "jxl", "--jxl-reencode", turned}).Status, 0);
    EXPECT_EQ(ExifNumber(ExifOfBox(BoxOf(DecodeJxl(pixels.File("orient-6.jxl")), "Exif")), "Exif.Image.Orientation"), 1);
    TempDir coded;
    ASSERT_EQ(ConvertInto(coded, {"--to", "jxl", turned}).Status, 0);
    EXPECT_EQ(ExifNumber(ExifOfBox(BoxOf(DecodeJxl(coded.File("orient-6.jxl")), "Exif")), "Exif.Image.Orientation"), 6);
    // Pixels encoded as stored show upright too: the file states the orientation.
    TempDir stored;
    ASSERT_EQ(ConvertInto(stored, {"--to", "jxl", "--jxl-reencode", "--no-auto-orient", turned}).Status, 0);
    const TDecodedJxl kept = DecodeJxl(stored.File("orient-6.jxl"));
    EXPECT_EQ(kept.Info.orientation, JXL_ORIENT_ROTATE_90_CW);
    EXPECT_FALSE(kept.RebuildsJpeg);
    EXPECT_EQ(std::make_pair(kept.Width, kept.Height), std::make_pair(64, 48));

    const std::string photo = CopySource(TestData + "/photo/photo-p3.jpg", "photo-p3.jpg");
    for (const char* mode : {"--jxl-reencode", "--effort"}) {
        SCOPED_TRACE(mode);
        TempDir folder;
        std::vector<std::string> arguments = {"--to", "jxl", "--metadata", "none", photo, turned};
        if (std::string(mode) == "--effort") arguments.insert(arguments.end(), {"--effort", "1"});
        else arguments.push_back(mode);
        ASSERT_EQ(ConvertInto(folder, arguments).Status, 0);
        const TDecodedJxl bare = DecodeJxl(folder.File("photo-p3.jxl"));
        EXPECT_TRUE(bare.Boxes.empty());
        EXPECT_TRUE(bare.Icc.empty());
        EXPECT_TRUE(DecodeJxl(folder.File("orient-6.jxl")).Boxes.empty());
    }

    // Without location, the EXIF and XMP boxes keep the rest.
    ASSERT_EQ(Convert({"--to", "jxl", "--metadata", "no-location", photo}).Status, 0);
    const TDecodedJxl placeless = DecodeJxl(out.File("photo-p3.jxl"));
    const Exiv2::ExifData exif = ExifOfBox(BoxOf(placeless, "Exif"));
    EXPECT_FALSE(HasExifGroup(exif, "GPSInfo"));
    EXPECT_TRUE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")) != exif.end());
    const Exiv2::XmpData xmp = DecodeXmpPacket(BoxOf(placeless, "xml "));
    EXPECT_FALSE(HasXmp(xmp, "Xmp.photoshop.City"));
    EXPECT_TRUE(HasXmp(xmp, "Xmp.dc.title"));
    EXPECT_FALSE(placeless.Icc.empty());
}

// A profile libjxl cannot read (the test profile's table of zeros has no white point) is left out
// with a warning, and the colours are made sRGB; the EXIF and XMP boxes stay.
TEST_F(CliProgramTest, JxlTargetsConvertColoursOfProfilesLibjxlCannotRead)
{
    const std::string photo = CopySource(TestData + "/photo/photo.jpg", "photo.jpg");
    const TCliResult run = Convert({"--to", "jxl", photo});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Contains(run.Out + run.Err, "the jxl encoder cannot read it")) << run.Out << run.Err;
    const TDecodedJxl jxl = DecodeJxl(out.File("photo.jxl"));
    ASSERT_TRUE(jxl.Read);
    EXPECT_TRUE(jxl.Icc.empty());
    EXPECT_FALSE(jxl.RebuildsJpeg);
    EXPECT_EQ(BoxNames(jxl), (std::vector<std::string>{"Exif", "xml "}));
}

// A JPEG source recompressed by default is rebuilt byte for byte; under a metadata choice the
// rebuilt file is the source with that metadata and the same coefficients. A resize encodes the
// pixels.
TEST_F(CliProgramTest, JxlTargetsRebuildTheirJpegSources)
{
    for (const char* fixture : {"photo/orient-6.jpg", "newformats/p3-icc.jpg", "photo/photo-p3.jpg"}) {
        SCOPED_TRACE(fixture);
        const std::string name = std::filesystem::path(fixture).stem().string();
        const std::string source = CopySource(TestData + "/" + fixture, name + ".jpg");
        ASSERT_EQ(Convert({"--to", "jxl", source}).Status, 0);
        EXPECT_TRUE(RebuiltJpeg(out.File(name + ".jxl")) == ReadBytes(source));
    }

    const std::string photo = in.File("photo-p3.jpg");
    TempDir placeless;
    ASSERT_EQ(ConvertInto(placeless, {"--to", "jxl", "--metadata", "no-location", photo}).Status, 0);
    const std::vector<uint8_t> rebuilt = RebuiltJpeg(placeless.File("photo-p3.jxl"));
    ASSERT_FALSE(rebuilt.empty());
    WriteBytes(placeless.File("rebuilt.jpg"), rebuilt);
    EXPECT_EQ(LargestDifference(DecodeJpeg(placeless.File("rebuilt.jpg")), DecodeJpeg(photo)), 0);
    const TJpegMetadataReading markers = ReadJpegMetadataMarkers(placeless.File("rebuilt.jpg"));
    EXPECT_FALSE(HasExifGroup(DecodeExifBlock(MarkerPayload(markers, JPEG_APP0 + 1, ExifSignature).value_or("")),
                              "GPSInfo"));
    EXPECT_EQ(IccOfJpeg(markers), IccOfJpeg(ReadJpegMetadataMarkers(photo)));

    // Without its EXIF block the stored pixels still show upright: the file says orientation 6.
    const std::string turned = in.File("orient-6.jpg");
    TempDir bare;
    ASSERT_EQ(ConvertInto(bare, {"--to", "jxl", "--metadata", "none", turned}).Status, 0);
    const TDecodedJxl upright = DecodeJxl(bare.File("orient-6.jxl"));
    EXPECT_TRUE(upright.RebuildsJpeg);
    EXPECT_EQ(upright.Info.orientation, JXL_ORIENT_ROTATE_90_CW);
    EXPECT_EQ(upright.Width, 64);

    TempDir small;
    ASSERT_EQ(ConvertInto(small, {"--to", "jxl", "--long-edge", "32", turned}).Status, 0);
    const TDecodedJxl resized = DecodeJxl(small.File("orient-6.jxl"));
    EXPECT_FALSE(resized.RebuildsJpeg);
    EXPECT_EQ(resized.Info.orientation, JXL_ORIENT_IDENTITY);
    EXPECT_EQ(std::make_pair(resized.Width, resized.Height), std::make_pair(32, 24));
}

// What the program writes as JPEG XL it reads back: the pixels with their alpha, a recompressed
// JPEG upright, and the metadata.
TEST_F(CliProgramTest, JxlTargetsReadBackThroughTheirPlugin)
{
    const std::string alpha = PngSuiteSourceWithoutGamma("basn6a08");
    const std::string turned = CopySource(TestData + "/photo/orient-6.jpg", "orient-6.jpg");
    const std::string photo = CopySource(TestData + "/photo/photo-p3.jpg", "photo-p3.jpg");
    TempDir jxl;
    ASSERT_EQ(ConvertInto(jxl, {"--to", "jxl", "--lossless", alpha, turned, photo}).Status, 0);
    TempDir png;
    const TCliResult back =
        ConvertInto(png, {"--to", "png", jxl.File("basn6a08.jxl"), jxl.File("orient-6.jxl"), jxl.File("photo-p3.jxl")});
    ASSERT_EQ(back.Status, 0) << back.Err;
    EXPECT_EQ(LargestDifference(DecodePng(png.File("basn6a08.png")), DecodePng(alpha)), 0);
    const TDecoded upright = DecodePng(png.File("orient-6.png"));
    EXPECT_EQ(std::make_pair(upright.Width, upright.Height), std::make_pair(64, 48));
    EXPECT_GE(Psnr(upright, TurnedClockwise(DecodeJpeg(turned))), 30);

    const TCliResult info = RunCli({"info", photo, jxl.File("photo-p3.jxl"), jxl.File("orient-6.jxl")});
    ASSERT_EQ(info.Status, 0) << info.Err;
    const std::string carried = "EXIF yes, XMP yes, location yes";
    EXPECT_TRUE(Contains(info.Out, jxl.File("photo-p3.jxl") + ": orientation none, ICC profile")) << info.Out;
    EXPECT_TRUE(Contains(info.Out, carried)) << info.Out;
    EXPECT_TRUE(Contains(info.Out, jxl.File("orient-6.jxl") + ": JPEG XL picture (plug-in jxl.spi), TSPIBitmap, 64 x 48"))
        << info.Out;
}

// A JPEG source cut short fails as it does for any target, and leaves no target.
TEST_F(CliProgramTest, JxlTargetsFailJpegSourcesCutShort)
{
    const std::vector<uint8_t> whole = ReadBytes(TestData + "/photo/photo-p3.jpg");
    const std::string cut = WriteSource("cut.jpg", std::string(whole.begin(), whole.begin() + whole.size() / 2));
    const TCliResult run = Convert({"--to", "jxl", cut});
    EXPECT_EQ(run.Status, 1);
    EXPECT_FALSE(std::filesystem::exists(out.File("cut.jxl")));
}
