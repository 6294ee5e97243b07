// JPEG targets written with --lossless-transform: the coded picture (tables, frame, scans) is
// byte for byte what jpegtran, libjpeg-turbo's own transformer, makes of the source with the same
// turn, so no DCT coefficient changed; the markers before it are the ones the JPEG target writes
// for the same request, read back by libjpeg and exiv2. Refusals: at the command line for options
// that need re-encoding, per file for turns that would move partial blocks, sources that are not
// JPEG and damaged data, none leaving a target.
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

#include "CliProgramFixture.h"
#include "MetadataOracles.h"

namespace {

const std::string Photos = TestData + "/photo";

struct TSegment {
    int Code;
    std::string Payload;
    bool operator==(const TSegment&) const = default;
};

// A JPEG file split where the application segments before its tables end.
struct TJpegParts {
    std::vector<TSegment> Applications;
    std::string CodedPicture;  // every byte from the first segment that is not APPn on
};

TJpegParts SplitJpeg(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TJpegParts parts;
    size_t at = 2;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF && bytes[at + 1] >= 0xE0 && bytes[at + 1] <= 0xEF) {
        const size_t length = size_t{bytes[at + 2]} << 8 | bytes[at + 3];
        const auto payload = bytes.begin() + static_cast<ptrdiff_t>(at);
        parts.Applications.push_back({bytes[at + 1], std::string(payload + 4, payload + 2 + length)});
        at += 2 + length;
    }
    if (at <= bytes.size()) parts.CodedPicture.assign(bytes.begin() + at, bytes.end());
    return parts;
}

// jpegtran's output for the source and options, or empty when it refuses.
std::string Jpegtran(const std::string& options, const std::string& source, const TempDir& folder)
{
    const std::string output = folder.File("jpegtran.jpg");
    const std::string command =
        std::string(JPEGTRAN_PROGRAM) + " -copy none " + options + " -outfile '" + output + "' '" + source + "'";
    if (std::system(command.c_str()) != 0) return {};
    return SplitJpeg(output).CodedPicture;
}

std::optional<long> OrientationOf(const TJpegParts& parts)
{
    for (const TSegment& segment : parts.Applications)
        if (segment.Code == 0xE1 && segment.Payload.starts_with(ExifSignature))
            return ExifNumber(DecodeExifBlock(segment.Payload.substr(ExifSignature.size())), "Exif.Image.Orientation");
    return std::nullopt;
}

// jpegtran's option for the turn that makes each EXIF orientation upright.
const char* const JpegtranTurn[] = {"",           "",           "-flip horizontal", "-rotate 180", "-flip vertical",
                                    "-transpose", "-rotate 90", "-transverse",      "-rotate 270"};

struct TTurnRow {
    int Orientation;
    bool Progressive;
};

std::string TurnRowName(const ::testing::TestParamInfo<TTurnRow>& info)
{
    return "orientation_" + std::to_string(info.param.Orientation) + (info.param.Progressive ? "_progressive" : "");
}

std::vector<TTurnRow> TurnRows()
{
    std::vector<TTurnRow> rows;
    for (int orientation = 1; orientation <= 8; ++orientation) rows.push_back({orientation, false});
    rows.push_back({6, true});
    rows.push_back({1, true});
    return rows;
}

class LosslessTurn : public CliProgramTest, public ::testing::WithParamInterface<TTurnRow> {};

