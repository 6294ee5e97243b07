// Editing EXIF and XMP for a target through exiv2: blocks it cannot read are dropped with a
// warning, never thrown, and the lock lets conversions run at once. What the targets keep is read
// back by exiv2 and by a walk over the EXIF directories of the test's own.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include <exiv2/exif.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <lcms2.h>

#include "MetadataEdit.h"
#include "TiffBlocks.h"

namespace {

// A little-endian EXIF block: one directory with Orientation and Make, and a GPS directory.
std::string ExifWithGps(uint16_t orientation)
{
    // The length is passed because the header contains zero bytes, at which a plain literal would
    // end. The last four bytes are the offset of the first directory, 8.
    std::string block("II*\0\x08\0\0\0", 8);
    // Low byte first, as the II mark demands; put32 builds on this and writes the low half first.
    const auto put16 = [&](uint16_t v) { block += static_cast<char>(v & 0xFF); block += static_cast<char>(v >> 8); };
    const auto put32 = [&](uint32_t v) { put16(static_cast<uint16_t>(v)); put16(static_cast<uint16_t>(v >> 16)); };
    // IFD0 at 8: three entries, then the next directory offset (none).
    put16(3);
    put16(0x010F); put16(2); put32(4); block += std::string("Cam\0", 4);       // Make
    put16(0x0112); put16(3); put32(1); put16(orientation); put16(0);          // Orientation
    // The GPS directory follows the first one directly: 8 bytes of header, 2 of entry count, 36 of
    // entries and 4 of next offset put it at 50. A further entry above must change both the count
    // and this sum.
    put16(0x8825); put16(4); put32(1); put32(8 + 2 + 3 * 12 + 4);             // GPS directory
    put32(0);
    // GPS IFD: version and latitude reference.
    put16(2);
    // Values of up to four bytes lie in the entry itself and must fill all four, hence the padding
    // here and in the latitude reference, whose count is 2.
    put16(0x0000); put16(1); put32(4); block += std::string("\2\3\0\0", 4);
    put16(0x0001); put16(2); put32(2); block += std::string("N\0\0\0", 4);
    put32(0);
    return block;
}

// The city is the location to remove; dc:format is the harmless neighbour by which the tests see
// that the packet was edited and not dropped.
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
    // Compared inside EXPECT_TRUE so that a failure does not print the binary block.
    EXPECT_TRUE(target.Exif == source.Exif);
    EXPECT_EQ(target.Xmp, source.Xmp);
}

// The tag must agree with the pixels. If they are still stored turned, 8 has to stay, or the
// picture would be shown lying; once they are upright it must read 1, or a viewer would turn them
// a second time.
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
    // The first block ends before the directory offset; the second is big-endian and its offset
    // points far past the end.
    std::vector<std::string> blocks = {std::string("II*\0", 4), std::string("MM\0*\xFF\xFF\xFF\xFF", 8),
                                       "not a TIFF structure at all"};
    const std::string whole = ExifWithGps(6);
    // The whole block has 80 bytes, so this adds eleven prefixes, of 9, 16 and so on up to 79
    // bytes. They end in the entry count, inside entries and inside the GPS directory.
    for (size_t length = 9; length < whole.size(); length += 7) blocks.push_back(whole.substr(0, length));
    // The fixed seed makes the same blocks on each run, so that a failure can be repeated.
    std::mt19937 random(16);
    for (int i = 0; i < 200; ++i) {
        std::string block = whole;
        // Up to four bytes change, since a position may be drawn twice. The value is drawn before
        // the position, because an assignment evaluates its right side first.
        for (int flips = 0; flips < 4; ++flips) block[random() % block.size()] = static_cast<char>(random());
        blocks.push_back(block);
    }
    for (const std::string& block : blocks) {
        TPictureMetadata source;
        source.Exif = block;
        // The same bytes also go in as XMP, so that the packet reader meets binary data too.
        source.Xmp = block;
        TPictureMetadata target;
        ASSERT_NO_THROW(target = MetadataForTarget(source, TMetadataChoice::NoLocation));
        EXPECT_TRUE(!target.Exif.empty() || !target.Warnings.empty()) << "EXIF dropped without a warning";
        EXPECT_TRUE(target.Xmp.empty()) << "a TIFF block is no XMP packet";
        EXPECT_NO_THROW(ExifOrientation(block));
        EXPECT_NO_THROW(ReadTiffMetadata(reinterpret_cast<const uint8_t*>(block.data()), block.size()));
    }
}

