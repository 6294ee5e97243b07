// Icons and metafiles: loading, the size rules, unchanged write-back, refusal of damaged files,
// and what the two classes refuse to do. The fixtures come from independent writers (ImageMagick
// for icons, libuemf for metafiles; see the scripts beside them).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "Icon.h"
#include "Metafile.h"
#include "Streams.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Returns the whole file as bytes. Binary mode matters, since newline translation would break the
// byte-for-byte comparisons on some platforms. A missing file records a test failure but does not
// stop the test, which then goes on with an empty vector.
Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The stream is a view over the caller's bytes, so they must stay alive during the call. Whatever
// LoadFromStream raises passes through to the caller; the damage tests depend on that.
void LoadBytes(TGraphic& graphic, const Bytes& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    graphic.LoadFromStream(stream);
}

// The result is copied out of the stream's memory before the local stream goes away.
Bytes SaveBytes(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// The message of the EInvalidGraphic that action raises.
std::string InvalidGraphicMessage(const std::function<void()>& action)
{
    // Only EInvalidGraphic is caught. Any other exception escapes and fails the test under its own
    // type, so a damaged file that raises the wrong class cannot pass.
    try {
        action();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    // This text matches none of the expected messages or prefixes, so a call that wrongly succeeds
    // fails the comparison and shows up clearly in the output.
    return "(nothing raised)";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    // compare limits the range to the length of text, so a text shorter than the prefix compares
    // unequal instead of raising.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Writes in little-endian order, as both file formats store numbers: 0x020C becomes the bytes 0C
// 02. The vector is not grown, so offset + 1 must already lie inside it.
void Put16(Bytes& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Low half first, then the high half two bytes on: 0xFFFFFFF0 becomes F0 FF FF FF. Four bytes must
// exist from offset.
void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    Put16(bytes, offset, static_cast<uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// A damaged copy of a fixture.
struct TDamageCase {
    const char* Name;
    const char* Fixture;
    // Edits the bytes in place and may also change their number, as the cases that cut the file
    // do.
    std::function<void(Bytes&)> Damage;
};

// A test name for a fixture file: "frame.emf" gives "frame_emf".
std::string FixtureCaseName(std::string file)
{
    // GoogleTest accepts only letters, digits and underscores in the name of a parameterised test,
    // so the dot has to go.
    std::replace(file.begin(), file.end(), '.', '_');
    return file;
}

// Used by the icon and the metafile damage suites alike. The names go to GoogleTest unchanged, so
// each must be a valid identifier part and unique within its suite.
std::string DamageCaseName(const testing::TestParamInfo<TDamageCase>& info)
{
    return info.param.Name;
}

// ---------------------------------------------------------------------------------------------
// Icons

struct TIconFixtureCase {
    const char* File;
    size_t EntryCount;
    // Zero-based index into the directory, in file order.
    int CurrentEntry;
    int Width;
    int Height;
};

class IconFixtureTest : public testing::TestWithParam<TIconFixtureCase> {};

TEST_P(IconFixtureTest, LoadsChoosesTheShownPictureAndWritesBackUnchanged)
{
    const TIconFixtureCase& c = GetParam();
    const Bytes file = ReadFixture(std::string("icon/") + c.File);
    TIcon icon;
    LoadBytes(icon, file);
    EXPECT_FALSE(icon.Empty());
    EXPECT_TRUE(icon.Transparent());
    EXPECT_EQ(icon.Entries().size(), c.EntryCount);
    EXPECT_EQ(icon.CurrentEntry(), c.CurrentEntry);
    EXPECT_EQ(icon.Width(), c.Width);
    EXPECT_EQ(icon.Height(), c.Height);
    // Each entry leads to a picture: a 40-byte DIB header or a PNG signature.
    for (const TIconEntry& entry : icon.Entries()) {
        // ImageOffset counts from the start of the file, so Data() has to hold the complete file
        // including its directory, not just the pictures.
        const uint8_t* picture = icon.Data().data() + entry.ImageOffset;
        EXPECT_TRUE(picture[0] == 40 || (picture[0] == 0x89 && picture[1] == 'P'))
            << "no picture at offset " << entry.ImageOffset;
    }
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message rather than both
    // files byte by byte.
    EXPECT_TRUE(SaveBytes(icon) == file) << "the written file differs from the one read";
}

INSTANTIATE_TEST_SUITE_P(
    Icon, IconFixtureTest,
    testing::Values(
        // 16 (1 bit), 32 (1 bit), 32 (32 bits), 48 (1 bit): the deeper 32 x 32 picture.
        TIconFixtureCase{"multi.ico", 4, 2, 32, 32},
        // 16, 48, 24, none 32 x 32: the largest.
        TIconFixtureCase{"no32.ico", 3, 1, 48, 48},
        // 16 and a PNG picture whose size bytes read 0.
        TIconFixtureCase{"large.ico", 2, 1, 256, 256}),
    [](const auto& info) { return FixtureCaseName(info.param.File); });

struct TPictureLayout {
    // One byte each, as in the directory, so 256 cannot be stored and is written as 0.
    uint8_t Width;
    uint8_t Height;
    uint16_t DirectoryBits;
    // Left at 0 unless a case gives a fourth value. With DirectoryBits 0 as well, the file would
    // state no depth at all.
    uint16_t HeaderBits = 0;
};

// An icon file whose pictures are bare 40-byte DIB headers: all the directory rules look at.
Bytes MakeIcon(const std::vector<TPictureLayout>& pictures)
{
    constexpr size_t PictureBytes = 40;
    // A 6-byte file header, then 16 bytes for each entry; the pictures follow back to back. With
    // two pictures the directory takes 38 bytes, the pictures start at 38 and 78, and the file is
    // 118 bytes long.
    const size_t directoryBytes = 6 + 16 * pictures.size();
    // The vector starts zeroed, so the reserved word and the fields not set below are 0. That
    // includes width and height in the DIB headers: the sizes a test expects can come only from
    // the directory.
    Bytes file(directoryBytes + PictureBytes * pictures.size());
    // Type 1 marks an icon; the damage case "Cursor" puts 2 here and must be refused.
    Put16(file, 2, 1);
    Put16(file, 4, static_cast<uint16_t>(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        const size_t picture = directoryBytes + PictureBytes * i;
        file[entry] = pictures[i].Width;
        file[entry + 1] = pictures[i].Height;
        Put16(file, entry + 4, 1);
        Put16(file, entry + 6, pictures[i].DirectoryBits);
        Put32(file, entry + 8, PictureBytes);
        Put32(file, entry + 12, static_cast<uint32_t>(picture));
        // A DIB header begins with its own size, 40, which is also the whole picture here.
        Put32(file, picture, PictureBytes);
        // The bit count sits 14 bytes into the DIB header, after the size, width, height and
        // planes.
        Put16(file, picture + 14, pictures[i].HeaderBits);
    }
    return file;
}

struct TIconChoiceCase {
    const char* Name;
    std::vector<TPictureLayout> Pictures;
    int Chosen;
    int Width;
    int Height;
};

class IconChoiceTest : public testing::TestWithParam<TIconChoiceCase> {};

TEST_P(IconChoiceTest, ChoosesThePictureADesktopShows)
{
    const TIconChoiceCase& c = GetParam();
    TIcon icon;
    LoadBytes(icon, MakeIcon(c.Pictures));
    EXPECT_EQ(icon.CurrentEntry(), c.Chosen);
    EXPECT_EQ(icon.Width(), c.Width);
    EXPECT_EQ(icon.Height(), c.Height);
}

// The cases pin the order of the rules. A 32 x 32 picture wins over larger ones, the deepest of
// several wins, and the first wins among equals. Without one, the largest area decides, then the
// depth, then the first. In "AreaBeforeDepth" 24 x 48 = 1152 beats 64 x 16 = 1024 although it has
// 1 bit against 32. In "NarrowIsNot32AndFirstOfEquals" both leading pictures have 512 pixels
// against 400, so index 0 is chosen.
INSTANTIATE_TEST_SUITE_P(
    Icon, IconChoiceTest,
    testing::Values(
        TIconChoiceCase{"Deepest32BeatsLarger",
                        {{16, 16, 32}, {32, 32, 8}, {32, 32, 32}, {48, 48, 32}, {32, 32, 4}},
                        2, 32, 32},
        TIconChoiceCase{"First32OfEqualDepth", {{32, 32, 8}, {32, 32, 8}}, 0, 32, 32},
        TIconChoiceCase{"NarrowIsNot32AndFirstOfEquals", {{32, 16, 32}, {16, 32, 32}, {20, 20, 1}},
                        0, 32, 16},
        TIconChoiceCase{"LargestByArea", {{16, 16, 32}, {48, 48, 4}, {24, 24, 32}}, 1, 48, 48},
        TIconChoiceCase{"AreaBeforeDepth", {{64, 16, 32}, {24, 48, 1}}, 1, 24, 48},
        TIconChoiceCase{"EqualAreaDeeper", {{48, 48, 4}, {48, 48, 8}, {48, 48, 8}}, 1, 48, 48},
        TIconChoiceCase{"ZeroMeans256", {{48, 48, 32}, {0, 0, 8}}, 1, 256, 256},
        TIconChoiceCase{"DepthFromPictureHeader", {{32, 32, 8}, {32, 32, 0, 24}}, 1, 32, 32}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(IconEntries, TakeTheDepthFromThePictureWhenTheDirectoryGivesNone)
{
    struct Case {
        const char* File;
        size_t Entry;
        uint16_t BitCount;
    };
    const Case cases[] = {
        {"icon/multi.ico", 2, 32},
        // ImageMagick stores the one-colour 256 x 256 picture as a 1-bit palette PNG.
        {"icon/large.ico", 1, 1},
    };
    for (const Case& c : cases) {
        Bytes file = ReadFixture(c.File);
        // Clears the depth field, 6 bytes into the entry. For entry 2 of multi.ico that is offset
        // 6 + 32 + 6 = 44. The depth can then come only from the picture: a DIB header in one
        // case, a PNG in the other.
        Put16(file, 6 + 16 * c.Entry + 6, 0);
        TIcon icon;
        LoadBytes(icon, file);
        EXPECT_EQ(icon.Entries()[c.Entry].BitCount, c.BitCount) << c.File;
    }
}

class IconDamageTest : public testing::TestWithParam<TDamageCase> {};

// The message must carry the icon prefix, and the new object must still be empty afterwards, so no
// part of a refused file is taken over.
TEST_P(IconDamageTest, FailsWithInvalidGraphic)
{
    Bytes file = ReadFixture(GetParam().Fixture);
    GetParam().Damage(file);
    TIcon icon;
    const std::string message = InvalidGraphicMessage([&] { LoadBytes(icon, file); });
    EXPECT_TRUE(StartsWith(message, "Invalid icon: ")) << "have " << message;
    EXPECT_TRUE(icon.Empty());
}

// Entry fields are addressed as 6 + 16 * index + field, with the size at 8 and the offset at 12.
// "DirectoryPastEnd" claims 20 entries, which need 6 + 320 = 326 bytes. "SizeWrapsOffset" guards
// the range check against 32-bit overflow: an offset plus 0xFFFFFFFF wraps to the offset minus 1
// and would seem to fit. "EmptyPicture" zeroes the size of the second entry.
INSTANTIATE_TEST_SUITE_P(
    Icon, IconDamageTest,
    testing::Values(
        TDamageCase{"NoData", "icon/multi.ico", [](Bytes& f) { f.clear(); }},
        TDamageCase{"HalfAHeader", "icon/multi.ico", [](Bytes& f) { f.resize(4); }},
        TDamageCase{"ReservedSet", "icon/multi.ico", [](Bytes& f) { f[0] = 1; }},
        TDamageCase{"Cursor", "icon/multi.ico", [](Bytes& f) { f[2] = 2; }},
        TDamageCase{"NoPictures", "icon/multi.ico", [](Bytes& f) { Put16(f, 4, 0); }},
        TDamageCase{"DirectoryPastEnd", "icon/large.ico", [](Bytes& f) { Put16(f, 4, 20); }},
        TDamageCase{"LastPictureCut", "icon/multi.ico", [](Bytes& f) { f.pop_back(); }},
        TDamageCase{"OffsetFarOut", "icon/multi.ico",
                    [](Bytes& f) { Put32(f, 6 + 12, 0xFFFFFFF0); }},
        TDamageCase{"SizeWrapsOffset", "icon/multi.ico",
                    [](Bytes& f) { Put32(f, 6 + 8, 0xFFFFFFFF); }},
        TDamageCase{"EmptyPicture", "icon/no32.ico", [](Bytes& f) { Put32(f, 6 + 16 + 8, 0); }}),
    DamageCaseName);

// Covers the state before any load, with no entry chosen (-1) and size 0 x 0, and then that both
// setters raise and leave the loaded size as it was.
TEST(IconSize, IsTheChosenPictureAndCannotBeChanged)
{
    TIcon icon;
    EXPECT_TRUE(icon.Empty());
    EXPECT_EQ(icon.CurrentEntry(), -1);
    EXPECT_EQ(icon.Width(), 0);
    EXPECT_EQ(icon.Height(), 0);

    LoadBytes(icon, ReadFixture("icon/multi.ico"));
    EXPECT_EQ(InvalidGraphicMessage([&] { icon.SetWidth(16); }),
              "Cannot change the size of an icon");
    EXPECT_EQ(InvalidGraphicMessage([&] { icon.SetHeight(16); }),
              "Cannot change the size of an icon");
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
}

// ---------------------------------------------------------------------------------------------
// Metafiles

struct TMetafileFixtureCase {
    const char* File;
    TMetafileKind Kind;
    // Where the first record starts: behind the headers for the two WMF kinds, and 0 for an EMF,
    // whose header is itself a record.
    size_t RecordsOffset;
    int Width;
    int Height;
};

class MetafileFixtureTest : public testing::TestWithParam<TMetafileFixtureCase> {};

TEST_P(MetafileFixtureTest, LoadsSizesAndWritesBackUnchanged)
{
    const TMetafileFixtureCase& c = GetParam();
    const Bytes file = ReadFixture(std::string("metafile/") + c.File);
    TMetafile metafile;
    LoadBytes(metafile, file);
    EXPECT_FALSE(metafile.Empty());
    EXPECT_EQ(metafile.Kind(), c.Kind);
    // Enhanced must agree with Kind, so both WMF kinds give false.
    EXPECT_EQ(metafile.Enhanced(), c.Kind == TMetafileKind::Emf);
    EXPECT_EQ(metafile.RecordsOffset(), c.RecordsOffset);
    EXPECT_EQ(metafile.Width(), c.Width);
    EXPECT_EQ(metafile.Height(), c.Height);
    EXPECT_TRUE(SaveBytes(metafile) == file) << "the written file differs from the one read";
}

// Sizes are pixels at 96 per inch, rounded to nearest: 300 * 96 / 1000 = 28.8 gives 29, and 5291 *
// 96 / 2540 = 199.97 gives 200. The records offset 40 is the 22-byte placeable header plus the
// 18-byte WMF header.
INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileFixtureTest,
    testing::Values(
        // 300 x 700 units at 1000 per inch: 28.8 x 67.2 pixels.
        TMetafileFixtureCase{"placeable.wmf", TMetafileKind::PlaceableWmf, 40, 29, 67},
        // Window extents 200 x 100, then 320 x 240: the last counts.
        TMetafileFixtureCase{"plain.wmf", TMetafileKind::Wmf, 18, 320, 240},
        // Frame 5291 x 2645 hundredths of a millimetre: 199.97 x 99.97 pixels.
        TMetafileFixtureCase{"frame.emf", TMetafileKind::Emf, 0, 200, 100},
        // Empty frame; bounds (0, 0)-(63, 31) include both edges.
        TMetafileFixtureCase{"bounds.emf", TMetafileKind::Emf, 0, 64, 32}),
    [](const auto& info) { return FixtureCaseName(info.param.File); });

struct TMetafileSizeCase {
    const char* Name;
    const char* Fixture;
    // Must leave a file that still loads, since the test checks sizes and expects no exception.
    std::function<void(Bytes&)> Change;
    int Width;
    int Height;
};

class MetafileSizeTest : public testing::TestWithParam<TMetafileSizeCase> {};

TEST_P(MetafileSizeTest, FollowsTheHeader)
{
    Bytes file = ReadFixture(GetParam().Fixture);
    GetParam().Change(file);
    TMetafile metafile;
    LoadBytes(metafile, file);
    EXPECT_EQ(metafile.Width(), GetParam().Width);
    EXPECT_EQ(metafile.Height(), GetParam().Height);
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileSizeTest,
    testing::Values(
        // Bounding box (100, -50)-(1100, 50) at 1000 units per inch: 96 x 9.6 pixels.
        TMetafileSizeCase{"PlaceableOffOrigin", "metafile/placeable.wmf",
                          [](Bytes& f) {
                              // The box is stored as left, top, right, bottom from offset 6, in
                              // 16-bit signed numbers. Top -50 is written as 0xFFCE; read as
                              // unsigned it would spoil the height of 100 units. The checksum is
                              // not brought up to date, so this case also needs a wrong checksum
                              // to be tolerated.
                              Put16(f, 6, 100);
                              Put16(f, 8, static_cast<uint16_t>(-50));
                              Put16(f, 10, 1100);
                              Put16(f, 12, 50);
                          },
                          96, 10},
        TMetafileSizeCase{"PlaceableFlipped", "metafile/placeable.wmf",
                          [](Bytes& f) {
                              // Left 300 and right 0 put the edges in reverse order. The width is
                              // the distance between them, 300 units, so it stays 29 pixels.
                              Put16(f, 6, 300);
                              Put16(f, 10, 0);
                          },
                          29, 67},
        TMetafileSizeCase{"PlaceableWrongChecksum", "metafile/placeable.wmf",
                          [](Bytes& f) { f[20] ^= 0xFF; }, 29, 67},
        // The window extent records (0x020C) of the fixture changed to another function.
        TMetafileSizeCase{"PlainWithoutWindowExtent", "metafile/plain.wmf",
                          [](Bytes& f) {
                              // Walks the records behind the 18-byte header. Each begins with a
                              // 32-bit size in 16-bit words, followed by the function number at
                              // byte 4. Six bytes are the smallest record, hence the loop
                              // condition.
                              for (size_t at = 18; at + 6 <= f.size();) {
                                  // Turns 0x020C into 0x030C and leaves the record's size alone,
                                  // so the file keeps its structure and just loses its window
                                  // extents.
                                  if (f[at + 4] == 0x0C && f[at + 5] == 0x02) f[at + 5] = 0x03;
                                  // Words to bytes. The low 16 bits of the size are enough for the
                                  // small records of this fixture; the walk relies on every size
                                  // being non-zero.
                                  at += 2 * (f[at] | f[at + 1] << 8);
                              }
                          },
                          0, 0},
        TMetafileSizeCase{"EmfFrameOffOrigin", "metafile/frame.emf",
                          [](Bytes& f) {
                              // Moves the frame's left edge to 1000 and its right edge 2540
                              // hundredths of a millimetre further, exactly one inch or 96 pixels.
                              // Using the right edge alone would give 134. The height is
                              // untouched.
                              Put32(f, 24, 1000);
                              Put32(f, 32, 1000 + 2540);
                          },
                          96, 100},
        TMetafileSizeCase{"EmfFrameOneDimensionEmpty", "metafile/frame.emf",
                          [](Bytes& f) {
                              // A frame that is empty in one direction is dropped as a whole: the
                              // width then comes from the bounds too. Their right edge is set to
                              // 149, and with both edges included that makes 150, not the 200 of
                              // the frame.
                              Put32(f, 36, 0);
                              Put32(f, 16, 149);
                          },
                          150, 100}),
    [](const auto& info) { return std::string(info.param.Name); });

class MetafileDamageTest : public testing::TestWithParam<TDamageCase> {};

// The counterpart of the icon damage test, with the metafile prefix in the message.
TEST_P(MetafileDamageTest, FailsWithInvalidGraphic)
{
    Bytes file = ReadFixture(GetParam().Fixture);
    GetParam().Damage(file);
    TMetafile metafile;
    const std::string message = InvalidGraphicMessage([&] { LoadBytes(metafile, file); });
    EXPECT_TRUE(StartsWith(message, "Invalid metafile: ")) << "have " << message;
    EXPECT_TRUE(metafile.Empty());
}

// Record layout of the fixtures: plain.wmf's first record at 18; frame.emf's header record is
// 108 bytes long, its last record (end, 20 bytes) ends the file.
constexpr const char* PlainWmf = "metafile/plain.wmf";
constexpr const char* PlaceableWmf = "metafile/placeable.wmf";
constexpr const char* FrameEmf = "metafile/frame.emf";

// WMF sizes count 16-bit words and EMF sizes count bytes. A WMF record needs at least 3 words, so
// 2 is too short, and dropping 6 bytes removes the end record. 0xFFFFFFFF words overflow 32 bits
// when doubled, so that case tests the range check. An EMF record needs 8 bytes for type and size
// and a multiple of 4, which 4 and 14 break. Offset 108 + 4 is the size field of the record after
// the header, and 84 is less than the 88 bytes of the smallest EMF header.
INSTANTIATE_TEST_SUITE_P(
    Metafile, MetafileDamageTest,
    testing::Values(
        TDamageCase{"NoData", PlainWmf, [](Bytes& f) { f.clear(); }},
        TDamageCase{"ShortHeader", PlainWmf, [](Bytes& f) { f.resize(12); }},
        TDamageCase{"NotAMetafile", PlainWmf, [](Bytes& f) { f[2] = 8; }},
        TDamageCase{"WmfCutInARecord", PlainWmf, [](Bytes& f) { f.resize(f.size() - 2); }},
        TDamageCase{"WmfNoEndRecord", PlainWmf, [](Bytes& f) { f.resize(f.size() - 6); }},
        TDamageCase{"WmfRecordTooShort", PlainWmf, [](Bytes& f) { Put32(f, 18, 2); }},
        TDamageCase{"WmfRecordPastEnd", PlainWmf, [](Bytes& f) { Put32(f, 18, 0xFFFFFFFF); }},
        TDamageCase{"PlaceableShortHeader", PlaceableWmf, [](Bytes& f) { f.resize(16); }},
        TDamageCase{"PlaceableCutInWmfHeader", PlaceableWmf, [](Bytes& f) { f.resize(30); }},
        TDamageCase{"PlaceableNoUnitsPerInch", PlaceableWmf, [](Bytes& f) { Put16(f, 14, 0); }},
        TDamageCase{"EmfHeaderTooShort", FrameEmf, [](Bytes& f) { Put32(f, 4, 84); }},
        TDamageCase{"EmfRecordSizeOdd", FrameEmf, [](Bytes& f) { Put32(f, 108 + 4, 14); }},
        TDamageCase{"EmfRecordTooShort", FrameEmf, [](Bytes& f) { Put32(f, 108 + 4, 4); }},
        TDamageCase{"EmfRecordPastEnd", FrameEmf, [](Bytes& f) { Put32(f, 108 + 4, 0xFFFFFFF0); }},
        TDamageCase{"EmfCutInARecord", FrameEmf, [](Bytes& f) { f.resize(f.size() - 4); }},
        TDamageCase{"EmfNoEndRecord", FrameEmf, [](Bytes& f) { f.resize(f.size() - 20); }}),
    DamageCaseName);

TEST(MetafileDisplaySize, IsKeptAnnouncedAndResetByLoading)
{
    const Bytes file = ReadFixture("metafile/frame.emf");
    TMetafile metafile;
    LoadBytes(metafile, file);
    int changes = 0;
    // Attached after the load, so the count covers the setters alone.
    metafile.OnChange = [&](TObject*) { ++changes; };

    metafile.SetWidth(300);
    metafile.SetHeight(150);
    // Setting the same height again must not announce a change, so three calls give a count of 2.
    metafile.SetHeight(150);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(metafile.Width(), 300);
    EXPECT_EQ(metafile.Height(), 150);
    EXPECT_TRUE(SaveBytes(metafile) == file) << "the display size must not change the file";
    // A refused value must leave the width at 300, as the check below confirms.
    EXPECT_EQ(InvalidGraphicMessage([&] { metafile.SetWidth(-1); }),
              "The size of a metafile cannot be negative");
    EXPECT_EQ(metafile.Width(), 300);

    // Loading the same file again drops the display size of 300 x 150 and returns to the size from
    // the header.
    LoadBytes(metafile, file);
    EXPECT_EQ(metafile.Width(), 200);
    EXPECT_EQ(metafile.Height(), 100);
}

// ---------------------------------------------------------------------------------------------
// What both classes share

struct TGraphicCase {
    const char* Name;
    // The class reference whose Create makes the object, which lets one test body serve both
    // classes through TGraphic.
    TGraphicClass Class;
    const char* Fixture;
    // A second valid file of the same class but with another size, so that the tests can tell
    // which of the two an object holds.
    const char* OtherFixture;
    const char* AssignError;
};

class IconMetafileTest : public testing::TestWithParam<TGraphicCase> {
protected:
    // Makes an object of the class under test and loads the fixture. The caller owns the result.
    std::unique_ptr<TGraphic> Loaded(const char* fixture)
    {
        std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
        LoadBytes(*graphic, ReadFixture(fixture));
        return graphic;
    }
};

TEST_P(IconMetafileTest, RefusesToAssignItselfToABitmap)
{
    const std::unique_ptr<TGraphic> graphic = Loaded(GetParam().Fixture);
    TBitmap bitmap;
    try {
        bitmap.Assign(graphic.get());
        // FAIL leaves the test function by returning, not by throwing, so the handler below sees
        // only what Assign raises.
        FAIL() << "nothing raised";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), GetParam().AssignError);
    }
}

TEST_P(IconMetafileTest, FailedLoadKeepsThePreviousPicture)
{
    const Bytes file = ReadFixture(GetParam().Fixture);
    const std::unique_ptr<TGraphic> graphic = Loaded(GetParam().Fixture);
    const int width = graphic->Width();
    const int height = graphic->Height();
    int changes = 0;
    // Attached after the good load, so any count above 0 comes from the failed one.
    graphic->OnChange = [&](TObject*) { ++changes; };

    // Damages the other fixture, not the one already loaded. If a failed load took over anything,
    // the size or the saved bytes would differ from before.
    Bytes damaged = ReadFixture(GetParam().OtherFixture);
    // One missing byte cuts into the last picture of the icon or the last record of the metafile,
    // so the error lies at the very end of the data.
    damaged.resize(damaged.size() - 1);
    EXPECT_THROW(LoadBytes(*graphic, damaged), EInvalidGraphic);

    EXPECT_EQ(changes, 0);
    EXPECT_EQ(graphic->Width(), width);
    EXPECT_EQ(graphic->Height(), height);
    EXPECT_TRUE(SaveBytes(*graphic) == file) << "the previous file was not kept";
}

TEST_P(IconMetafileTest, ReadsTheRestOfTheStreamFromItsPosition)
{
    const Bytes file = ReadFixture(GetParam().Fixture);
    // Seven filler bytes precede the file. Offsets inside the file count from its own start, so a
    // loader that took them from the start of the stream would miss by 7.
    Bytes container(7 + file.size(), 0xEE);
    std::copy(file.begin(), file.end(), container.begin() + 7);
    TMemoryViewStream stream(container.data(), static_cast<int64_t>(container.size()));
    stream.SetPosition(7);
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    graphic->LoadFromStream(stream);
    // Loading consumes everything up to the end of the stream.
    EXPECT_EQ(stream.Position(), stream.Size());
    EXPECT_TRUE(SaveBytes(*graphic) == file);
}

// Claims a size without holding any data, so that refusing happens before reading.
class TClaimingStream : public TStream {
public:
    explicit TClaimingStream(int64_t size) : size_(size) {}
    // Any read is reported as a test failure, because the size alone must be enough to refuse.
    int64_t Read(void*, int64_t) override
    {
        ADD_FAILURE() << "read from a stream that should have been refused";
        return 0;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    // Follows the usual seek rules without limiting the result, so seeking to the end with offset
    // 0 yields the claimed size.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                             : origin == TSeekOrigin::soCurrent ? position_
                                                                : size_;
        position_ = base + offset;
        return position_;
    }

private:
    int64_t size_;
    int64_t position_ = 0;
};

TEST_P(IconMetafileTest, RefusesFilesOver256MiB)
{
    // 256 * 2^20 + 1 = 268435457 bytes, one more than the limit.
    TClaimingStream stream((int64_t{256} << 20) + 1);
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    EXPECT_THROW(graphic->LoadFromStream(stream), EInvalidGraphic);
    EXPECT_TRUE(graphic->Empty());
}

TEST_P(IconMetafileTest, EmptyGraphicCannotBeSaved)
{
    std::unique_ptr<TGraphic> graphic = GetParam().Class->Create();
    EXPECT_TRUE(graphic->Empty());
    TMemoryStream stream;
    EXPECT_THROW(graphic->SaveToStream(stream), EInvalidGraphic);
    // The refusal has to come before the first write, so nothing is left in the target stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST_P(IconMetafileTest, AssignCopiesTheSameClassAndNullEmpties)
{
    const std::unique_ptr<TGraphic> source = Loaded(GetParam().Fixture);
    // The target starts out with the other fixture, so the checks below pass only if Assign really
    // replaces its contents.
    const std::unique_ptr<TGraphic> copy = Loaded(GetParam().OtherFixture);
    int changes = 0;
    copy->OnChange = [&](TObject*) { ++changes; };

    copy->Assign(source.get());
    EXPECT_EQ(copy->Width(), source->Width());
    EXPECT_EQ(copy->Height(), source->Height());
    EXPECT_TRUE(SaveBytes(*copy) == ReadFixture(GetParam().Fixture));

    copy->Assign(nullptr);
    EXPECT_TRUE(copy->Empty());
    EXPECT_EQ(copy->Width(), 0);
    // One notification for the copy and one for the emptying. The handler of the target stays
    // attached through both.
    EXPECT_EQ(changes, 2);
}

// Runs each test above once for each class. The assign errors are compared as complete texts, with
// the class name of the source inside.
INSTANTIATE_TEST_SUITE_P(
    IconMetafile, IconMetafileTest,
    testing::Values(
        TGraphicCase{"Icon", &TIcon::Class, "icon/multi.ico", "icon/no32.ico",
                     "TIcon を TBitmap に代入することはできません"},
        TGraphicCase{"Metafile", &TMetafile::Class, "metafile/frame.emf", "metafile/placeable.wmf",
                     "TMetafile を TBitmap に代入することはできません"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