// orient-N.jpg are 16 x 16 blocks through, so every turn is perfect.
TEST_P(LosslessTurn, CarriesTheCoefficientsAndWritesTheJpegTargetsMarkers)
{
    const TTurnRow& row = GetParam();
    const std::string name = "orient-" + std::to_string(row.Orientation);
    const std::string source = Photos + "/" + name + ".jpg";
    std::vector<std::string> arguments = {"--lossless-transform", source};
    if (row.Progressive) arguments.push_back("--progressive");
    const TCliResult run = Convert(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TJpegParts target = SplitJpeg(out.File(name + ".jpg"));

    TempDir work;
    const std::string options =
        std::string("-perfect ") + JpegtranTurn[row.Orientation] + (row.Progressive ? " -progressive" : "");
    const std::string reference = Jpegtran(options, source, work);
    ASSERT_FALSE(reference.empty()) << "jpegtran refused " << options;
    EXPECT_TRUE(target.CodedPicture == reference) << "the coded picture differs from jpegtran " << options;

    // The JPEG target re-encodes the pixels, but edits the metadata the same way.
    arguments.insert(arguments.end(), {"-o", work.File("")});
    arguments.erase(arguments.begin());
    const TCliResult encoded = RunCli(arguments);
    ASSERT_EQ(encoded.Status, 0) << encoded.Err;
    const TJpegParts designed = SplitJpeg(work.File(name + ".jpg"));
    EXPECT_TRUE(target.Applications == designed.Applications) << "the markers differ from the JPEG target's";
    EXPECT_EQ(OrientationOf(target), std::optional<long>(1)) << "the EXIF must say upright";
}

INSTANTIATE_TEST_SUITE_P(EightOrientations, LosslessTurn, ::testing::ValuesIn(TurnRows()), TurnRowName);

TEST_F(CliProgramTest, LosslessTurnOfPartialBlocksIsRefusedButKeepingTheOrientationIsNot)
{
    const std::string source = Photos + "/orient-6-ragged.jpg";
    TempDir work;
    ASSERT_TRUE(Jpegtran("-perfect -rotate 90", source, work).empty()) << "the fixture must not turn perfectly";

    const TCliResult turned = Convert({"--lossless-transform", source});
    EXPECT_EQ(turned.Status, 1);
    EXPECT_TRUE(Contains(turned.Err, "40 x 60")) << turned.Err;
    EXPECT_TRUE(Contains(turned.Err, "without the lossless transform")) << turned.Err;
    EXPECT_TRUE(out.Names().empty()) << "a refused file leaves no target";

    const TCliResult kept = Convert({"--lossless-transform", "--no-auto-orient", source});
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    const TJpegParts target = SplitJpeg(out.File("orient-6-ragged.jpg"));
    EXPECT_TRUE(target.CodedPicture == Jpegtran("", source, work));
    EXPECT_EQ(OrientationOf(target), std::optional<long>(6)) << "the stored orientation is kept with the pixels";
}

// photo.jpg: EXIF with GPS, XMP with a city and GPS, the test profile over two APP2 markers, 300 dpi.
class LosslessMetadata : public CliProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(LosslessMetadata, KeepsWhatTheChoiceLeavesAsTheJpegTargetWritesIt)
{
    const std::string choice = GetParam();
    const std::string source = Photos + "/photo.jpg";
    const TCliResult run = Convert({"--lossless-transform", "--metadata", choice, source});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string target = out.File("photo.jpg");

    TempDir work;
    EXPECT_TRUE(SplitJpeg(target).CodedPicture == Jpegtran("", source, work));
    ASSERT_EQ(RunCli({"--metadata", choice, source, "-o", work.File("")}).Status, 0);
    EXPECT_TRUE(SplitJpeg(target).Applications == SplitJpeg(work.File("photo.jpg")).Applications)
        << "the markers differ from the JPEG target's";

    const TJpegMetadataReading reading = ReadJpegMetadataMarkers(target);
    ASSERT_TRUE(reading.Read);
    const std::optional<std::string> icc = IccOfJpeg(reading);
    ASSERT_TRUE(icc) << "the profile is missing or split against the ICC layout";
    EXPECT_EQ(LcmsDescription(*icc), "VeskConv test RGB");
    EXPECT_EQ(reading.DensityUnit, 1);
    EXPECT_EQ(reading.XDensity, 300);
    const Exiv2::ExifData exif = DecodeExifBlock(MarkerPayload(reading, JPEG_APP0 + 1, ExifSignature).value_or(""));
    const Exiv2::XmpData xmp = DecodeXmpPacket(MarkerPayload(reading, JPEG_APP0 + 1, XmpSignature).value_or(""));
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end()) << "EXIF missing or unreadable";
    EXPECT_TRUE(HasXmp(xmp, "Xmp.dc.title")) << "XMP missing or unreadable";
    const bool location = choice == "all";
    EXPECT_EQ(HasExifGroup(exif, "GPSInfo"), location);
    EXPECT_EQ(HasXmp(xmp, "Xmp.photoshop.City"), location);
    EXPECT_EQ(HasXmp(xmp, "Xmp.exif.GPSLatitude"), location);
}

INSTANTIATE_TEST_SUITE_P(Choices, LosslessMetadata, ::testing::Values("all", "no-location"),
                         [](const auto& info) { return std::string(info.param) == "all" ? "all" : "no_location"; });

TEST_F(CliProgramTest, LosslessWithoutMetadataStripsAllButFailsWhereColoursWouldNeedConverting)
{
    // orient-1.jpg has no profile: nothing but the JFIF header is left.
    const TCliResult plain = Convert({"--lossless-transform", "--metadata", "none", Photos + "/orient-1.jpg"});
    ASSERT_EQ(plain.Status, 0) << plain.Err;
    const TJpegParts target = SplitJpeg(out.File("orient-1.jpg"));
    ASSERT_EQ(target.Applications.size(), 1u);
    EXPECT_TRUE(target.Applications[0].Payload.starts_with(std::string("JFIF\0", 5)));

    // photo.jpg's colours are described by its profile, which none would drop.
    const TCliResult profiled = Convert({"--lossless-transform", "--metadata", "none", Photos + "/photo.jpg"});
    EXPECT_EQ(profiled.Status, 1);
    EXPECT_TRUE(Contains(profiled.Err, "colour profile")) << profiled.Err;
    EXPECT_FALSE(std::filesystem::exists(out.File("photo.jpg")));
}

