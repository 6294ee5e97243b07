// The PNG chunks that carry metadata: a written file read back by libpng, and damaged chunks
// (an iCCP that inflates without end, a cut one, an iTXt whose packet does not inflate) dropped.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>

#include <png.h>

#include "GLDPNG.h"
#include "GLDPNGMetadata.h"
#include "Streams.h"

namespace {

// Gives data as a zlib stream. The buffer starts at the largest size the result can have,
// compress2 puts the real size into size, and the rest is cut off.
std::string Deflated(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    TFileStream file(path, fmOpenRead);
    return ReadToEnd(file);
}

// A row's chunk is made when its test runs: the chunk that inflates past the limit takes long to
// deflate, and every test process would pay for it as the rows are listed.
struct TChunkRow {
    // Becomes part of the test's name, where GoogleTest takes letters, digits and underscores
    // only.
    const char* Name;
    // A plain function pointer, so the rows' lambdas cannot capture anything.
    std::string (*Data)();
    bool Kept;
};

class IccChunks : public ::testing::TestWithParam<TChunkRow> {};

TEST_P(IccChunks, GiveTheProfileOrNothing)
{
    const auto profile = GLDPNG::IccProfileOfChunk(GetParam().Data());
    EXPECT_EQ(profile.has_value(), GetParam().Kept);
    // A missing profile is replaced by the expected text and passes here; its absence is judged by
    // the line above. This line fails only for a profile with wrong bytes.
    EXPECT_EQ(profile.value_or("profile bytes"), "profile bytes");
}

// An iCCP chunk is a name, a zero byte, a method byte and a zlib stream. The explicit lengths are
// needed because a string built from a bare literal would end at its first zero. "no_name" starts
// with the zero at once, and "unknown_method" has 1 where 0 stands for deflate.
INSTANTIATE_TEST_SUITE_P(
    Chunks, IccChunks,
    ::testing::Values(
        TChunkRow{"named_and_deflated", [] { return std::string("icc\0\0", 5) + Deflated("profile bytes"); }, true},
        TChunkRow{"no_name", [] { return std::string("\0\0", 2) + Deflated("profile bytes"); }, false},
        TChunkRow{"unknown_method", [] { return std::string("icc\0\1", 5) + Deflated("profile bytes"); }, false},
        TChunkRow{"cut_stream", [] { return std::string("icc\0\0", 5) + Deflated("profile bytes").substr(0, 8); },
                  false},
        TChunkRow{"not_deflate", [] { return std::string("icc\0\0", 5) + "random bytes here"; }, false},
        TChunkRow{"inflates_past_the_limit",
                  [] {
                      // One byte over the limit, so the exact bound is tested. A run of a single
                      // letter deflates to very little, so it is the inflated size that must be
                      // counted.
                      return std::string("icc\0\0", 5) +
                             Deflated(std::string(GLDPNG::MaxIccProfileBytes + 1, 'x'));
                  },
                  false}),
    [](const ::testing::TestParamInfo<TChunkRow>& info) { return std::string(info.param.Name); });

TEST(XmpTextChunks, ReadPlainAndCompressedPacketsOnlyUnderTheirKeyword)
{
    // After the keyword and its zero, the six bytes are the compression flag 1, the method 0, the
    // language "en" with its zero, and an empty translated keyword with its zero. The text follows
    // them.
    const std::string header = std::string(GLDPNG::XmpKeyword) + '\0';
    EXPECT_EQ(GLDPNG::XmpOfTextChunk(GLDPNG::XmpTextChunkOf("<x/>")), std::optional<std::string>("<x/>"));
    EXPECT_EQ(GLDPNG::XmpOfTextChunk(header + std::string("\1\0en\0\0", 6) + Deflated("<x/>")),
              std::optional<std::string>("<x/>"));
    EXPECT_EQ(GLDPNG::XmpOfTextChunk(header + std::string("\1\0en\0\0", 6) + "not deflate"), std::nullopt);
    // The language has no closing zero here, so the fields end before any text begins; the reader
    // must stop at the end of the data.
    EXPECT_EQ(GLDPNG::XmpOfTextChunk(header + std::string("\0\0en", 4)), std::nullopt) << "cut before the text";
    EXPECT_EQ(GLDPNG::XmpOfTextChunk(std::string("Comment\0\0\0\0\0<x/>", 13)), std::nullopt);
}

// libpng reports errors by a long jump, so nothing in this frame may need a destructor.
bool ReadWithLibpng(png_structp png, png_infop info, png_rw_ptr read, void* source)
{
    // An error inside the calls below jumps back to this point with a nonzero value, which ends
    // the read with false. It has to be set before the first call that can fail.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, source, read);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

// Where the read callback takes its bytes from. The vector is borrowed and must outlive the read;
// Position is the next byte to hand out and never passes the vector's size.
struct TBytesSource {
    const std::vector<uint8_t>* Bytes;
    size_t Position;
};

// libpng expects exactly count bytes from each call and has no way to be told of fewer, so a short
// source is an error.
void ReadFromBytes(png_structp png, png_bytep target, size_t count)
{
    auto* source = static_cast<TBytesSource*>(png_get_io_ptr(png));
    // png_error does not return, so the copy below runs only when enough bytes are left.
    if (source->Position + count > source->Bytes->size()) png_error(png, "read past the end");
    std::memcpy(target, source->Bytes->data() + source->Position, count);
    source->Position += count;
}

// Writes one small picture with a profile, Exif, XMP and a resolution, then reads the bytes twice.
// libpng checks the profile, Exif and resolution without relying on our own reader; our loader
// then has to give back the XMP packet as well.
TEST(GLDPNGMetadata, WrittenChunksReadBackWithLibpngAndOurselves)
{
    TGLDPNG png;
    png.Bitmap().SetPixelFormat(pf24bit);
    png.Bitmap().SetSize(4, 3);
    // libpng checks the profile it reads, so this one is real.
    const std::vector<uint8_t> profile = ReadFileBytes(std::string(VESK_TEST_DATA_DIR) + "/photo/test-profile.icc");
    png.Metadata.Icc.assign(profile.begin(), profile.end());
    // The smallest useful Exif block: a big-endian TIFF header whose offset 8 points just behind
    // itself, to a directory with 0 entries and no successor. That is 8 + 2 + 4 = 14 bytes, given
    // explicitly because of the zeros.
    png.Metadata.Exif = std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
    png.Metadata.Xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    // Pixels per metre, about 96 and 72 per inch. The two differ, so swapped axes would show.
    png.Metadata.Resolution = TPictureResolution{3780, 2835};
    TMemoryStream stream;
    png.SaveToStream(stream);
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(stream.Memory()),
                                     static_cast<const uint8_t*>(stream.Memory()) + stream.Size());

    png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(reader);
    TBytesSource source{&bytes, 0};
    ASSERT_TRUE(ReadWithLibpng(reader, info, ReadFromBytes, &source));
    // The profile and Exif pointers filled in below point into memory that info owns, so they are
    // compared before png_destroy_read_struct frees it.
    png_charp name = nullptr;
    int method = -1;
    png_bytep icc = nullptr;
    png_uint_32 length = 0;
    ASSERT_NE(png_get_iCCP(reader, info, &name, &method, &icc, &length), 0u);
    // Compared inside EXPECT_TRUE, a mismatch does not print the whole binary profile.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(icc), length) == png.Metadata.Icc);
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    ASSERT_NE(png_get_eXIf_1(reader, info, &exifLength, &exif), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(exif), exifLength), png.Metadata.Exif);
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    ASSERT_NE(png_get_pHYs(reader, info, &x, &y, &unit), 0u);
    EXPECT_EQ(x, 3780u);
    EXPECT_EQ(y, 2835u);
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    png_destroy_read_struct(&reader, &info, nullptr);

    TGLDPNG back;
    // The view reads straight from bytes, which therefore has to stay alive through the load.
    TMemoryViewStream input(bytes.data(), static_cast<int64_t>(bytes.size()));
    back.LoadFromStream(input);
    EXPECT_TRUE(back.Metadata.Icc == png.Metadata.Icc);
    EXPECT_EQ(back.Metadata.Exif, png.Metadata.Exif);
    EXPECT_EQ(back.Metadata.Xmp, png.Metadata.Xmp);
    // ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(back.Metadata.Resolution);
    EXPECT_EQ(back.Metadata.Resolution->Y, 2835);
    // A dropped or damaged chunk would be no match for the writer's own output, so the loader must
    // have nothing to warn about.
    EXPECT_TRUE(back.Metadata.Warnings.empty());
}

}  // namespace
