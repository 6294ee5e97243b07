// The conversion by rows against the conversion of the picture held whole: the same bytes for every
// source that streams, whatever the stages do, the held picture for the ones that do not, and the
// same failure, with no target left, for damaged sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Conversion.h"
#include "JPEG.h"
#include "Picture.h"
#include "Streams.h"
#include "TempDir.h"

namespace {

const std::string Data = VESK_TEST_DATA_DIR;

std::vector<uint8_t> Fixture(const std::string& path)
{
    return ReadBytes(Data + "/" + path);
}

std::vector<uint8_t> Cut(const std::string& path, size_t dropped)
{
    std::vector<uint8_t> bytes = Fixture(path);
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// The photo's pixels and metadata in a progressive file.
std::vector<uint8_t> ProgressiveJpeg()
{
    TJPEGImage source;
    source.LoadFromFile(Data + "/photo/photo.jpg");
    TBitmap bitmap;
    bitmap.Assign(&source);
    TJPEGImage progressive;
    progressive.Assign(&bitmap);
    progressive.SetProgressiveEncoding(true);
    progressive.Metadata = source.Metadata;
    TMemoryStream stream;
    progressive.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// A truecolour PNG file with every metadata block, as the window writes one from the photo.
std::vector<uint8_t> TruecolourPngWithMetadata()
{
    TempDir folder;
    TConversionRequest request;
    request.Source = Data + "/photo/photo.jpg";
    request.Target = folder.File("photo.png");
    request.Kind = tkPng;
    Convert(request);
    return ReadBytes(folder.File("photo.png"));
}

struct TSourceCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    const char* Extension;
    bool Streams;
    bool AutoOrient = true;
};

const TSourceCase Sources[] = {
    {"BaselineJpegWithMetadata", [] { return Fixture("photo/photo.jpg"); }, ".jpg", true},
    {"ProgressiveJpegWithMetadata", ProgressiveJpeg, ".jpg", true},
    {"JpegWithP3Profile", [] { return Fixture("photo/photo-p3.jpg"); }, ".jpg", true},
    {"TurnedJpeg", [] { return Fixture("photo/orient-6.jpg"); }, ".jpg", false},
    {"TurnedJpegKeptAsStored", [] { return Fixture("photo/orient-6.jpg"); }, ".jpg", true, false},
    {"PngWithMetadata", TruecolourPngWithMetadata, ".png", true},
    {"PalettePngWithMetadata", [] { return Fixture("photo/photo.png"); }, ".png", false},
    {"TruecolourPng", [] { return Fixture("pngsuite/basn2c08.png"); }, ".png", true},
    {"PalettePng", [] { return Fixture("pngsuite/basn3p08.png"); }, ".png", false},
    {"Bmp24Bit", [] { return Fixture("bmp/v3-24bit.bmp"); }, ".bmp", true},
    {"TopDownBmp", [] { return Fixture("bmp/v3-24bit-top-down.bmp"); }, ".bmp", true},
    {"Bmp8Bit", [] { return Fixture("bmp/v3-8bit.bmp"); }, ".bmp", false},
};

TResizeRule LongEdge(int edge)
{
    TResizeRule rule;
    rule.Mode = TResizeMode::LongEdge;
    rule.Edge = edge;
    return rule;
}

TResizeRule Fit(int width, int height, TResizeFilter filter)
{
    TResizeRule rule;
    rule.Mode = TResizeMode::Fit;
    rule.BoxWidth = width;
    rule.BoxHeight = height;
    rule.Filter = filter;
    return rule;
}

struct TTargetCase {
    const char* Name;
    TTargetKind Kind;
    bool Progressive;
    TMetadataChoice Metadata;
    TResizeRule Resize = {};
    TColourChoice Colour = TColourChoice::Keep;
};

const TTargetCase Targets[] = {
    {"Jpeg", tkJpeg, false, TMetadataChoice::All},
    {"ProgressiveJpeg", tkJpeg, true, TMetadataChoice::All},
    {"JpegWithoutMetadata", tkJpeg, false, TMetadataChoice::None},
    {"Png", tkPng, false, TMetadataChoice::All},
    {"PngWithoutLocation", tkPng, false, TMetadataChoice::NoLocation},
    {"Bmp", tkBitmap, false, TMetadataChoice::All},
    {"BmpWithoutMetadata", tkBitmap, false, TMetadataChoice::None},
    // JPEG sources go in as their coded bytes, their markers rewritten without location.
    {"Jxl", tkJxl, false, TMetadataChoice::All},
    {"JxlWithoutLocation", tkJxl, false, TMetadataChoice::NoLocation},
    // Shrunk to under an eighth (a JPEG decodes smaller first), enlarged, and in sRGB.
    {"JpegLongEdge7", tkJpeg, false, TMetadataChoice::All, LongEdge(7)},
    {"PngFitEnlarged", tkPng, false, TMetadataChoice::All, Fit(90, 90, TResizeFilter::Bicubic)},
    {"BmpHalvedInSrgb", tkBitmap, false, TMetadataChoice::All, PercentResize(50, 50), TColourChoice::Srgb},
};

TConversionRequest RequestFor(const TTargetCase& target, const std::string& source, const std::string& path,
                              bool autoOrient = true)
{
    TConversionRequest request;
    request.AutoOrient = autoOrient;
    request.Source = source;
    request.Target = path;
    request.Kind = target.Kind;
    request.Jpeg = {75, target.Progressive};
    request.Metadata = target.Metadata;
    request.Resize = target.Resize;
    request.Colour = target.Colour;
    return request;
}

TMetadataWarnings SaveWhole(const TConversionRequest& request)
{
    TPicture picture;
    return ConvertHeldWhole(request, picture);
}

// The picture's pixels as 24-bit rows, without the rows' padding.
std::vector<uint8_t> PixelsOf(TGraphic& graphic)
{
    TBitmap bitmap;
    bitmap.Assign(&graphic);
    bitmap.SetPixelFormat(pf24bit);
    std::vector<uint8_t> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.Image().Row(y);
        pixels.insert(pixels.end(), row, row + 3 * bitmap.Width());
    }
    return pixels;
}

std::vector<uint8_t> LoadedPixels(const std::string& path, bool autoOrient)
{
    TPicture picture;
    picture.AutoOrient = autoOrient;
    picture.LoadFromFile(path);
    return PixelsOf(*picture.Graphic());
}

// The source case's file, written in a folder of the test's own, and requests for its targets.
class StreamedConversionTest : public testing::TestWithParam<std::tuple<TSourceCase, TTargetCase>> {
protected:
    void SetUp() override
    {
        const TSourceCase& source = std::get<0>(GetParam());
        sourcePath = folder.File(std::string("source") + source.Extension);
        WriteBytes(sourcePath, source.Bytes());
    }