// A packet may bind a standard prefix to a namespace of its own; the files read after it must
// be edited as if it had never been read.
TEST(MetadataEdit, APacketsNamespacesDoNotReachTheNextFile)
{
    TPictureMetadata source;
    source.Xmp = XmpWithCity;
    // The reference result, taken before the hostile packet is read; the order of the three calls
    // is the point of the test.
    const TPictureMetadata alone = MetadataForTarget(source, TMetadataChoice::NoLocation);
    TPictureMetadata hostile;
    hostile.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                  "<rdf:Description rdf:about=\"\" xmlns:dc=\"urn:not-dublin-core/\" "
                  "xmlns:photoshop=\"urn:not-photoshop/\" dc:format=\"x\" photoshop:City=\"y\"/>"
                  "</rdf:RDF></x:xmpmeta>";
    // The result is of no interest. The call is made for what it might leave behind, as exiv2
    // keeps its registered namespaces in tables shared by the whole process.
    MetadataForTarget(hostile, TMetadataChoice::NoLocation);
    const TPictureMetadata after = MetadataForTarget(source, TMetadataChoice::NoLocation);
    EXPECT_EQ(after.Xmp, alone.Xmp);
    EXPECT_NE(after.Xmp.find("http://purl.org/dc/elements/1.1/"), std::string::npos) << after.Xmp;
}

