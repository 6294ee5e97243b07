// Photographs through the command-line program: pictures turned upright as their EXIF or TIFF
// orientation says, and the metadata each target keeps, read back by libjpeg, libpng, exiv2 and
// lcms2. The fixtures come from tests/data/photo/make-fixtures.sh.
#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

#include "CliProgramFixture.h"
#include "MetadataOracles.h"
#include "PictureOracles.h"
#include "TiffBlocks.h"

namespace {

const std::string Photos = TestData + "/photo";
const std::string ProfileFile = Photos + "/test-profile.icc";
// The size every fixture has once upright. A picture stored on its side has these swapped, 48 x
// 64, so a size check alone already catches a missing quarter turn.
constexpr int UprightWidth = 64;
constexpr int UprightHeight = 48;
// JPEG sources round their flat colours by a few levels.
constexpr int ColourTolerance = 40;

// Returned as a string so that it compares directly with the profile bytes the JPEG and PNG
// readers hand back.
std::string ProfileBytes()
{
    const std::vector<uint8_t> bytes = ReadBytes(ProfileFile);
    return {bytes.begin(), bytes.end()};
}

// Whether the middle of each quadrant of picture has the upright picture's colour there.
::testing::AssertionResult IsUpright(const TDecoded& picture)
{
    // The order of the checks matters: decoding first, then the size, because the sampling below
    // reaches up to (48, 36) and relies on the picture having exactly the upright sides.
    if (!picture.Read) return ::testing::AssertionFailure() << "the target does not decode";
    if (picture.Width != UprightWidth || picture.Height != UprightHeight)
        return ::testing::AssertionFailure() << "have " << picture.Width << " x " << picture.Height
                                             << ", want " << UprightWidth << " x " << UprightHeight;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            // The centres of the quadrants: x is 16 or 48 and y is 12 or 36. They lie well away
            // from the borders between colours, where JPEG coding blurs one colour into the next.
            const int x = column * UprightWidth / 2 + UprightWidth / 4;
            const int y = row * UprightHeight / 2 + UprightHeight / 4;
            const uint8_t* pixel = picture.Pixel(x, y);
            const QColor want = QuadrantColour(column, row);
            // The worst of the three channels decides. The bytes are promoted to int before the
            // subtraction, so a pixel darker than wanted gives a negative number for abs and does
            // not wrap around.
            const int difference = std::max({std::abs(pixel[0] - want.red()), std::abs(pixel[1] - want.green()),
                                             std::abs(pixel[2] - want.blue())});
            // A difference of exactly 40 still passes and 41 fails.
            if (difference > ColourTolerance)
                return ::testing::AssertionFailure()
                       << "quadrant (" << column << ", " << row << ") has #" << std::hex << int(pixel[0])
                       << " " << int(pixel[1]) << " " << int(pixel[2]) << ", want " << want.name().toStdString();
        }
    }
    return ::testing::AssertionSuccess();
}

// One stored picture: the file ending without its dot and the orientation number in its name, so
// {"tif", 6} stands for orient-6.tif.
struct TOrientationRow {
    const char* Extension;
    int Orientation;
};

// Gives names such as jpg_orientation_6. GoogleTest accepts only letters, digits and underscores
// here and needs each name to be unique, which the pair of ending and number ensures.
std::string OrientationRowName(const ::testing::TestParamInfo<TOrientationRow>& info)
{
    return std::string(info.param.Extension) + "_orientation_" + std::to_string(info.param.Orientation);
}

// Crosses both file types with orientations 1 to 8, giving 16 rows. Orientation 1 is included to
// show that a picture that is already upright is not turned.
std::vector<TOrientationRow> OrientationRows()
{
    std::vector<TOrientationRow> rows;
    for (const char* extension : {"jpg", "tif"})
        for (int orientation = 1; orientation <= 8; ++orientation) rows.push_back({extension, orientation});
    return rows;
}

class PhotoOrientation : public CliProgramTest, public ::testing::WithParamInterface<TOrientationRow> {
protected:
    std::string Source() const
    {
        return Photos + "/orient-" + std::to_string(GetParam().Orientation) + "." + GetParam().Extension;
    }
};