    TConversionRequest RequestTo(const std::string& name)
    {
        const auto& [source, target] = GetParam();
        return RequestFor(target, sourcePath, folder.File(name), source.AutoOrient);
    }

    TempDir folder;
    std::string sourcePath;
};

TEST_P(StreamedConversionTest, WritesTheWindowsBytes)
{
    const TSourceCase& source = std::get<0>(GetParam());
    const TConversionRequest whole = RequestTo("whole");
    const TConversionRequest streamed = RequestTo("streamed");

    EXPECT_EQ(ConvertsByRows(streamed), source.Streams);
    const TMetadataWarnings wholeWarnings = SaveWhole(whole);
    const TMetadataWarnings streamedWarnings = Convert(streamed);
    EXPECT_EQ(streamedWarnings, wholeWarnings);
    EXPECT_TRUE(ReadBytes(streamed.Target) == ReadBytes(whole.Target)) << "the targets' bytes differ";
}

// Keeping the rows for a preview changes nothing in the target, and the kept picture is the one
// a load gives, reported from its start to its end.
TEST_P(StreamedConversionTest, KeepsThePictureItWrites)
{
    const auto& [source, target] = GetParam();
    const TConversionRequest whole = RequestTo("whole");
    const TConversionRequest kept = RequestTo("kept");
    TPicture picture;
    std::vector<std::pair<TProgressStage, int>> reports;
    picture.OnProgress = [&reports](TObject*, TProgressStage stage, uint8_t percent, bool, const TRect&,
                                    const std::string&) { reports.emplace_back(stage, percent); };

    const TMetadataWarnings wholeWarnings = SaveWhole(whole);
    const TMetadataWarnings keptWarnings = ConvertShowing(kept, picture);
    EXPECT_EQ(keptWarnings, wholeWarnings);
    EXPECT_TRUE(ReadBytes(kept.Target) == ReadBytes(whole.Target)) << "the targets' bytes differ";
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_TRUE(PixelsOf(*picture.Graphic()) == LoadedPixels(sourcePath, source.AutoOrient))
        << "the kept picture differs from the loaded one";
    // Rows kept as they pass report their progress; a picture held whole reports as it loads.
    if (reports.empty() && !(source.Streams && target.Resize.Mode == TResizeMode::None)) return;
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front(), std::make_pair(psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(psEnding, 100));
}

INSTANTIATE_TEST_SUITE_P(SourcesAndTargets, StreamedConversionTest,
                         testing::Combine(testing::ValuesIn(Sources), testing::ValuesIn(Targets)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).Name) + "To" +
                                    std::get<1>(info.param).Name;
                         });