TEST(MetadataEdit, ConversionsRunAtOnce)
{
    TPictureMetadata source;
    source.Exif = ExifWithGps(3);
    source.Xmp = XmpWithCity;
    // Worked out on one thread first, as the measure for the 160 conversions below.
    const TPictureMetadata want = MetadataForTarget(source, TMetadataChoice::NoLocation);
    // Sized before the threads start, so that each writes its own element and the vector never
    // moves.
    std::vector<std::string> results(8);
    {
        // The inner scope joins the threads: jthread's destructor waits, so the results are
        // complete when they are read below. The index is captured by value because the loop goes
        // on changing it.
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

// Location in each place a camera, a drone or an editor puts it. NoLocation must remove every
// trace of it (neither exiv2 nor a walk over the directories finds it, nor do its bytes remain),
// keep the fields beside it, and info must see it in the source and not in the target.
struct TLocationRow {
    // Becomes part of the test's name, so it must be unique and hold letters and digits only.
    const char* Name;
    std::string Exif;
    std::string Xmp;
    // Keys as exiv2 spells them. They must be in the source and missing from the target; the list
    // may be empty where the bytes and the directory walk are proof enough.
    std::vector<std::string> GoneKeys;
    // Raw bytes searched for in the whole target, which also finds a value that no directory entry
    // points to any more.
    std::vector<std::string> GoneBytes;
    // A field beside the location that must survive, so that dropping the whole block does not
    // pass the test.
    std::string KeptKey;
};

// googletest finds this by the argument's type and prints the name in place of a dump of the
// struct's bytes.
void PrintTo(const TLocationRow& row, std::ostream* out)
{
    *out << row.Name;
}


std::string PrintRowName(const ::testing::TestParamInfo<TLocationRow>& info)
{
    return info.param.Name;
}

using namespace tiff_blocks;

// 35 degrees, 39 minutes and 31.4159 seconds. Three rationals take 24 bytes, too many for the
// entry, so the value lies elsewhere in the block and could stay behind when merely the entry is
// removed.
const TEntry Latitude = RationalsEntry(0x0002, {{35, 1}, {39, 1}, {314159, 10000}});

TDirectory GpsDirectory()
{
    return {{AsciiEntry(0x0001, "N"), Latitude}};
}

// Simple properties go in as attributes of the description, structures and lists as elements
// inside it. Each prefix used in either must be declared in namespaces.
std::string XmpPacket(const std::string& namespaces, const std::string& attributes, const std::string& elements)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" " + namespaces + " " + attributes + ">" + elements +
           "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::vector<TLocationRow> LocationRows()
{
    const TEntry make = AsciiEntry(0x010F, "Camera maker");
    // The numbers given to PointerEntry, and the one after a directory's entries, are places in
    // the list of directories, counted from 0. Some kept fields only look like locations:
    // SubjectLocation is a spot within the picture, and CiAdrCity belongs to the creator's
    // address. The vendor's gpsfix value of 3 is not among the bytes searched for, since the
    // namespace address in the packet holds a 3 as well.
    return {
        {"GpsFromIfd0", TiffBlock({{{make, PointerEntry(GpsPointerTag, 1)}}, GpsDirectory()}), "",
         {"Exif.GPSInfo.GPSLatitude", "Exif.Image.GPSTag"}, {Latitude.Value}, "Exif.Image.Make"},
        {"GpsFromIfd1", TiffBlock({{{make}, 1}, {{PointerEntry(GpsPointerTag, 2)}}, GpsDirectory()}), "",
         {"Exif.Thumbnail.GPSTag"}, {Latitude.Value}, "Exif.Image.Make"},
        {"GpsFromTheExifDirectory",
         TiffBlock({{{make, PointerEntry(ExifPointerTag, 1)}}, {{ShortEntry(0x8827, 200), PointerEntry(GpsPointerTag, 2)}},
                    GpsDirectory()}),
         "", {}, {Latitude.Value}, "Exif.Photo.ISOSpeedRatings"},
        {"DroneXmp", "",
         XmpPacket("xmlns:drone-dji=\"http://www.dji.com/drone-dji/1.0/\"",
                   "drone-dji:GpsLatitude=\"+35.6586\" drone-dji:GpsLongitude=\"+139.7454\" "
                   "drone-dji:AbsoluteAltitude=\"+52.25\" drone-dji:RelativeAltitude=\"+30.5\" "
                   "drone-dji:FlightYawDegree=\"+12.5\"", ""),
         {"Xmp.drone-dji.GpsLatitude", "Xmp.drone-dji.AbsoluteAltitude"}, {"35.6586", "139.7454", "52.25", "30.5"},
         "Xmp.drone-dji.FlightYawDegree"},
        {"ExifInXmp", "",
         XmpPacket("xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"",
                   "exif:GPSLatitude=\"35,39.5N\" exif:GPSAltitude=\"5225/100\"",
                   "<exif:SubjectLocation><rdf:Seq><rdf:li>20</rdf:li><rdf:li>30</rdf:li></rdf:Seq></exif:SubjectLocation>"),
         {"Xmp.exif.GPSLatitude", "Xmp.exif.GPSAltitude"}, {"35,39.5N", "5225/100"}, "Xmp.exif.SubjectLocation"},
        {"IptcLocationStructures", "",
         XmpPacket("xmlns:Iptc4xmpExt=\"http://iptc.org/std/Iptc4xmpExt/2008-02-29/\" "
                   "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\" "
                   "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\"",
                   "Iptc4xmpCore:Location=\"Shiba Park\"",
                   "<Iptc4xmpExt:LocationShown><rdf:Bag><rdf:li rdf:parseType=\"Resource\">"
                   "<Iptc4xmpExt:City>Minato</Iptc4xmpExt:City><exif:GPSLatitude>35,39.5N</exif:GPSLatitude>"
                   "</rdf:li></rdf:Bag></Iptc4xmpExt:LocationShown>"
                   "<Iptc4xmpCore:CreatorContactInfo rdf:parseType=\"Resource\">"
                   "<Iptc4xmpCore:CiAdrCity>Osaka</Iptc4xmpCore:CiAdrCity></Iptc4xmpCore:CreatorContactInfo>"),
         {"Xmp.iptc.Location", "Xmp.iptcExt.LocationShown"}, {"Shiba Park", "Minato", "35,39.5N"},
         "Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity"},
        {"VendorNamesInLowerCase", "",
         XmpPacket("xmlns:cam=\"http://example.com/cam/1.0/\"",
                   "cam:latitude=\"35.6586\" cam:gpsfix=\"3\" cam:lens=\"wide\"", ""),
         {"Xmp.cam.latitude", "Xmp.cam.gpsfix"}, {"35.6586"}, "Xmp.cam.lens"},
    };
}

// Reads the blocks with exiv2 directly and not through the code under test. EXIF and XMP keys can
// share one list because their prefixes differ.
std::vector<std::string> KeysOf(const TPictureMetadata& metadata)
{
    std::vector<std::string> keys;
    Exiv2::ExifData exif;
    // An empty block is a normal case here, as the rows carry either EXIF or XMP, and is not
    // handed to the decoder.
    if (!metadata.Exif.empty())
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(metadata.Exif.data()),
                                  static_cast<uint32_t>(metadata.Exif.size()));
    for (const Exiv2::Exifdatum& datum : exif) keys.push_back(datum.key());
    Exiv2::XmpData xmp;
    if (!metadata.Xmp.empty()) Exiv2::XmpParser::decode(xmp, metadata.Xmp);
    for (const Exiv2::Xmpdatum& datum : xmp) keys.push_back(datum.key());
    return keys;
}

bool Holds(const std::vector<std::string>& keys, const std::string& key)
{
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

class LocationRemoval : public ::testing::TestWithParam<TLocationRow> {};

TEST_P(LocationRemoval, InfoSeesItAndNoLocationLeavesNoTrace)
{
    const TLocationRow& row = GetParam();
    TPictureMetadata source;
    source.Exif = row.Exif;
    source.Xmp = row.Xmp;
    // One of the two is enough, since a row fills just one of the blocks.
    EXPECT_TRUE(ExifHasLocation(source.Exif) || XmpHasLocation(source.Xmp)) << "info must say location yes";
    const std::vector<std::string> sourceKeys = KeysOf(source);
    // Without this, a misspelt key or a fixture exiv2 cannot read would make the later check for
    // its absence pass for nothing.
    for (const std::string& key : row.GoneKeys) ASSERT_TRUE(Holds(sourceKeys, key)) << "the fixture lacks " << key;

    const TPictureMetadata target = MetadataForTarget(source, TMetadataChoice::NoLocation);
    EXPECT_TRUE(target.Warnings.empty());
    EXPECT_FALSE(ExifHasLocation(target.Exif)) << "info must say location no";
    EXPECT_FALSE(XmpHasLocation(target.Xmp)) << "info must say location no";
    const std::vector<std::string> targetKeys = KeysOf(target);
    for (const std::string& key : row.GoneKeys) EXPECT_FALSE(Holds(targetKeys, key)) << key;
    EXPECT_TRUE(Holds(targetKeys, row.KeptKey)) << "fields beside the location stay: " << row.KeptKey;
    // The two blocks are searched as one string, so a row need not say which of them held the
    // bytes.
    for (const std::string& bytes : row.GoneBytes)
        EXPECT_EQ((target.Exif + target.Xmp).find(bytes), std::string::npos) << "the location's bytes remain";
    if (!row.Exif.empty()) {
        // A second reading that does not rely on exiv2: the directories must still be well formed
        // after the edit, and no pointer may be left, not even to an emptied GPS directory.
        const TWalk walk = WalkTiff(target.Exif);
        EXPECT_TRUE(walk.Sound);
        EXPECT_EQ(walk.Tags.count(GpsPointerTag), 0u) << "a GPS pointer remains";
    }
}

INSTANTIATE_TEST_SUITE_P(Places, LocationRemoval, ::testing::ValuesIn(LocationRows()), PrintRowName);

// Damaged blocks: a profile lcms2 cannot use is dropped, an EXIF block exiv2 reads only in part
// is written anew from what it read, each with a warning; sound blocks pass unchanged and
// silently.
struct TDamagedRow {
    const char* Name;
    // What goes in. The rows fill either the profile or the EXIF block, so that the single warning
    // expected can be traced to it.
    TPictureMetadata Source;
    // The start of the warning; empty when the blocks must pass unchanged.
    std::string Warning;
};

void PrintTo(const TDamagedRow& row, std::ostream* out)
{
    *out << row.Name;
}


std::string DamagedRowName(const ::testing::TestParamInfo<TDamagedRow>& info)
{
    return info.param.Name;
}

// Takes over the profile and closes it, so the caller must not use the handle again.
std::string SavedProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With no buffer lcms2 just reports the size needed; the second call then writes into a string
    // of that length.
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

std::string SrgbProfile()
{
    return SavedProfile(cmsCreate_sRGBProfile());
}

std::string GreyProfile()
{
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    const std::string bytes = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    // Freed after SavedProfile is done, so that the curve outlives the profile built from it.
    cmsFreeToneCurve(gamma);
    return bytes;
}

// The fixed seed gives the same bytes each time, and a shorter result is the beginning of a longer
// one.
std::string RandomBytes(size_t size)
{
    std::mt19937 random(5000);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

TPictureMetadata WithIcc(const std::string& icc)
{
    TPictureMetadata metadata;
    metadata.Icc = icc;
    return metadata;
}

TPictureMetadata WithExif(const std::string& exif)
{
    TPictureMetadata metadata;
    metadata.Exif = exif;
    return metadata;
}

std::vector<TDamagedRow> DamagedRows()
{
    // The maker's name fits in its entry, so that it lies before where the cut block ends.
    const TEntry make = AsciiEntry(0x010F, "Cam");
    // Four entries leave room for a cut in the middle of the directory. The model and the program
    // name are longer than four bytes, so they lie behind the entries and are lost with the cut.
    const std::string fourEntries = TiffBlock(
        {{{make, AsciiEntry(0x0110, "Model"), ShortEntry(0x0112, 1), AsciiEntry(0x0131, "Editing program")}}});
    // The EXIF cut falls at byte 40: 8 of header, 2 of count, two whole entries and 6 bytes of the
    // third, so the maker is still readable. The profile with random tags keeps the 128-byte ICC
    // header and the tag count, so the damage starts at the tag table. In the row where the second
    // directory names the first as its next, a reader that followed the chain blindly would never
    // end.
    return {
        {"SrgbProfile", WithIcc(SrgbProfile()), ""},
        {"GreyProfile", WithIcc(GreyProfile()), ""},
        {"RandomProfile", WithIcc(RandomBytes(5000)), "ICC profile dropped"},
        {"ProfileCutShort", WithIcc(SrgbProfile().substr(0, SrgbProfile().size() / 2)), "ICC profile dropped"},
        {"ProfileWithRandomTags", WithIcc(SrgbProfile().substr(0, 132) + RandomBytes(SrgbProfile().size() - 132)),
         "ICC profile dropped"},
        {"SoundExif", WithExif(fourEntries), ""},
        {"ExifWithoutEntries", WithExif(TiffBlock({{{}}})), ""},
        {"ExifCutInIfd0", WithExif(fourEntries.substr(0, 8 + 2 + 12 * 2 + 6)), "EXIF data partly dropped"},
        {"Ifd1PointsBackAtIfd0", WithExif(TiffBlock({{{make}, 1}, {{AsciiEntry(0x0131, "Editing program")}, 0}})),
         "EXIF data partly dropped"},
        {"ExifWithoutStructure", WithExif("not a TIFF structure at all"), "EXIF data dropped"},
    };
}

class DamagedBlocks : public ::testing::TestWithParam<TDamagedRow> {};

TEST_P(DamagedBlocks, AreDroppedWithAWarningAndSoundOnesPass)
{
    const TDamagedRow& row = GetParam();
    // Both choices are tried because damage must be found even when there is nothing to remove.
    for (const TMetadataChoice choice : {TMetadataChoice::All, TMetadataChoice::NoLocation}) {
        const TPictureMetadata target = MetadataForTarget(row.Source, choice);
        if (row.Warning.empty()) {
            // The message is built only when the check fails, which means that there is a warning;
            // front() is therefore never called on an empty list.
            EXPECT_TRUE(target.Warnings.empty()) << target.Warnings.front();
            EXPECT_TRUE(target.Icc == row.Source.Icc) << "a sound profile passes byte for byte";
            // Checks just that the block is still there or still missing; a directory without
            // entries must not be taken for a missing block.
            EXPECT_EQ(target.Exif.empty(), row.Source.Exif.empty());
            continue;
        }
        ASSERT_EQ(target.Warnings.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix. It tells a block partly dropped from one dropped whole.
        EXPECT_EQ(target.Warnings[0].rfind(row.Warning, 0), 0u) << target.Warnings[0];
        EXPECT_TRUE(target.Icc.empty()) << "a damaged profile is never carried";
        // Nothing is left to examine for the profile rows and for the text that is no TIFF
        // structure; the checks below are for blocks written anew.
        if (target.Exif.empty()) continue;
        EXPECT_TRUE(WalkTiff(target.Exif).Sound) << "the EXIF block was copied with its damage";
        EXPECT_TRUE(Holds(KeysOf(target), "Exif.Image.Make")) << "what exiv2 read stays";
        EXPECT_FALSE(ExifHasLocation(target.Exif));
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamagedBlocks, ::testing::ValuesIn(DamagedRows()), DamagedRowName);

}  // namespace
