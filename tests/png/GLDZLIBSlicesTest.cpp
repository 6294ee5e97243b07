// The sliced deflate stream: zlib inflates it to what went in, wherever the slice ends fall and at
// every level; its bytes do not depend on the number of threads, the pieces the data comes in, or
// whether helpers took part; the PNG writer's files are the same with and without helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "AllCoresClaimed.h"
#include "GLDPNG.h"
#include "GLDZLIBSlices.h"
#include "PngFiles.h"
#include "WorkerPool.h"

namespace {

using GLDZLIB::SliceBytes;

// Photograph-like bytes: runs that repeat at a row's distance, with noise, so every slice has
// matches to find and literals to code.
TBytes SampleBytes(size_t size, unsigned seed)
{
    // The generator is seeded by the caller, so equal sizes and seeds give equal bytes on each
    // run. From the second row on, a byte is the one 3001 places earlier changed by -2 to +2,
    // modulo 256: 1 with noise 0 becomes 255. That distance lies within deflate's 32768-byte
    // window, so the matches can be found.
    std::mt19937 random(seed);
    TBytes bytes(size);
    constexpr size_t Row = 3001;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t noise = static_cast<uint8_t>(random() % 5);
        bytes[i] = i >= Row ? static_cast<uint8_t>(bytes[i - Row] + noise - 2)
                            : static_cast<uint8_t>(i * 7 + noise);
    }
    return bytes;
}

TBytes Inflated(const TBytes& stream, size_t expectedSize)
{
    // The spare byte gives zlib a real buffer even when nothing is expected, and lets a stream
    // that is one byte too long show up as a wrong size instead of being cut to fit.
    TBytes out(expectedSize + 1);
    z_stream z{};
    inflateInit(&z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // Z_FINISH asks for the whole stream in one call, so anything but Z_STREAM_END means that it
    // is damaged, incomplete or longer than the buffer.
    const int result = inflate(&z, Z_FINISH);
    EXPECT_EQ(result, Z_STREAM_END) << "zlib: " << (z.msg != nullptr ? z.msg : "no end");
    EXPECT_EQ(z.avail_in, 0u) << "bytes follow the stream's end";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

// The piece must be above zero, or the loop would not advance. Empty data makes no Write call at
// all, so Finish alone has to produce a valid stream. The last piece is cut to what remains.
TBytes Compress(const TBytes& data, int level, TWorkerPool& pool, size_t piece)
{
    TBytes stream;
    GLDZLIB::TSlicedDeflate deflate(level, [&](const uint8_t* bytes, size_t size) {
        stream.insert(stream.end(), bytes, bytes + size);
    }, pool);
    for (size_t at = 0; at < data.size(); at += piece)
        EXPECT_EQ(deflate.Write(data.data() + at, std::min(piece, data.size() - at)), 0);
    EXPECT_EQ(deflate.Finish(), 0);
    return stream;
}

struct TSliceCase {
    const char* Name;
    size_t Size;
    // Bytes per Write call.
    size_t Piece;
};

// The sizes lie just below, at and just above the end of a slice, where an error of one byte would
// show. The pieces range from a single byte to several slices in one call.
const TSliceCase SliceCases[] = {
    {"Empty", 0, 1},
    {"OneByte", 1, 1},
    {"OneByteShortOfASlice", SliceBytes - 1, 4096},
    {"ExactlyOneSlice", SliceBytes, SliceBytes},
    {"OneByteIntoTheSecondSlice", SliceBytes + 1, 777},
    {"PiecesAcrossSliceEnds", 3 * SliceBytes + 12345, 100003},
    {"OnePieceOfSeveralSlices", 2 * SliceBytes + 5, 2 * SliceBytes + 5},
};

class SlicedDeflate : public testing::TestWithParam<TSliceCase> {};

TEST_P(SlicedDeflate, InflatesToTheInputAtEveryLevel)
{
    const TSliceCase& c = GetParam();
    const TBytes data = SampleBytes(c.Size, 7);
    TWorkerPool pool(2);
    // Levels reach 12 because the data is compressed by libdeflate; zlib's own stop at 9, but it
    // can inflate all of them.
    for (const int level : {0, 1, 6, 9, 12}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const TBytes stream = Compress(data, level, pool, c.Piece);
        EXPECT_TRUE(Inflated(stream, data.size()) == data) << "inflated bytes differ from the input";
    }
}

TEST_P(SlicedDeflate, SameBytesWhateverTheThreadsAndPieces)
{
    const TSliceCase& c = GetParam();
    const TBytes data = SampleBytes(c.Size, 11);
    TWorkerPool one(1);
    // The reference uses a pool made for one core and hands over the data in one call. For the
    // empty case std::max keeps the piece at 1.
    const TBytes want = Compress(data, 6, one, std::max<size_t>(1, data.size()));
    for (const unsigned cores : {1u, 2u, 8u}) {
        TWorkerPool pool(cores);
        EXPECT_TRUE(Compress(data, 6, pool, c.Piece) == want)
            << "bytes differ with " << cores << " cores and pieces of " << c.Piece;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SlicedDeflate, testing::ValuesIn(SliceCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SlicedDeflate, HeaderIsZlibsOwnAtEachLevel)
{
    const TBytes data = SampleBytes(1000, 3);
    for (int level = 0; level <= 9; ++level) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        TBytes zlib(size);
        ASSERT_EQ(compress2(zlib.data(), &size, data.data(), static_cast<uLong>(data.size()), level),
                  Z_OK);
        // The header is one 16-bit number with the stream's first byte on top: at level 6 zlib
        // writes 78 9C, so 0x789C is expected. Levels 10 to 12 have no counterpart in zlib to
        // compare with.
        const uint16_t have = GLDZLIB::ZlibHeader(level);
        EXPECT_EQ(have, zlib[0] << 8 | zlib[1]) << "level " << level;
    }
}

TEST(SlicedDeflate, LevelOutsideLibdeflatesRangeFails)
{
    TWorkerPool pool(1);
    GLDZLIB::TSlicedDeflate deflate(13, [](const uint8_t*, size_t) {}, pool);
    // A level one past the highest is not reported by the constructor; the error comes back as the
    // result of Finish, even with no data written.
    EXPECT_EQ(deflate.Finish(), -1);
}

TEST(SlicedDeflate, PngFileIsTheSameWithAndWithoutHelpers)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(1200, 700);
    const TBytes pixels = SampleBytes(static_cast<size_t>(1200) * 3 * 700, 5);
    // The sample is one unbroken run of bytes, so it is copied row by row, 1200 * 3 = 3600 bytes
    // each, to wherever the bitmap keeps that row.
    for (int y = 0; y < 700; ++y)
        std::copy_n(pixels.begin() + y * 3600, 3600, bitmap.ScanLine(y));
    TGLDPNG png;
    png.Assign(&bitmap);
    // Run with fixed and with chosen filters, since the filter decides which bytes reach the
    // compressor.
    for (const TGLDPNGFilter filter : {fiNone, fiAdaptive}) {
        png.SetFilter(filter);
        const TBytes helped = SaveToBytes(png);
        TBytes alone;
        {
            const AllCoresClaimed claimed;
            alone = SaveToBytes(png);
        }
        EXPECT_TRUE(helped == alone) << "filter " << int(filter) << ": files differ";
        EXPECT_GT(ChunksOfType(ListChunks(helped), "IDAT").size(), 1u);
    }
}

}  // namespace