struct TDamagedCase {
    const char* Name;
    std::function<std::vector<uint8_t>()> Bytes;
    const char* Extension;
    // The header passes, so the failure comes while the rows stream; a BMP file too short for
    // its rows is refused from its header, and the whole-picture path then reports it.
    bool FailsWhileStreaming;
};

const TDamagedCase DamagedSources[] = {
    {"JpegCutInTheRows", [] { return Cut("photo/photo.jpg", 20); }, ".jpg", true},
    {"PngCutInTheImageData", [] { return Cut("pngsuite/basn2c08.png", 60); }, ".png", true},
    {"BmpCutInTheRows", [] { return Cut("bmp/v3-24bit.bmp", 40); }, ".bmp", false},
};

std::string FailureOf(const std::function<void()>& convert)
{
    try {
        convert();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

class StreamedConversionFailureTest : public testing::TestWithParam<TDamagedCase> {};

TEST_P(StreamedConversionFailureTest, FailsAsTheWholePathDoesAndLeavesNoTarget)
{
    TempDir folder;
    const std::string sourcePath = folder.File(std::string("source") + GetParam().Extension);
    WriteBytes(sourcePath, GetParam().Bytes());
    for (const TTargetCase& target : Targets) {
        const TConversionRequest request = RequestFor(target, sourcePath, folder.File("target"));
        const std::string whole = FailureOf([&] { SaveWhole(request); });
        EXPECT_EQ(ConvertsByRows(request), GetParam().FailsWhileStreaming) << target.Name;
        const std::string streamed = FailureOf([&] { Convert(request); });
        TPicture picture;
        const std::string kept = FailureOf([&] { ConvertShowing(request, picture); });
        EXPECT_FALSE(whole.empty()) << target.Name;
        EXPECT_EQ(streamed, whole) << target.Name;
        EXPECT_EQ(kept, whole) << target.Name;
        EXPECT_EQ(picture.Graphic(), nullptr) << target.Name;
        EXPECT_FALSE(std::filesystem::exists(request.Target)) << target.Name;
    }
    EXPECT_EQ(folder.Names().size(), 1u) << "only the source is left";
}

INSTANTIATE_TEST_SUITE_P(Sources, StreamedConversionFailureTest, testing::ValuesIn(DamagedSources),
                         [](const auto& info) { return std::string(info.param.Name); });

// A target that cannot be written fails as it does through the whole picture, which is still
// loaded whole; a source that then turns out damaged fails in its own words, with no picture.
TEST(StreamedConversionKeepingTest, AnUnwritableTargetStillLoadsThePicture)
{
    struct TCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Extension;
        int Width;
    };
    const TCase cases[] = {
        {"whole JPEG", Fixture("photo/photo.jpg"), ".jpg", 64},
        {"whole PNG", Fixture("pngsuite/basn2c08.png"), ".png", 32},
        {"JPEG cut in the rows", Cut("photo/photo.jpg", 20), ".jpg", 0},
    };
    for (const TCase& row : cases) {
        TempDir folder;
        const std::string sourcePath = folder.File(std::string("source") + row.Extension);
        WriteBytes(sourcePath, row.Bytes);
        const TConversionRequest request = RequestFor(Targets[3], sourcePath, folder.File("missing/target.png"));
        TPicture wholePicture;
        const std::string whole = FailureOf([&] { ConvertHeldWhole(request, wholePicture); });
        TPicture picture;
        const std::string kept = FailureOf([&] { ConvertShowing(request, picture); });
        EXPECT_FALSE(whole.empty()) << row.Name;
        EXPECT_EQ(kept, whole) << row.Name;
        EXPECT_EQ(picture.Width(), row.Width) << row.Name;
    }
}

}  // namespace
