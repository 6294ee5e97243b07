#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "ResizedRows.h"

namespace {

constexpr TResizeFilter AllFilters[] = {TResizeFilter::Box, TResizeFilter::Bilinear,
                                        TResizeFilter::Bicubic, TResizeFilter::Lanczos3};

struct TPixels {
    int Width = 0;
    int Height = 0;
    int Channels = 3;
    std::vector<uint8_t> Bytes;

    size_t RowBytes() const { return static_cast<size_t>(Width) * Channels; }
    const uint8_t* At(int x, int y) const { return Bytes.data() + y * RowBytes() + x * Channels; }
    bool operator==(const TPixels&) const = default;
};

TPixels Picture(int width, int height, int channels, const std::function<uint8_t(int x, int y, int c)>& value)
{
    TPixels picture{width, height, channels, {}};
    picture.Bytes.reserve(picture.RowBytes() * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) picture.Bytes.push_back(value(x, y, c));
    return picture;
}

TPixels NoisyPicture(int width, int height, int channels, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    return Picture(width, height, channels, [&](int, int, int) { return static_cast<uint8_t>(byte(random)); });
}

// A picture's rows, counting what was read; asking beyond the last row, or reaching failAt,
// raises EReadError as a reader does.
class TTestRows : public TRowSource {
public:
    static constexpr const char* FailureText = "test picture damaged in the middle";

    explicit TTestRows(const TPixels& picture, int failAt = INT_MAX) : picture_(picture), failAt_(failAt) {}
    int Width() const override { return picture_.Width; }
    int Height() const override { return picture_.Height; }
    int Channels() const override { return picture_.Channels; }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override
    {
        if (count < 0 || count > picture_.Height - delivered_) throw EReadError("rows beyond the last");
        if (delivered_ + count > failAt_) throw EReadError(FailureText);
        for (int k = 0; k < count; ++k, rows += stride)
            std::memcpy(rows, picture_.At(0, delivered_ + k), picture_.RowBytes());
        delivered_ += count;
    }
    int Delivered() const { return delivered_; }

private:
    const TPixels& picture_;
    int failAt_;
    int delivered_ = 0;
};

// Every row of source, pulled in strips of strip rows spaced wider than they are, bottom-up in
// memory when stride is negative, as writers ask for them.
TPixels Pull(TRowSource& source, int strip, bool bottomUp = false)
{
    TPixels pixels{source.Width(), source.Height(), source.Channels(), {}};
    const size_t rowBytes = pixels.RowBytes();
    const ptrdiff_t spacing = static_cast<ptrdiff_t>(rowBytes) + 3;
    std::vector<uint8_t> buffer(static_cast<size_t>(spacing) * strip);
    for (int y = 0; y < source.Height(); y += strip) {
        const int count = std::min(strip, source.Height() - y);
        uint8_t* first = bottomUp ? buffer.data() + spacing * (count - 1) : buffer.data();
        const ptrdiff_t stride = bottomUp ? -spacing : spacing;
        source.ReadRows(first, count, stride);
        for (int k = 0; k < count; ++k)
            pixels.Bytes.insert(pixels.Bytes.end(), first + stride * k, first + stride * k + rowBytes);
    }
    return pixels;
}

TPixels Resized(const TPixels& picture, int width, int height, TResizeFilter filter, int strip = 7,
                bool bottomUp = false)
{
    TTestRows rows(picture);
    TResizedRows resized(rows, width, height, filter);
    return Pull(resized, strip, bottomUp);
}

// A grey zone plate, 127.5 + 127.5 cos(pi r^2 / 1024), r measured from the centre (256, 256) to
// the pixel's centre (x + 0.5, y + 0.5): rings grow finer outwards until they pass what a quarter
// of the pixels can show.
double ZonePlate(int x, int y)
{
    const double dx = x + 0.5 - 256, dy = y + 0.5 - 256;
    return 127.5 + 127.5 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / 1024);
}

// The exact mean of each 4 x 4 block of the zone plate's values, before they become bytes.
std::vector<double> ZonePlateBlockMeans()
{
    std::vector<double> means;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            double sum = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) sum += ZonePlate(4 * x + i, 4 * y + j);
            means.push_back(sum / 16);
        }
    return means;
}

// Each grey pixel (blue, green and red alike) against its reference value.
double Psnr(const TPixels& grey, const std::vector<double>& reference)
{
    double squares = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double difference = grey.Bytes[3 * i] - reference[i];
        squares += difference * difference;
    }
    return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(reference.size())));
}

struct TQualityCase {
    TResizeFilter Filter;
    double MinimumDb;
};