TEST_F(CliProgramTest, LosslessFailsSourcesItCannotCarryOverWithTheirReasons)
{
    const std::vector<uint8_t> photo = ReadBytes(Photos + "/photo.jpg");
    const std::string whole(photo.begin(), photo.end());
    // The scan is the last 209 bytes; before it, the profile takes most of the file.
    const size_t scan = whole.rfind("\xFF\xDA");
    std::string damaged = whole;
    // Scan data overwritten with end markers: libjpeg meets them before the scan's end.
    damaged.replace(scan + 40, 4, "\xFF\xD9\xFF\xD9");
    const std::vector<std::pair<std::string, std::string>> sources = {
        {"cut-in-header.jpg", whole.substr(0, whole.size() / 2)},
        {"cut-in-scan.jpg", whole.substr(0, scan + (whole.size() - scan) / 2)},
        {"damaged.jpg", damaged},
        {"empty.jpg", ""},
    };
    std::vector<std::string> arguments = {"--lossless-transform", Photos + "/photo.png", Photos + "/orient-1.jpg"};
    for (const auto& [name, bytes] : sources) arguments.push_back(WriteSource(name, bytes));
    const TCliResult run = Convert(arguments);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Err, "is not a JPEG file")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "cut-in-header.jpg: JPEG data truncated")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, "cut-in-scan.jpg: the JPEG data is damaged or ends early (Premature end"))
        << run.Err;
    EXPECT_TRUE(Contains(run.Err, "damaged.jpg: the JPEG data is damaged or ends early (Corrupt")) << run.Err;
    EXPECT_EQ(out.Names(), std::vector<std::string>{"orient-1.jpg"}) << "only the good source has a target";
}

// The transform decodes no pixel but holds every coefficient: the pixel limit applies as it does
// to a decoding.
TEST_F(CliProgramTest, LosslessKeepsToThePixelLimit)
{
    const TCliResult run = Convert({"--lossless-transform", "--max-pixels", "3071", Photos + "/orient-1.jpg"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(Contains(run.Err, "over the limit of 3071 pixels")) << run.Err;
    EXPECT_TRUE(out.Names().empty());
}

struct TRefusalRow {
    const char* Name;
    std::vector<std::string> Options;
    const char* Named;  // what the message names
};

class LosslessCommandLine : public CliProgramTest, public ::testing::WithParamInterface<TRefusalRow> {};

TEST_P(LosslessCommandLine, RefusesOptionsThatNeedReencoding)
{
    std::vector<std::string> arguments = GetParam().Options;
    arguments.insert(arguments.end(), {"--lossless-transform", Photos + "/orient-1.jpg"});
    const TCliResult run = Convert(arguments);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(Contains(run.Err, "--lossless-transform")) << run.Err;
    EXPECT_TRUE(Contains(run.Err, GetParam().Named)) << run.Err;
    EXPECT_TRUE(out.Names().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, LosslessCommandLine,
    ::testing::Values(TRefusalRow{"quality", {"--quality", "80"}, "--quality"},
                      TRefusalRow{"resize", {"--resize", "50,50"}, "--resize"},
                      TRefusalRow{"fit", {"--fit", "10x10"}, "--fit"},
                      TRefusalRow{"long_edge", {"--long-edge", "10"}, "--long-edge"},
                      TRefusalRow{"short_edge", {"--short-edge", "10"}, "--short-edge"},
                      TRefusalRow{"sampling", {"--sampling", "444"}, "--sampling"},
                      TRefusalRow{"optimize", {"--optimize"}, "--optimize"},
                      TRefusalRow{"colour_srgb", {"--colour", "srgb"}, "--colour srgb"},
                      TRefusalRow{"png_target", {"--to", "png"}, "--to png"},
                      TRefusalRow{"lz_target", {"--to", "lz"}, "--to lz"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliProgramTest, LosslessTakesTheOptionsThatLeaveThePixelsAlone)
{
    const TCliResult run = Convert({"--lossless-transform", "--to", "jpeg", "--colour", "keep", "--background",
                                    "black", "--filter", "box", "--no-enlarge", Photos + "/orient-3.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    TempDir work;
    EXPECT_TRUE(SplitJpeg(out.File("orient-3.jpg")).CodedPicture ==
                Jpegtran("-perfect -rotate 180", Photos + "/orient-3.jpg", work));
}

}  // namespace
