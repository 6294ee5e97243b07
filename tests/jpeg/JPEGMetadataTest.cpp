// The JPEG graphic's metadata: ICC profiles reassembled from their numbered APP2 markers (and
// refused when the numbering is inconsistent), profiles split again for writing, metadata markers
// replaced in a coded file, and the sides of a picture stored turned.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "JPEG.h"
#include "JPEGMetadata.h"
#include "Streams.h"

namespace {

// Root of the test pictures; VESK_TEST_DATA_DIR must be defined by the build as a string literal,
// or the file does not compile.
const std::string Photos = std::string(VESK_TEST_DATA_DIR) + "/photo";

std::vector<uint8_t> FileBytes(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    return ReadToEnd(file);
}

// An ICC marker: signature, sequence number, marker count, then the chunk.
std::string IccMarker(int sequence, int count, const std::string& chunk)
{
    // The two casts append raw bytes, not digits: IccMarker(1, 3, "ab") ends in the bytes 01 03
    // 'a' 'b'. A number over 255 would lose its high bits.
    return JpegMarkerLayout::IccSignature + static_cast<char>(sequence) + static_cast<char>(count) + chunk;
}

// orient-1.jpg with its own APP markers replaced by the given APP2 payloads.
std::vector<uint8_t> JpegWithApp2(const std::vector<std::string>& payloads)
{
    const std::vector<uint8_t> source = FileBytes(Photos + "/orient-1.jpg");
    // The two bytes of the start-of-image marker stay; the walk over the APP markers begins right
    // behind them.
    std::vector<uint8_t> out(source.begin(), source.begin() + 2);
    size_t position = 2;
    // A marker is FF, its code, then a big-endian length that counts its own two bytes but not the
    // two of the marker, so each step is 2 + length. The JFIF header (E0) is skipped like the
    // rest, and the walk ends at the first marker outside E0 to EF.
    while (source[position] == 0xFF && source[position + 1] >= 0xE0 && source[position + 1] <= 0xEF)
        position += 2 + (size_t{source[position + 2]} << 8 | source[position + 3]);
    for (const std::string& payload : payloads) {
        // The length field counts itself, so "ab" gives 4. A payload over 65533 bytes would
        // overflow the two length bytes and spoil every marker after it.
        const size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    }
    out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(position), source.end());
    return out;
}

// Runs the bytes through the graphic's ordinary loading and returns its metadata by value, since
// the graphic ends with the function.
TPictureMetadata LoadMetadata(const std::vector<uint8_t>& bytes)
{
    TJPEGImage jpeg;
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    jpeg.LoadFromStream(stream);
    return jpeg.Metadata;
}

struct TIccRow {
    const char* Name;
    std::vector<std::string> Markers;
    std::string Profile;  // empty: dropped with a warning
};

class JpegIccMarkers : public ::testing::TestWithParam<TIccRow> {};

TEST_P(JpegIccMarkers, ReassembleOrDropTheProfile)
{
    // One load yields both results: the profile and the warnings it left behind.
    const TPictureMetadata metadata = LoadMetadata(JpegWithApp2(GetParam().Markers));
    EXPECT_EQ(metadata.Icc, GetParam().Profile);
    // An empty expected profile stands for a refused sequence, which must leave exactly one
    // warning, not one for each bad marker. An accepted profile must leave none.
    EXPECT_EQ(metadata.Warnings.size(), GetParam().Profile.empty() ? 1u : 0u)
        << (metadata.Warnings.empty() ? "no warning" : metadata.Warnings.front());
}

// The accepted rows hold each number from 1 to the shared count once, in whatever order. Each
// refused row breaks one part of that rule; "cut_header" ends after its sequence byte, so it has
// no marker count at all.
INSTANTIATE_TEST_SUITE_P(
    Sequences, JpegIccMarkers,
    ::testing::Values(
        TIccRow{"one_marker", {IccMarker(1, 1, "whole")}, "whole"},
        TIccRow{"in_order", {IccMarker(1, 3, "ab"), IccMarker(2, 3, "cd"), IccMarker(3, 3, "ef")}, "abcdef"},
        TIccRow{"out_of_order", {IccMarker(3, 3, "ef"), IccMarker(1, 3, "ab"), IccMarker(2, 3, "cd")}, "abcdef"},
        TIccRow{"one_missing", {IccMarker(1, 3, "ab"), IccMarker(3, 3, "ef")}, ""},
        TIccRow{"duplicate", {IccMarker(1, 2, "ab"), IccMarker(1, 2, "ab")}, ""},
        TIccRow{"counts_disagree", {IccMarker(1, 2, "ab"), IccMarker(2, 3, "cd")}, ""},
        TIccRow{"sequence_zero", {IccMarker(0, 1, "ab")}, ""},
        TIccRow{"sequence_past_count", {IccMarker(2, 1, "ab")}, ""},
        TIccRow{"cut_header", {JpegMarkerLayout::IccSignature + '\1'}, ""}),
    [](const ::testing::TestParamInfo<TIccRow>& info) { return std::string(info.param.Name); });