// Shrinking by 4 must average the rings it cannot show away, as the block mean does; sampling
// would turn them into false coarse rings. The box filter at a whole factor is the block mean
// itself, but for the bytes' rounding.
TEST(ResizedRowsTest, ShrunkZonePlateComesCloseToTheBlockMeans)
{
    const TPixels plate = Picture(512, 512, 3, [](int x, int y, int) {
        return static_cast<uint8_t>(std::lround(ZonePlate(x, y)));
    });
    const std::vector<double> means = ZonePlateBlockMeans();
    const TPixels sampled = Picture(128, 128, 3, [&](int x, int y, int) { return *plate.At(4 * x + 2, 4 * y + 2); });
    const double sampledDb = Psnr(sampled, means);
    std::cout << "zone plate 512 -> 128, PSNR against the 4 x 4 means: sampling " << sampledDb << " dB\n";

    const TQualityCase cases[] = {{TResizeFilter::Box, 45},
                                  {TResizeFilter::Bilinear, 20},
                                  {TResizeFilter::Bicubic, 23},
                                  {TResizeFilter::Lanczos3, 23}};
    for (const TQualityCase& c : cases) {
        const double db = Psnr(Resized(plate, 128, 128, c.Filter), means);
        std::cout << "  " << ResizeFilterName(c.Filter) << " " << db << " dB\n";
        RecordProperty(std::string(ResizeFilterName(c.Filter)) + "_dB", std::to_string(db));
        EXPECT_GE(db, c.MinimumDb) << ResizeFilterName(c.Filter);
    }
    EXPECT_LT(sampledDb, 23) << "the zone plate no longer tells averaging from sampling";
}

struct TSize {
    int Width;
    int Height;
};

// Shrinking and enlarging, each side on its own, one side kept, and a side of a single pixel.
constexpr TSize SizesFrom37x23[] = {{5, 9}, {80, 50}, {37, 60}, {11, 23}, {1, 1}, {200, 1}};

TEST(ResizedRowsTest, ConstantPictureStaysExactlyConstant)
{
    const uint8_t colour[] = {17, 200, 255, 180};
    for (const int channels : {3, 4}) {
        const TPixels picture = Picture(37, 23, channels, [&](int, int, int c) { return colour[c]; });
        for (const TResizeFilter filter : AllFilters)
            for (const TSize size : SizesFrom37x23) {
                const TPixels resized = Resized(picture, size.Width, size.Height, filter);
                const TPixels expected = Picture(size.Width, size.Height, channels, [&](int, int, int c) { return colour[c]; });
                EXPECT_TRUE(resized == expected) << channels << " channels, " << ResizeFilterName(filter) << " to "
                                                 << size.Width << " x " << size.Height;
            }
    }
}

// Colours are weighed by their alpha: the saturated red under the transparent quarters must not
// tint the green beside them, at any filter, shrinking or enlarging.
TEST(ResizedRowsTest, HiddenColourUnderTransparencyDoesNotBleed)
{
    const uint8_t opaque[] = {40, 160, 90, 255};
    const uint8_t hidden[] = {0, 0, 255, 0};
    const TPixels picture = Picture(64, 48, 4, [&](int x, int y, int c) {
        return x >= 32 || y >= 36 ? hidden[c] : opaque[c];
    });
    for (const TResizeFilter filter : AllFilters)
        for (const TSize size : {TSize{21, 16}, TSize{150, 100}, TSize{64, 17}}) {
            const TPixels resized = Resized(picture, size.Width, size.Height, filter);
            int seen = 0;
            for (int y = 0; y < size.Height; ++y)
                for (int x = 0; x < size.Width; ++x) {
                    const uint8_t* pixel = resized.At(x, y);
                    if (pixel[3] == 0) continue;
                    ++seen;
                    for (int c = 0; c < 3; ++c)
                        ASSERT_NEAR(pixel[c], opaque[c], 1) << ResizeFilterName(filter) << " to " << size.Width
                                                            << " x " << size.Height << " at " << x << ", " << y
                                                            << " alpha " << int{pixel[3]} << " channel " << c;
                }
            EXPECT_GT(seen, size.Width * size.Height / 3);
        }
}

TEST(ResizedRowsTest, UnchangedSizeGivesTheSameBytes)
{
    for (const int channels : {3, 4}) {
        const TPixels picture = NoisyPicture(29, 31, channels, 5);
        for (const TResizeFilter filter : AllFilters)
            EXPECT_TRUE(Resized(picture, 29, 31, filter, 4, true) == picture)
                << channels << " channels, " << ResizeFilterName(filter);
    }
}

