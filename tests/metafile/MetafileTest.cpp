// Metafiles: loading, the size rules, unchanged write-back, refusal of damaged files. The fixtures
// come from an independent writer (libuemf; see the scripts beside them).
#include <gtest/gtest.h>

#include "GraphicContract.h"
#include "GraphicFixtures.h"
#include "Metafile.h"

namespace {

// One fixture file with everything loading must report about it. The file name doubles as the
// source of the test's name, so it has to differ between cases.
struct TMetafileFixtureCase {
    const char* File;
    TMetafileKind Kind;
    // Byte position of the first record. A plain Windows metafile has an 18-byte header; a
    // placeable one puts 22 bytes before that, giving 40; an enhanced metafile's header is itself
    // a record, hence 0.
    size_t RecordsOffset;
    int Width;
    int Height;
};

class MetafileFixtureTest : public testing::TestWithParam<TMetafileFixtureCase> {};

// Loading and saving must be a byte-exact round trip, whatever sizes were worked out from the
// header in between.
TEST_P(MetafileFixtureTest, LoadsSizesAndWritesBackUnchanged)
{
    const TMetafileFixtureCase& c = GetParam();
    const Bytes file = ReadFixture(std::string("metafile/") + c.File);
    TMetafile metafile;
    LoadBytes(metafile, file);
    EXPECT_FALSE(metafile.Empty());
    EXPECT_EQ(metafile.Kind(), c.Kind);
    EXPECT_EQ(metafile.Enhanced(), c.Kind == TMetafileKind::Emf);
    EXPECT_EQ(metafile.RecordsOffset(), c.RecordsOffset);
    EXPECT_EQ(metafile.Width(), c.Width);
    EXPECT_EQ(metafile.Height(), c.Height);
    // The comparison sits inside EXPECT_TRUE so that a failure prints the short message rather
    // than both byte vectors.
    EXPECT_TRUE(SaveBytes(metafile) == file) << "the written file differs from the one read";
}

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
    // Edits the fixture's bytes in place before loading, so each size rule is tested without a
    // file of its own.
    std::function<void(Bytes&)> Change;
    int Width;
    int Height;
};

class MetafileSizeTest : public testing::TestWithParam<TMetafileSizeCase> {};

// Every changed file here must still load: these are unusual headers, not damaged ones.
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
                              // The box is stored as left, top, right, bottom in signed 16-bit
                              // values at bytes 6, 8, 10 and 12. The size comes from differences:
                              // 1100 - 100 = 1000 units wide and 50 - (-50) = 100 high.
                              Put16(f, 6, 100);
                              Put16(f, 8, static_cast<uint16_t>(-50));
                              Put16(f, 10, 1100);
                              Put16(f, 12, 50);
                          },
                          96, 10},
        TMetafileSizeCase{"PlaceableFlipped", "metafile/placeable.wmf",
                          [](Bytes& f) {
                              // Left 300 and right 0 give a width of -300; its magnitude counts,
                              // so the result is still 28.8, rounded to 29.
                              Put16(f, 6, 300);
                              Put16(f, 10, 0);
                          },
                          29, 67},
        TMetafileSizeCase{"PlaceableWrongChecksum", "metafile/placeable.wmf",
                          [](Bytes& f) { f[20] ^= 0xFF; }, 29, 67},
        // The window extent records (0x020C) of the fixture changed to another function.
        TMetafileSizeCase{"PlainWithoutWindowExtent", "metafile/plain.wmf",
                          [](Bytes& f) {
                              // Walks the records by their own length, counted in 16-bit words,
                              // hence the doubling. Only the function number at byte 4 changes, so
                              // the record chain stays intact and the file loads, but without an
                              // extent its size is 0 x 0.
                              for (size_t at = 18; at + 6 <= f.size();) {
                                  if (f[at + 4] == 0x0C && f[at + 5] == 0x02) f[at + 5] = 0x03;
                                  at += 2 * (f[at] | f[at + 1] << 8);
                              }
                          },
                          0, 0},
        TMetafileSizeCase{"EmfFrameOffOrigin", "metafile/frame.emf",
                          [](Bytes& f) {
                              // Frame left and right are at bytes 24 and 32. The width is their
                              // difference, 2540 hundredths of a millimetre or one inch, so 96
                              // pixels; the height keeps the fixture's 100.
                              Put32(f, 24, 1000);
                              Put32(f, 32, 1000 + 2540);
                          },
                          96, 100},
        TMetafileSizeCase{"EmfFrameOneDimensionEmpty", "metafile/frame.emf",
                          [](Bytes& f) {
                              // A frame bottom of 0 empties just the height, yet both dimensions
                              // then come from the bounds: with the right edge at 149 the width is
                              // 150, not the frame's 200.
                              Put32(f, 36, 0);
                              Put32(f, 16, 149);
                          },
                          150, 100}),
    [](const auto& info) { return std::string(info.param.Name); });

class MetafileDamageTest : public testing::TestWithParam<TDamageCase> {};

TEST_P(MetafileDamageTest, FailsWithInvalidGraphic)
{
    Bytes file = ReadFixture(GetParam().Fixture);
    GetParam().Damage(file);
    TMetafile metafile;
    const std::string message = InvalidGraphicMessage([&] { LoadBytes(metafile, file); });
    EXPECT_TRUE(StartsWith(message, "Invalid metafile: ")) << "have " << message;
    // A failed load must not leave a partly read picture behind.
    EXPECT_TRUE(metafile.Empty());
}

// Record layout of the fixtures: plain.wmf's first record at 18; frame.emf's header record is
// 108 bytes long, its last record (end, 20 bytes) ends the file.
constexpr const char* PlainWmf = "metafile/plain.wmf";
constexpr const char* PlaceableWmf = "metafile/placeable.wmf";
constexpr const char* FrameEmf = "metafile/frame.emf";

// Record sizes are 16-bit words in a Windows metafile and bytes in an enhanced one. The huge sizes
// also catch 32-bit wraparound: 108 + 0xFFFFFFF0 would wrap to 92, which looks inside the file.
// Cutting 6 or 20 bytes removes exactly the end record, leaving the earlier ones whole.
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
    metafile.OnChange = [&](TObject*) { ++changes; };

    metafile.SetWidth(300);
    metafile.SetHeight(150);
    // Setting the same height again must not announce a change, so the count stays at two.
    metafile.SetHeight(150);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(metafile.Width(), 300);
    EXPECT_EQ(metafile.Height(), 150);
    EXPECT_TRUE(SaveBytes(metafile) == file) << "the display size must not change the file";
    EXPECT_EQ(InvalidGraphicMessage([&] { metafile.SetWidth(-1); }),
              "The size of a metafile cannot be negative");
    // The refused width leaves the earlier one in place.
    EXPECT_EQ(metafile.Width(), 300);

    // Loading again drops the 300 x 150 set above and returns to the size from the file's frame.
    LoadBytes(metafile, file);
    EXPECT_EQ(metafile.Width(), 200);
    EXPECT_EQ(metafile.Height(), 100);
}

// Runs the shared IconMetafileTest suite for TMetafile with an enhanced and a placeable file. The
// Japanese text says that a TMetafile cannot be assigned to a TBitmap.
INSTANTIATE_TEST_SUITE_P(
    IconMetafile, IconMetafileTest,
    testing::Values(TGraphicCase{"Metafile", &TMetafile::Class, "metafile/frame.emf",
                                 "metafile/placeable.wmf",
                                 "TMetafile を TBitmap に代入することはできません"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