TEST(JpegMetadataMarkers, SplitALargeProfileAsIccAnnexBSays)
{
    // Three full chunks and 7 bytes over: the remainder needs a marker of its own, which makes the
    // four asserted below.
    std::string profile(3 * JpegMarkerLayout::MaxIccChunk + 7, '\0');
    // Seven is odd, so the pattern runs through all 256 byte values before it repeats. It starts
    // with a zero, which would cut the profile short wherever it was handled as a C string.
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7);
    TPictureMetadata metadata;
    metadata.Icc = profile;
    std::vector<std::string> warnings;
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, warnings);
    ASSERT_EQ(markers.size(), 4u);
    std::vector<std::string> payloads;
    for (const TJpegMarker& marker : markers) {
        EXPECT_EQ(marker.Code, JPEG_APP0 + 2);
        EXPECT_LE(marker.Data.size(), JpegMarkerLayout::MaxPayload);
        payloads.push_back(marker.Data);
    }
    // What a reader reassembles from them is the profile itself.
    EXPECT_TRUE(LoadMetadata(JpegWithApp2(payloads)).Icc == profile);
    EXPECT_TRUE(warnings.empty());
}

TEST(JpegMetadataMarkers, LeaveOutWhatNoMarkerCanHold)
{
    TPictureMetadata metadata;
    // The data alone fills a payload to its limit, so the identifier that must precede EXIF data
    // in its marker no longer fits.
    metadata.Exif = std::string(JpegMarkerLayout::MaxPayload, 'e');
    metadata.Xmp = "<x/>";
    // One byte more than the highest number of full chunks can carry. The profile must go as a
    // whole, since a reader could not rebuild it from a part.
    metadata.Icc = std::string(JpegMarkerLayout::MaxIccMarkers * JpegMarkerLayout::MaxIccChunk + 1, 'i');
    std::vector<std::string> warnings;
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, warnings);
    ASSERT_EQ(markers.size(), 1u) << "only the XMP packet fits";
    EXPECT_EQ(markers.front().Data, JpegMarkerLayout::XmpSignature + "<x/>");
    // One warning for the EXIF block and one for the profile.
    EXPECT_EQ(warnings.size(), 2u);
}

// The photo's EXIF, XMP and ICC markers give way to the new metadata; the scans stay byte for
// byte, and a file whose markers cannot be walked to its first scan is refused.
TEST(JpegMetadataMarkers, ReplaceTheMetadataOfACodedFile)
{
    const std::vector<uint8_t> bytes = FileBytes(Photos + "/photo.jpg");
    const std::string photo(bytes.begin(), bytes.end());
    TPictureMetadata metadata;
    // Only XMP is set, so the empty EXIF and ICC checked below show that old blocks are removed
    // even where nothing takes their place.
    metadata.Xmp = "<x/>";
    std::vector<std::string> warnings;
    const std::optional<std::string> replaced = WithMetadataMarkers(photo, metadata, warnings);
    ASSERT_TRUE(replaced);
    const std::vector<uint8_t> edited(replaced->begin(), replaced->end());
    const TPictureMetadata read = LoadMetadata(edited);
    EXPECT_TRUE(read.Exif.empty());
    EXPECT_TRUE(read.Icc.empty());
    EXPECT_EQ(read.Xmp, "<x/>");
    EXPECT_TRUE(read.Resolution) << "the JFIF header stays";
    // FF DA starts the first scan; everything from there to the end of the photo must close the
    // edited file unchanged, so no pixel is compressed twice.
    const std::string scans = photo.substr(photo.find("\xFF\xDA"));
    EXPECT_TRUE(replaced->ends_with(scans));
    EXPECT_TRUE(warnings.empty());

    // After the start of the image and the 18 bytes of the JFIF marker.
    const size_t firstMarkerEnd = 20;
    // Three ways to break the walk: no start-of-image marker, an end in the middle of the marker
    // after the JFIF one, and a restart marker (FF D0) among the headers, where it has no length
    // to step over.
    for (const std::string& broken : {photo.substr(1), photo.substr(0, firstMarkerEnd + 10),
                                      photo.substr(0, firstMarkerEnd) + "\xFF\xD0" + photo.substr(firstMarkerEnd)})
        EXPECT_FALSE(WithMetadataMarkers(broken, metadata, warnings));
}

TEST(JpegOrientation, SidesAreTheUprightOnesBeforeAndAfterDecoding)
{
    // Orientation 6 is a quarter turn: orient-6.jpg is stored 48 wide, yet must report the same 64
    // x 48 as the upright file.
    for (const int orientation : {1, 6}) {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(Photos + "/orient-" + std::to_string(orientation) + ".jpg");
        EXPECT_EQ(jpeg.Width(), 64) << "orientation " << orientation;
        EXPECT_EQ(jpeg.Height(), 48) << "orientation " << orientation;
        // Forces the decoding, so the sides checked above and those of the finished bitmap come
        // from the two states that have to agree.
        jpeg.DIBNeeded();
        EXPECT_EQ(jpeg.Bitmap().Width(), 64) << "orientation " << orientation;
        EXPECT_EQ(jpeg.Bitmap().Height(), 48) << "orientation " << orientation;
    }
    TJPEGImage stored;
    // With turning off, the stored width of 48 shows through, and the metadata has to say that the
    // pixels still need their orientation applied.
    stored.AutoOrient = false;
    stored.LoadFromFile(Photos + "/orient-6.jpg");
    EXPECT_EQ(stored.Width(), 48);
    EXPECT_TRUE(stored.Metadata.StoredOrientationKept);
}

}  // namespace