// A side that keeps its size is copied, and the other side's weights sum to 1: a picture alike
// along one side comes out with that side's pixels exactly as they were. Alpha starts at 1, so
// that every colour survives.
TEST(ResizedRowsTest, SideKeptFromAPictureAlikeAlongItIsExact)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> byte(1, 255);
    std::vector<uint8_t> line(4 * 40);
    std::generate(line.begin(), line.end(), [&] { return static_cast<uint8_t>(byte(random)); });
    for (const int channels : {3, 4}) {
        const TPixels alikeDown = Picture(40, 30, channels, [&](int x, int, int c) { return line[4 * x + c]; });
        const TPixels alikeAcross = Picture(30, 40, channels, [&](int, int y, int c) { return line[4 * y + c]; });
        for (const TResizeFilter filter : AllFilters)
            for (const int other : {7, 71}) {
                EXPECT_TRUE(Resized(alikeDown, 40, other, filter) ==
                            Picture(40, other, channels, [&](int x, int, int c) { return line[4 * x + c]; }))
                    << channels << " channels, " << ResizeFilterName(filter) << ", height to " << other;
                EXPECT_TRUE(Resized(alikeAcross, other, 40, filter) ==
                            Picture(other, 40, channels, [&](int, int y, int c) { return line[4 * y + c]; }))
                    << channels << " channels, " << ResizeFilterName(filter) << ", width to " << other;
            }
    }
}

// The box filter shrinking by whole factors averages each block, whichever strips the rows are
// asked in: this pins the weights, the window of rows and the strips together.
TEST(ResizedRowsTest, BoxShrinkByWholeFactorsGivesTheBlockMeans)
{
    const TPixels picture = NoisyPicture(60, 48, 3, 3);
    for (const TSize factor : {TSize{4, 4}, TSize{3, 2}, TSize{1, 6}, TSize{5, 1}})
        for (const int strip : {1, 5, 64}) {
            const int width = 60 / factor.Width, height = 48 / factor.Height;
            const TPixels resized = Resized(picture, width, height, TResizeFilter::Box, strip, strip == 5);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c) {
                        double sum = 0;
                        for (int j = 0; j < factor.Height; ++j)
                            for (int i = 0; i < factor.Width; ++i)
                                sum += picture.At(factor.Width * x + i, factor.Height * y + j)[c];
                        ASSERT_NEAR(resized.At(x, y)[c], sum / (factor.Width * factor.Height), 0.501)
                            << "factors " << factor.Width << " x " << factor.Height << ", strips of " << strip
                            << " at " << x << ", " << y;
                    }
        }
}

// Enlarging 2 x 2 pixels to 4 x 4 lines the pixels' centres up: the target's centres stand a
// quarter and three quarters of the way across each source pixel, and the edges repeat.
TEST(ResizedRowsTest, EnlargingPlacesTargetPixelsBetweenSourceCentres)
{
    const TPixels picture = Picture(2, 2, 3, [](int x, int y, int) { return static_cast<uint8_t>(100 * (x + y)); });
    const struct {
        TResizeFilter Filter;
        int Along[4];
    } cases[] = {{TResizeFilter::Box, {0, 0, 100, 100}}, {TResizeFilter::Bilinear, {0, 25, 75, 100}}};
    for (const auto& c : cases) {
        const TPixels resized = Resized(picture, 4, 4, c.Filter);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(resized.At(x, y)[0], c.Along[x] + c.Along[y])
                    << ResizeFilterName(c.Filter) << " at " << x << ", " << y;
    }
}

TEST(ResizedRowsTest, SourceFailureMidwayPassesThrough)
{
    const TPixels picture = NoisyPicture(50, 64, 4, 9);
    for (const TSize size : {TSize{20, 20}, TSize{50, 64}, TSize{90, 130}}) {
        TTestRows rows(picture, 30);
        TResizedRows resized(rows, size.Width, size.Height, TResizeFilter::Lanczos3);
        try {
            Pull(resized, 8);
            ADD_FAILURE() << "reading to " << size.Width << " x " << size.Height << " did not fail";
        } catch (const EReadError& error) {
            EXPECT_STREQ(error.what(), TTestRows::FailureText);
        }
    }
}

// Rows are read as the target's rows need them, never ahead of the kernel and never beyond the
// source's last row; the target's last row draws on it.
TEST(ResizedRowsTest, ReadsTheSourceOnlyAsFarAsNeeded)
{
    const TPixels picture = NoisyPicture(40, 1000, 3, 1);
    const struct {
        int Height;
        int MostAfterFirstRow;
    } cases[] = {{100, 50}, {3000, 10}, {1000, 1}};
    for (const TResizeFilter filter : AllFilters)
        for (const auto& c : cases) {
            TTestRows rows(picture);
            TResizedRows resized(rows, 33, c.Height, filter);
            std::vector<uint8_t> row(33 * 3);
            resized.ReadRows(row.data(), 1, 0);
            EXPECT_LE(rows.Delivered(), c.MostAfterFirstRow) << ResizeFilterName(filter) << " to " << c.Height;
            for (int y = 1; y < c.Height; ++y) resized.ReadRows(row.data(), 1, 0);
            EXPECT_EQ(rows.Delivered(), 1000) << ResizeFilterName(filter) << " to " << c.Height;
            EXPECT_THROW(resized.ReadRows(row.data(), 1, 0), EReadError);
        }
}

}  // namespace
