// Editing EXIF and XMP for a target through exiv2: blocks it cannot read are dropped with a
// warning, never thrown, and the lock lets conversions run at once.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "MetadataEdit.h"

namespace {

// A little-endian EXIF block: one directory with Orientation and Make, and a GPS directory.
std::string ExifWithGps(uint16_t orientation)
{
    std::string block("II*\0\x08\0\0\0", 8);
    const auto put16 = [&](uint16_t v) { block += static_cast<char>(v & 0xFF); block += static_cast<char>(v >> 8); };
    const auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); };
    // IFD0 at 8: three entries, then the next directory offset (none).
    put16(3);
    put16(0x010F); put16(2); put32(4); block += std::string("Cam\0", 4);       // Make
    put16(0x0112); put16(3); put32(1); put16(orientation); put16(0);          // Orientation
    put16(0x8825); put16(4); put32(1); put32(8 + 2 + 3 * 12 + 4);             // GPS directory
    put32(0);
    // GPS IFD: version and latitude reference.
    put16(2);
    put16(0x0000); put16(1); put32(4); block += std::string("\2\3\0\0", 4);
    put16(0x0001); put16(2); put32(2); block += std::string("N\0\0\0", 4);
    put32(0);
    return block;
}

const char* const XmpWithCity =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" photoshop:City=\"Tokyo\" dc:format=\"image/jpeg\"/>"
    "</rdf:RDF></x:xmpmeta>";

TEST(MetadataEdit, ReadsOrientationAndLocation)
{
    EXPECT_EQ(ExifOrientation(ExifWithGps(6)), std::optional<int>(6));
    EXPECT_EQ(ExifOrientation(ExifWithGps(9)), std::nullopt) << "9 is no orientation";
    EXPECT_TRUE(ExifHasLocation(ExifWithGps(1)));
    EXPECT_TRUE(XmpHasLocation(XmpWithCity));
}

TEST(MetadataEdit, NoLocationRemovesGpsAndCityAndKeepsTheRest)
{
    TPictureMetadata source;
    source.Exif = ExifWithGps(1);
    source.Xmp = XmpWithCity;
    const TPictureMetadata target = MetadataForTarget(source, TMetadataChoice::NoLocation);
    EXPECT_FALSE(ExifHasLocation(target.Exif));
    EXPECT_FALSE(XmpHasLocation(target.Xmp));
    EXPECT_NE(target.Xmp.find("image/jpeg"), std::string::npos) << target.Xmp;
    EXPECT_EQ(ExifOrientation(target.Exif), std::optional<int>(1)) << "the rest of the EXIF stays readable";
    EXPECT_TRUE(target.Warnings.empty());
}

TEST(MetadataEdit, UntouchedBlocksStayByteForByte)
{
    TPictureMetadata source;
    source.Exif = ExifWithGps(1);
    source.Xmp = XmpWithCity;
    const TPictureMetadata target = MetadataForTarget(source, TMetadataChoice::All);
    EXPECT_TRUE(target.Exif == source.Exif);
    EXPECT_EQ(target.Xmp, source.Xmp);
}

TEST(MetadataEdit, OrientationStaysWhenTheStoredPixelsWereKept)
{
    TPictureMetadata source;
    source.Exif = ExifWithGps(8);
    source.StoredOrientationKept = true;
    EXPECT_EQ(ExifOrientation(MetadataForTarget(source, TMetadataChoice::All).Exif), std::optional<int>(8));
    source.StoredOrientationKept = false;
    EXPECT_EQ(ExifOrientation(MetadataForTarget(source, TMetadataChoice::All).Exif), std::optional<int>(1));
}

// Cut, garbled and random blocks: each is either kept readable or dropped with a warning.
TEST(MetadataEdit, HostileBlocksAreDroppedWithAWarningNeverThrown)
{
    std::vector<std::string> blocks = {std::string("II*\0", 4), std::string("MM\0*\xFF\xFF\xFF\xFF", 8),
                                       "not a TIFF structure at all"};
    const std::string whole = ExifWithGps(6);
    for (size_t length = 9; length < whole.size(); length += 7) blocks.push_back(whole.substr(0, length));
    std::mt19937 random(16);
    for (int i = 0; i < 200; ++i) {
        std::string block = whole;
        for (int flips = 0; flips < 4; ++flips) block[random() % block.size()] = static_cast<char>(random());
        blocks.push_back(block);
    }
    for (const std::string& block : blocks) {
        TPictureMetadata source;
        source.Exif = block;
        source.Xmp = block;
        TPictureMetadata target;
        ASSERT_NO_THROW(target = MetadataForTarget(source, TMetadataChoice::NoLocation));
        EXPECT_TRUE(!target.Exif.empty() || !target.Warnings.empty()) << "EXIF dropped without a warning";
        EXPECT_TRUE(target.Xmp.empty()) << "a TIFF block is no XMP packet";
        EXPECT_NO_THROW(ExifOrientation(block));
        EXPECT_NO_THROW(ReadTiffMetadata(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    }
}

TEST(MetadataEdit, ConversionsRunAtOnce)
{
    TPictureMetadata source;
    source.Exif = ExifWithGps(3);
    source.Xmp = XmpWithCity;
    const TPictureMetadata want = MetadataForTarget(source, TMetadataChoice::NoLocation);
    std::vector<std::string> results(8);
    {
        std::vector<std::jthread> workers;
        for (size_t i = 0; i < results.size(); ++i)
            workers.emplace_back([&, i] {
                for (int round = 0; round < 20; ++round) {
                    const TPictureMetadata target = MetadataForTarget(source, TMetadataChoice::NoLocation);
                    results[i] = target.Exif + target.Xmp;
                }
            });
    }
    for (const std::string& result : results) EXPECT_TRUE(result == want.Exif + want.Xmp);
}

}  // namespace