// Pixels and tag are checked together because either alone is not enough: upright pixels that
// still carry orientation 6 would be turned a second time by a viewer that honours the tag.
TEST_P(PhotoOrientation, ComesOutUprightWithOrientationOne)
{
    const TCliResult run = Convert({"--to", "png", Source()});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string target = out.File("orient-" + std::to_string(GetParam().Orientation) + ".png");
    EXPECT_TRUE(IsUpright(DecodePng(target)));
    const TPngMetadataReading chunks = ReadPngMetadataChunks(target);
    // ExifNumber gives nullopt for a missing tag, so comparing with an optional fails both when
    // the tag is absent and when it holds another value.
    EXPECT_EQ(ExifNumber(DecodeExifBlock(chunks.Exif), "Exif.Image.Orientation"), std::optional<long>(1))
        << "the target's EXIF must say upright";
}

INSTANTIATE_TEST_SUITE_P(EightOrientations, PhotoOrientation, ::testing::ValuesIn(OrientationRows()),
                         OrientationRowName);

// IsUpright compares the size before any colour, so an indexed picture left lying on its side, 48
// x 64, fails there.
TEST_F(CliProgramTest, TheIndexedTiffPathTurnsUprightToo)
{
    const TCliResult run = Convert({"--to", "png", Photos + "/orient-6-indexed.tif"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(IsUpright(DecodePng(out.File("orient-6-indexed.png"))));
}

class JpegThumbnail : public CliProgramTest, public ::testing::WithParamInterface<int> {};

// The thumbnail shows the stored pixels: it goes when they were turned and stays when not.
TEST_P(JpegThumbnail, IsDroppedOnlyWhenThePictureWasTurned)
{
    // No --to is given, so the JPEG source gets a JPEG target under the same name, and its EXIF is
    // looked up among the APP1 markers.
    const std::string name = "orient-" + std::to_string(GetParam());
    const TCliResult run = Convert({Photos + "/" + name + ".jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const TJpegMetadataReading reading = ReadJpegMetadataMarkers(out.File(name + ".jpg"));
    ASSERT_TRUE(reading.Read);
    const std::optional<std::string> exif = MarkerPayload(reading, JPEG_APP0 + 1, ExifSignature);
    // This has to stop the test, since the optional is dereferenced on the next line.
    ASSERT_TRUE(exif) << "the EXIF block is missing";
    const Exiv2::ExifData data = DecodeExifBlock(*exif);
    EXPECT_EQ(ExifNumber(data, "Exif.Image.Orientation"), std::optional<long>(1));
    EXPECT_NE(data.findKey(Exiv2::ExifKey("Exif.Image.Make")), data.end()) << "the camera's tags must stay";
    // exiv2 files every tag of IFD1 under the group Thumbnail, so a single tag left behind in that
    // directory counts as a thumbnail still present.
    const bool thumbnail = HasExifGroup(data, "Thumbnail");
    // True is wanted for orientation 1 alone; for 2 to 8 the picture was turned and the group must
    // be gone.
    EXPECT_EQ(thumbnail, GetParam() == 1) << "have a thumbnail: " << thumbnail;
}

// Range leaves out its end, so this runs orientations 1 to 8.
INSTANTIATE_TEST_SUITE_P(EightOrientations, JpegThumbnail, ::testing::Range(1, 9));

TEST_F(CliProgramTest, NoAutoOrientKeepsTheStoredPixelsAndTheirOrientation)
{
    const TCliResult run = Convert({"--to", "png", "--no-auto-orient", Photos + "/orient-6.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string target = out.File("orient-6.png");
    const TDecoded picture = DecodePng(target);
    // The sides are swapped against the upright picture: the stored pixels are 48 wide and 64
    // high.
    EXPECT_EQ(picture.Width, UprightHeight);
    EXPECT_EQ(picture.Height, UprightWidth);
    const TPngMetadataReading chunks = ReadPngMetadataChunks(target);
    // The tag has to stay 6 here. With the pixels left as stored, a reset to 1 would lose the only
    // record of how to turn them.
    EXPECT_EQ(ExifNumber(DecodeExifBlock(chunks.Exif), "Exif.Image.Orientation"), std::optional<long>(6));
}

// What a target keeps of photo.jpg or photo.png (EXIF with GPS, XMP with a city, the test
// profile, 300 dpi or 3780 pixels per metre) under each choice.
struct TKeptRow {
    // Kind is passed to --to and also picks the reader of the target, and Choice is passed to
    // --metadata, so both must be spelled as the command line takes them.
    const char* Name;
    const char* Source;
    const char* Kind;
    const char* Choice;
};

class PhotoMetadata : public CliProgramTest, public ::testing::WithParamInterface<TKeptRow> {
protected:
    // The blocks of the target, read by the independent readers.
    struct TBlocks {
        // Empty when the target has no profile or when its APP2 markers break the ICC layout. Exif
        // and Xmp have no such distinction and are empty strings when absent.
        std::optional<std::string> Icc;
        std::string Exif;
        std::string Xmp;
        // Pixels per metre, rounded; 0 when the target gives none.
        long Resolution = 0;
    };

    // Brings both target kinds into one form, so that the test can make the same checks whichever
    // container was written. A target that cannot be read is reported here and yields empty
    // blocks.
    TBlocks ReadTarget(const std::string& target) const
    {
        TBlocks blocks;
        // Kind is a plain character pointer; without the std::string the comparison would be
        // between addresses and not text.
        if (std::string(GetParam().Kind) == "jpeg") {
            const TJpegMetadataReading reading = ReadJpegMetadataMarkers(target);
            EXPECT_TRUE(reading.Read) << target;
            blocks.Icc = IccOfJpeg(reading);
            blocks.Exif = MarkerPayload(reading, JPEG_APP0 + 1, ExifSignature).value_or("");
            blocks.Xmp = MarkerPayload(reading, JPEG_APP0 + 1, XmpSignature).value_or("");
            // Density unit 1 means dots per inch: 300 / 0.0254 gives 11811 per metre. A file
            // without a JFIF header reads as unit -1 and one with a bare aspect ratio as 0, and
            // both leave the resolution at 0.
            if (reading.DensityUnit == 1) blocks.Resolution = std::lround(reading.XDensity / 0.0254);
            return blocks;
        }
        const TPngMetadataReading reading = ReadPngMetadataChunks(target);
        EXPECT_TRUE(reading.Read) << target;
        // The PNG reader shows a missing profile as an empty string; leaving the optional unset
        // makes it look the same as a missing one in a JPEG.
        if (!reading.Icc.empty()) blocks.Icc = reading.Icc;
        blocks.Exif = reading.Exif;
        blocks.Xmp = reading.Xmp;
        // A pHYs chunk of unknown unit gives only an aspect ratio, so it counts as no resolution.
        if (reading.HasPhys && reading.PhysUnit == PNG_RESOLUTION_METER) blocks.Resolution = reading.PhysX;
        return blocks;
    }
};

TEST_P(PhotoMetadata, KeepsWhatTheChoiceAllows)
{
    const TKeptRow& row = GetParam();
    const std::string choice = row.Choice;
    const TCliResult run = Convert({"--to", row.Kind, "--metadata", choice, Photos + "/" + row.Source});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Nothing in these sources should have to be dropped as damaged, so any warning at all is a
    // failure, even with status 0.
    EXPECT_EQ(run.Err.find("warning"), std::string::npos) << run.Err;
    const std::string stem = std::string(row.Source).substr(0, std::string(row.Source).find('.'));
    const TBlocks blocks = ReadTarget(out.File(stem + (std::string(row.Kind) == "jpeg" ? ".jpg" : ".png")));
    // Both decoders skip the parser for an empty block and give empty data, so this can run before
    // the choice is looked at.
    const Exiv2::ExifData exif = DecodeExifBlock(blocks.Exif);
    const Exiv2::XmpData xmp = DecodeXmpPacket(blocks.Xmp);
    // What the source states, in pixels per metre: 300 dpi is 300 / 0.0254 = 11811, while
    // photo.png gives its 3780 directly.
    const long sourceResolution = std::string(row.Source) == "photo.jpg" ? 11811 : 3780;

    // With none the target must hold no block whatsoever, so this case ends here; the checks below
    // all expect the profile and the EXIF to be present.
    if (choice == "none") {
        EXPECT_FALSE(blocks.Icc) << "no profile under none";
        EXPECT_TRUE(blocks.Exif.empty()) << "no EXIF under none";
        EXPECT_TRUE(blocks.Xmp.empty()) << "no XMP under none";
        EXPECT_EQ(blocks.Resolution, 0) << "no density under none";
        return;
    }
    ASSERT_TRUE(blocks.Icc) << "the profile is missing or split against the ICC layout";
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not two binary profiles.
    EXPECT_TRUE(*blocks.Icc == ProfileBytes()) << "the profile must be byte-identical";
    EXPECT_EQ(LcmsDescription(*blocks.Icc), "VeskConv test RGB");
    EXPECT_NE(exif.findKey(Exiv2::ExifKey("Exif.Image.Make")), exif.end()) << "EXIF missing or unreadable";
    // JFIF holds whole dots per inch, and one step is about 39.4 per metre, so 40 allows for
    // rounding by one. For example 3780 per metre is 96.01 dpi, stored as 96, which reads back as
    // 3780.
    EXPECT_NEAR(blocks.Resolution, sourceResolution, 40) << "density as pixels per metre";
    // Only all and no-location get this far. The comparisons below work both ways: under all the
    // location must be there, under no-location it must be gone.
    const bool location = choice == "all";
    EXPECT_EQ(HasExifGroup(exif, "GPSInfo"), location) << "GPS directory";
    EXPECT_EQ(HasXmp(xmp, "Xmp.photoshop.City"), location) << "XMP city";
    // These two fields are looked for in targets made from photo.jpg only. The title shows that
    // the XMP packet was edited and not dropped whole.
    if (std::string(row.Source) == "photo.jpg") {
        EXPECT_EQ(HasXmp(xmp, "Xmp.exif.GPSLatitude"), location) << "XMP GPS latitude";
        EXPECT_TRUE(HasXmp(xmp, "Xmp.dc.title")) << "fields that are no location stay";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, PhotoMetadata,
    ::testing::Values(TKeptRow{"jpeg_to_jpeg_all", "photo.jpg", "jpeg", "all"},
                      TKeptRow{"jpeg_to_jpeg_no_location", "photo.jpg", "jpeg", "no-location"},
                      TKeptRow{"jpeg_to_jpeg_none", "photo.jpg", "jpeg", "none"},
                      TKeptRow{"jpeg_to_png_all", "photo.jpg", "png", "all"},
                      TKeptRow{"jpeg_to_png_no_location", "photo.jpg", "png", "no-location"},
                      TKeptRow{"jpeg_to_png_none", "photo.jpg", "png", "none"},
                      TKeptRow{"png_to_jpeg_all", "photo.png", "jpeg", "all"},
                      TKeptRow{"png_to_jpeg_no_location", "photo.png", "jpeg", "no-location"},
                      TKeptRow{"png_to_png_all", "photo.png", "png", "all"},
                      TKeptRow{"png_to_png_none", "photo.png", "png", "none"}),
    [](const ::testing::TestParamInfo<TKeptRow>& info) { return std::string(info.param.Name); });

// Pixels per metre from a BMP file's information header.
std::pair<int32_t, int32_t> BmpResolution(const std::string& path)
{
    // The file header takes 14 bytes and the resolution lies 24 bytes into the information header,
    // so x is at offset 38 and y at 42.
    const std::vector<uint8_t> bytes = ReadBytes(path);
    // Both fields end at byte 46. The pair of -1 matches neither expectation, so a short file
    // fails the comparison.
    if (bytes.size() < 46) return {-1, -1};
    int32_t x = 0;
    int32_t y = 0;
    // Copied and not read through a pointer because offsets 38 and 42 are not multiples of four.
    // The bytes are taken in the machine's own order, which fits the file's on a little-endian
    // machine.
    std::memcpy(&x, &bytes[38], 4);
    std::memcpy(&y, &bytes[42], 4);
    return {x, y};
}

TEST_F(CliProgramTest, BitmapTargetsKeepTheDensityUnlessToldNot)
{
    ASSERT_EQ(Convert({"--to", "bmp", Photos + "/photo.png"}).Status, 0);
    EXPECT_EQ(BmpResolution(out.File("photo.bmp")), std::make_pair(3780, 3780));
    // Both runs write photo.bmp, so the second needs a folder of its own to keep clear of the
    // first target.
    TempDir bare;
    ASSERT_EQ(ConvertInto(bare, {"--to", "bmp", "--metadata", "none", Photos + "/photo.png"}).Status, 0);
    EXPECT_EQ(BmpResolution(bare.File("photo.bmp")), std::make_pair(0, 0));
}

// A damaged block is dropped with a warning; the picture is converted all the same.
struct TDamagedRow {
    // Warning is a piece of the expected message, and MarkerCode with Signature identifies the
    // block that must be missing from the target.
    const char* Source;
    const char* Warning;
    int MarkerCode;
    const char* Signature;
};

class DamagedMetadata : public CliProgramTest, public ::testing::WithParamInterface<TDamagedRow> {};

TEST_P(DamagedMetadata, IsDroppedWithAWarning)
{
    const TDamagedRow& row = GetParam();
    const TCliResult run = Convert({Photos + "/" + row.Source});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Err.find(row.Warning), std::string::npos) << "have stderr: " << run.Err;
    const std::string target = out.File(std::string(row.Source));
    // This also shows that the target is a readable JPEG, so a block not found below is really
    // absent and not just hidden by a broken file.
    EXPECT_TRUE(IsUpright(DecodeJpeg(target)));
    const TJpegMetadataReading reading = ReadJpegMetadataMarkers(target);
    // The signatures contain null bytes, so their lengths are given: 6 for EXIF and 12 for ICC.
    // Built from the pointer alone, the strings would stop at the first null, after 4 and 11
    // characters.
    const std::string signature(row.Signature, row.MarkerCode == JPEG_APP0 + 1 ? 6 : 12);
    EXPECT_FALSE(MarkerPayload(reading, row.MarkerCode, signature)) << "the damaged block was written";
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, DamagedMetadata,
    ::testing::Values(TDamagedRow{"damaged-exif.jpg", "EXIF data dropped", JPEG_APP0 + 1, "Exif\0\0"},
                      TDamagedRow{"broken-icc.jpg", "ICC profile dropped", JPEG_APP0 + 2, "ICC_PROFILE\0"}),
    [](const ::testing::TestParamInfo<TDamagedRow>& info) {
        return std::string(info.param.MarkerCode == JPEG_APP0 + 1 ? "exif" : "icc");
    });

TEST_F(CliProgramTest, InfoNamesOrientationProfileAndBlocks)
{
    const TCliResult run = RunCli({"info", Photos + "/photo.jpg", Photos + "/orient-6.tif", Photos + "/orient-3.jpg"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // Each line is searched for in the whole output, so the order in which the files are reported
    // is not checked.
    const std::vector<std::string> want = {
        "photo.jpg: orientation none, ICC profile \"VeskConv test RGB\", EXIF yes, XMP yes, location yes",
        "orient-6.tif: orientation 6, no ICC profile, EXIF yes, XMP no, location no",
        "orient-3.jpg: orientation 3, no ICC profile, EXIF yes, XMP no, location no",
    };
    for (const std::string& line : want) EXPECT_NE(run.Out.find(line), std::string::npos) << "want " << line << "\nhave\n" << run.Out;
}

// photo.jpg's pixels and JFIF header with the given APPn markers in place of its own.
std::string PhotoWithMarkers(const std::vector<std::pair<int, std::string>>& markers)
{
    const std::vector<uint8_t> bytes = ReadBytes(Photos + "/photo.jpg");
    const std::string photo(bytes.begin(), bytes.end());
    // The two bytes of the start-of-image marker, which has no length field, so the walk over the
    // segments begins behind them.
    std::string jpeg = photo.substr(0, 2);
    size_t at = 2;
    // Stops at the first segment that is not APPn; from there on, tables and scan are taken over
    // untouched. The bound keeps the four header bytes inside the file.
    while (at + 4 <= photo.size() && static_cast<uint8_t>(photo[at + 1]) >= JPEG_APP0 &&
           static_cast<uint8_t>(photo[at + 1]) <= JPEG_APP0 + 15) {
        // The length is big-endian and counts its own two bytes but not the two of the marker, so
        // a segment takes 2 + length bytes: 00 10 means 16, and 18 bytes in all.
        const size_t length = static_cast<size_t>(static_cast<uint8_t>(photo[at + 2]) << 8 | static_cast<uint8_t>(photo[at + 3]));
        // Only APP0 is copied. The photo's own EXIF, XMP and profile fall away, so whatever a test
        // finds in the target comes from the markers it gave.
        if (static_cast<uint8_t>(photo[at + 1]) == JPEG_APP0) jpeg += photo.substr(at, 2 + length);
        at += 2 + length;
    }
    for (const auto& [code, payload] : markers) {
        // The field has 16 bits, so a payload may have at most 65533 bytes. For the 5014 bytes of
        // RandomProfile the length is 5016, written as 13 98 in hexadecimal.
        const size_t length = payload.size() + 2;
        jpeg += {'\xFF', static_cast<char>(code), static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)};
        jpeg += payload;
    }
    return jpeg + photo.substr(at);
}

using namespace tiff_blocks;

// 35 degrees, 39 minutes and 31.4159 seconds. The encoded value doubles as the byte pattern that
// must not turn up in a no-location target.
const TEntry GpsLatitude = RationalsEntry(0x0002, {{35, 1}, {39, 1}, {314159, 10000}});

// An EXIF block whose GPS directory only IFD1 points to.
std::string ExifWithGpsFromIfd1()
{
    // The numbers are positions in this list: directory 0 names 1 as the next one, and the pointer
    // in directory 1 leads to 2, which holds the GPS tags. Tag 0x010F is Make, the key the test
    // expects to survive.
    return TiffBlock({{{AsciiEntry(0x010F, "VeskConv")}, 1},
                      {{PointerEntry(GpsPointerTag, 2)}},
                      {{AsciiEntry(0x0001, "N"), GpsLatitude}}});
}

// Latitude, longitude and altitude are location and have to go, while the yaw is not and has to
// stay. The tests search for the digits 35.6586 and 52.25, so the rows below must be changed along
// with these values.
const std::string DroneXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\" "
    "drone-dji:GpsLatitude=\"+35.6586\" drone-dji:GpsLongitude=\"+139.7454\" drone-dji:AbsoluteAltitude=\"+52.25\" "
    "drone-dji:FlightYawDegree=\"+12.5\"/></rdf:RDF></x:xmpmeta>";

// What the target holds besides its pixels, read by the independent readers.
struct TTargetBlocks {
    // A block that is absent is an empty string in each of the three.
    std::string Exif;
    std::string Xmp;
    std::string Icc;
};

TTargetBlocks ReadBlocks(const std::string& target, const std::string& kind)
{
    if (kind == "png") {
        const TPngMetadataReading reading = ReadPngMetadataChunks(target);
        return {reading.Exif, reading.Xmp, reading.Icc};
    }
    // For a JPEG, Icc is what follows the signature in the first such APP2 marker, with the two
    // numbering bytes in front and no further markers joined. That tells whether a profile was
    // written but is no profile to compare; IccOfJpeg puts one together.
    const TJpegMetadataReading reading = ReadJpegMetadataMarkers(target);
    return {MarkerPayload(reading, JPEG_APP0 + 1, ExifSignature).value_or(""),
            MarkerPayload(reading, JPEG_APP0 + 1, XmpSignature).value_or(""),
            MarkerPayload(reading, JPEG_APP0 + 2, IccSignature).value_or("")};
}

// Lists the keys as exiv2 names them, EXIF first and then XMP, so that one search covers both.
// Absent blocks add nothing.
std::vector<std::string> KeysOf(const TTargetBlocks& blocks)
{
    std::vector<std::string> keys;
    for (const auto& datum : DecodeExifBlock(blocks.Exif)) keys.push_back(datum.key());
    for (const auto& datum : DecodeXmpPacket(blocks.Xmp)) keys.push_back(datum.key());
    return keys;
}

// Location where a drone or a hand-made EXIF block puts it: info sees it in the source, and a
// no-location target holds neither it nor its bytes, and info sees none there.
struct TLocationRow {
    // GoneKey must be missing from the target and KeptKey present, which rules out passing by
    // dropping the whole block. GoneBytes is a std::string because encoded rationals contain null
    // bytes.
    const char* Name;
    const char* Kind;
    std::vector<std::pair<int, std::string>> Markers;
    const char* GoneKey;
    const char* KeptKey;
    std::string GoneBytes;
};

// GoogleTest finds this by argument type and prints the row's name; otherwise it would dump the
// bytes of the structure.
void PrintTo(const TLocationRow& row, std::ostream* out)
{
    *out << row.Name;
}


class PhotoLocation : public CliProgramTest, public ::testing::WithParamInterface<TLocationRow> {};

TEST_P(PhotoLocation, InfoSeesItAndNoLocationRemovesIt)
{
    const TLocationRow& row = GetParam();
    const std::string source = WriteSource("located.jpg", PhotoWithMarkers(row.Markers));
    // Asked of the source first: only when info sees the location there does its "location no" for
    // the target mean that something was removed.
    const TCliResult sourceInfo = RunCli({"info", source});
    EXPECT_TRUE(Contains(sourceInfo.Out, "location yes")) << sourceInfo.Out;
    const TCliResult run = Convert({"--to", row.Kind, "--metadata", "no-location", source});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_FALSE(Contains(run.Err, "warning")) << run.Err;
    const std::string target = out.File(std::string("located.") + (std::string(row.Kind) == "png" ? "png" : "jpg"));
    const TCliResult targetInfo = RunCli({"info", target});
    EXPECT_TRUE(Contains(targetInfo.Out, "location no")) << targetInfo.Out;
    const TTargetBlocks blocks = ReadBlocks(target, row.Kind);
    const std::vector<std::string> keys = KeysOf(blocks);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), row.GoneKey), keys.end()) << row.GoneKey;
    EXPECT_NE(std::find(keys.begin(), keys.end(), row.KeptKey), keys.end()) << row.KeptKey;
    // Looks at the raw bytes as well as the keys, because a GPS directory that is merely unlinked
    // would vanish from exiv2's list while its values stayed in the block.
    EXPECT_FALSE(Contains(blocks.Exif + blocks.Xmp, row.GoneBytes)) << "the location's bytes remain";
    // WalkTiff reads the directories independently of exiv2, so a pointer that exiv2 passes over
    // is still found.
    EXPECT_EQ(WalkTiff(blocks.Exif).Tags.count(GpsPointerTag), 0u) << "a GPS pointer remains";
}

// The two drone rows look for different fields, latitude in the JPEG and altitude in the PNG. The
// GPS pointer carries the group Thumbnail in its key because it sits in IFD1.
INSTANTIATE_TEST_SUITE_P(
    Places, PhotoLocation,
    ::testing::Values(
        TLocationRow{"drone_xmp_to_jpeg", "jpeg", {{JPEG_APP0 + 1, XmpSignature + DroneXmp}},
                     "Xmp.drone-dji.GpsLatitude", "Xmp.drone-dji.FlightYawDegree", "35.6586"},
        TLocationRow{"drone_xmp_to_png", "png", {{JPEG_APP0 + 1, XmpSignature + DroneXmp}},
                     "Xmp.drone-dji.AbsoluteAltitude", "Xmp.drone-dji.FlightYawDegree", "52.25"},
        TLocationRow{"gps_from_ifd1_to_jpeg", "jpeg", {{JPEG_APP0 + 1, ExifSignature + ExifWithGpsFromIfd1()}},
                     "Exif.Thumbnail.GPSTag", "Exif.Image.Make", GpsLatitude.Value},
        TLocationRow{"gps_from_ifd1_to_png", "png", {{JPEG_APP0 + 1, ExifSignature + ExifWithGpsFromIfd1()}},
                     "Exif.Thumbnail.GPSTag", "Exif.Image.Make", GpsLatitude.Value}),
    [](const ::testing::TestParamInfo<TLocationRow>& info) { return std::string(info.param.Name); });

// Blocks a reader passes on as they are but no target may carry: each is left out with a warning
// and the picture converted all the same.
struct TCarriedDamageRow {
    const char* Name;
    const char* Kind;
    std::vector<std::pair<int, std::string>> Markers;
    const char* Warning;
};

void PrintTo(const TCarriedDamageRow& row, std::ostream* out)
{
    *out << row.Name;
}


// The payload of an APP2 marker whose signature and numbering, marker 1 of 1, are in order, so the
// only thing wrong is the profile inside it.
std::string RandomProfile()
{
    std::string profile(5000, '\0');
    // A fixed start value gives the same 5000 bytes on every run. The state wraps at 32 bits as
    // unsigned numbers do, and each byte comes from bits 16 to 23, since the lowest bits of such a
    // generator repeat quickly.
    uint32_t state = 5000;
    for (char& byte : profile) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 16);
    }
    return IccSignature + std::string("\1\1", 2) + profile;
}

std::string ExifWithIfd1BackAtIfd0()
{
    // Directory 0 names 1 as its successor and directory 1 names 0 again, so a reader that follows
    // the chain without noting where it has been would never finish.
    return ExifSignature + TiffBlock({{{AsciiEntry(0x010F, "VeskConv")}, 1}, {{ShortEntry(0x0112, 1)}, 0}});
}

class CarriedDamage : public CliProgramTest, public ::testing::WithParamInterface<TCarriedDamageRow> {};

TEST_P(CarriedDamage, IsLeftOutWithAWarning)
{
    const TCarriedDamageRow& row = GetParam();
    const std::string source = WriteSource("damaged.jpg", PhotoWithMarkers(row.Markers));
    const TCliResult run = Convert({"--to", row.Kind, source});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(Contains(run.Err, row.Warning)) << "have stderr: " << run.Err;
    const std::string target = out.File(std::string("damaged.") + (std::string(row.Kind) == "png" ? "png" : "jpg"));
    const TTargetBlocks blocks = ReadBlocks(target, row.Kind);
    // This holds for the EXIF rows too, since PhotoWithMarkers leaves the photo's own profile out
    // of the source.
    EXPECT_TRUE(blocks.Icc.empty()) << "the damaged profile was written";
    // The profile rows put no EXIF into their source and are done here; what follows examines a
    // block that was written.
    if (blocks.Exif.empty()) return;
    EXPECT_TRUE(WalkTiff(blocks.Exif).Sound) << "the EXIF block was copied with its damage";
    const std::vector<std::string> keys = KeysOf(blocks);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "Exif.Image.Make"), keys.end()) << "what exiv2 read stays";
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, CarriedDamage,
    ::testing::Values(
        TCarriedDamageRow{"random_profile_to_jpeg", "jpeg", {{JPEG_APP0 + 2, RandomProfile()}}, "ICC profile dropped"},
        TCarriedDamageRow{"random_profile_to_png", "png", {{JPEG_APP0 + 2, RandomProfile()}}, "ICC profile dropped"},
        TCarriedDamageRow{"ifd1_back_at_ifd0_to_jpeg", "jpeg", {{JPEG_APP0 + 1, ExifWithIfd1BackAtIfd0()}},
                          "EXIF data partly dropped"},
        TCarriedDamageRow{"ifd1_back_at_ifd0_to_png", "png", {{JPEG_APP0 + 1, ExifWithIfd1BackAtIfd0()}},
                          "EXIF data partly dropped"}),
    [](const ::testing::TestParamInfo<TCarriedDamageRow>& info) { return std::string(info.param.Name); });

}  // namespace

