// Icons: loading, the choice of the shown picture, unchanged write-back, refusal of damaged files.
// The fixtures come from an independent writer (ImageMagick; see the script beside them).
#include <gtest/gtest.h>

#include "GraphicContract.h"
#include "GraphicFixtures.h"
#include "Icon.h"

namespace {

struct TIconFixtureCase {
    const char* File;
    size_t EntryCount;
    // Index of the shown picture in directory order, counted from 0.
    int CurrentEntry;
    int Width;
    int Height;
};

class IconFixtureTest : public testing::TestWithParam<TIconFixtureCase> {};

// Checks the directory and the chosen picture first, then that saving gives back the very bytes
// that were loaded.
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
        // The offset is relative to the whole file, which Data() therefore has to keep, directory
        // included.
        const uint8_t* picture = icon.Data().data() + entry.ImageOffset;
        EXPECT_TRUE(picture[0] == 40 || (picture[0] == 0x89 && picture[1] == 'P'))
            << "no picture at offset " << entry.ImageOffset;
    }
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
    uint8_t Width;
    uint8_t Height;
    uint16_t DirectoryBits;
    // The depth inside the picture itself. It stays 0 in the cases that give three values, where
    // the directory states the depth.
    uint16_t HeaderBits = 0;
};

// An icon file whose pictures are bare 40-byte DIB headers: all the directory rules look at.
Bytes MakeIcon(const std::vector<TPictureLayout>& pictures)
{
    constexpr size_t PictureBytes = 40;
    // Header of 6 bytes plus 16 for each entry. For three pictures that is 54, so they lie at 54,
    // 94 and 134, and the file ends at 174.
    const size_t directoryBytes = 6 + 16 * pictures.size();
    // Fields not written below stay 0, among them the width and height in each DIB header, so the
    // directory is the only source for the sizes.
    Bytes file(directoryBytes + PictureBytes * pictures.size());
    Put16(file, 2, 1);
    Put16(file, 4, static_cast<uint16_t>(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        const size_t entry = 6 + 16 * i;
        const size_t picture = directoryBytes + PictureBytes * i;
        file[entry] = pictures[i].Width;
        // A 0 here stands for 256, which does not fit into the byte; "ZeroMeans256" relies on it.
        file[entry + 1] = pictures[i].Height;
        Put16(file, entry + 4, 1);
        Put16(file, entry + 6, pictures[i].DirectoryBits);
        Put32(file, entry + 8, PictureBytes);
        Put32(file, entry + 12, static_cast<uint32_t>(picture));
        Put32(file, picture, PictureBytes);
        // Bit count field of the DIB header. "DepthFromPictureHeader" sets it to 24 while the
        // directory says 0, and so beats the 8-bit picture before it.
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

// Exact 32 x 32 pictures come first and are ranked by depth; otherwise area decides and depth
// breaks ties. On a full tie the earlier entry wins. "EqualAreaDeeper" shows both steps: 8 bits
// beat 4 at the same 48 x 48, and index 1 is kept over the identical index 2.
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
        // Zeroes the entry's depth: 6 for the file header, 16 for each earlier entry, 6 within the
        // entry. For entry 1 of large.ico that is offset 28.
        Put16(file, 6 + 16 * c.Entry + 6, 0);
        TIcon icon;
        LoadBytes(icon, file);
        EXPECT_EQ(icon.Entries()[c.Entry].BitCount, c.BitCount) << c.File;
    }
}

class IconDamageTest : public testing::TestWithParam<TDamageCase> {};

// Each case starts from an intact fixture, so the one change made to it is what causes the
// refusal. The icon must remain empty afterwards.
TEST_P(IconDamageTest, FailsWithInvalidGraphic)
{
    Bytes file = ReadFixture(GetParam().Fixture);
    GetParam().Damage(file);
    TIcon icon;
    const std::string message = InvalidGraphicMessage([&] { LoadBytes(icon, file); });
    EXPECT_TRUE(StartsWith(message, "Invalid icon: ")) << "have " << message;
    EXPECT_TRUE(icon.Empty());
}

// The cases go from the file header through the directory to the picture ranges. "OffsetFarOut"
// and "SizeWrapsOffset" use values near 2^32, where adding offset and size in 32 bits would wrap
// round to a small number and pass a simple comparison with the file size.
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

// Runs the shared IconMetafileTest cases for TIcon. The two fixtures show 32 x 32 and 48 x 48, so
// a picture kept or replaced by mistake is visible in the size. The expected assign error is
// compared as a whole text.
INSTANTIATE_TEST_SUITE_P(
    IconMetafile, IconMetafileTest,
    testing::Values(TGraphicCase{"Icon", &TIcon::Class, "icon/multi.ico", "icon/no32.ico",
                                 "TIcon を TBitmap に代入することはできません"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