// An orientation only the XMP packet states is applied like EXIF's, and after a quarter turn the
// EXIF pixel dimensions are those of the upright picture.
TEST_F(CliProgramTest, OrientationFromXmpAndTurnedDimensionsComeOutUpright)
{
    // exiv2 edits files in place, so the edits are made to copies and the shared fixture stays as
    // it is.
    const std::string xmpOnly = CopySource(Photos + "/orient-6.jpg", "xmp-only.jpg");
    const std::string dimensioned = CopySource(Photos + "/orient-6.jpg", "dimensioned.jpg");
    {
        // The inner scope lets go of exiv2's image before the program opens the same file.
        auto image = Exiv2::ImageFactory::open(xmpOnly);
        image->readMetadata();
        // The tag has to exist in the fixture, because erasing the end iterator that findKey gives
        // for a missing key is undefined.
        image->exifData().erase(image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Orientation")));
        // The same orientation as the erased tag, now stated in XMP alone, so an upright target
        // can only come from reading the packet.
        image->xmpData()["Xmp.tiff.Orientation"] = "6";
        image->writeMetadata();
    }
    {
        auto image = Exiv2::ImageFactory::open(dimensioned);
        image->readMetadata();
        // The stored picture's sides, as a camera writes them.
        image->exifData()["Exif.Photo.PixelXDimension"] = uint32_t{UprightHeight};
        // The sides are written as stored, 48 x 64; the test expects them exchanged, 64 x 48,
        // after the quarter turn.
        image->exifData()["Exif.Photo.PixelYDimension"] = uint32_t{UprightWidth};
        image->writeMetadata();
    }
    const TCliResult run = Convert({"--to", "png", xmpOnly, dimensioned});
    ASSERT_EQ(run.Status, 0) << run.Err;

    EXPECT_TRUE(IsUpright(DecodePng(out.File("xmp-only.png"))));
    const Exiv2::XmpData xmp = DecodeXmpPacket(ReadPngMetadataChunks(out.File("xmp-only.png")).Xmp);
    const auto orientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
    // Stops the test when the key is missing, since the iterator is dereferenced next.
    ASSERT_NE(orientation, xmp.end());
    EXPECT_EQ(orientation->toLong(), 1) << "the target's XMP must say upright";

    EXPECT_TRUE(IsUpright(DecodePng(out.File("dimensioned.png"))));
    const Exiv2::ExifData exif = DecodeExifBlock(ReadPngMetadataChunks(out.File("dimensioned.png")).Exif);
    EXPECT_EQ(ExifNumber(exif, "Exif.Photo.PixelXDimension"), std::optional<long>(UprightWidth));
    EXPECT_EQ(ExifNumber(exif, "Exif.Photo.PixelYDimension"), std::optional<long>(UprightHeight));
}
