// The deflate adapter's own rules: the adaptive filter choice, the buffer sizes and the
// reconstruction failures. Filtered data itself is checked against libpng by the writer and
// PngSuite tests.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "GLDZLIB.h"

namespace {

// A deflate record with its rows, as the writer sets it up.
struct TFilterBench {
    explicit TFilterBench(std::vector<uint8_t> row, int bitsPerPixel, int sourceBits, uint8_t mode)
        : cur(std::move(row)), prev(cur.size(), 0), best(cur.size() + 1), trial(cur.size() + 1)
    {
        record.CurRow = cur.data();
        record.PrevRow = prev.data();
        record.BestRow = best.data();
        record.TryRow = trial.data();
        record.Histogram = histogram.data();
        record.RowLength = static_cast<int64_t>(cur.size()) + 1;
        record.BitsPerPixel = bitsPerPixel;
        record.SourceBits = sourceBits;
        record.FilterMode = mode;
    }
    uint8_t Choose()
    {
        GLDZLIB::ChooseFilter(record);
        return record.BestRow[0];
    }

    std::vector<uint8_t> cur, prev, best, trial;
    std::array<uint32_t, 256> histogram{};
    TGLDZDeflate record;
};

// Values rising by steps that take more than 8 distinct sizes: the raw row has many values,
// its left differences few.
std::vector<uint8_t> SteppedRow(size_t length)
{
    static const uint8_t steps[] = {1, 4, 6, 9, 11, 14, 17, 19, 23, 27};
    std::vector<uint8_t> row(length);
    uint8_t value = 0;
    for (size_t i = 0; i < length; ++i) row[i] = value += steps[i % 10];
    return row;
}

TEST(FilterChoice, NoneModeNeverScores)
{
    TFilterBench bench(SteppedRow(40), 8, 24, fmNone);
    bench.histogram.fill(7);
    EXPECT_EQ(bench.Choose(), 0);
    EXPECT_EQ(bench.histogram[0], 7u);
    EXPECT_TRUE(std::equal(bench.cur.begin(), bench.cur.end(), bench.best.begin() + 1));
}

TEST(FilterChoice, ModesAboveFiveActAsNone)
{
    TFilterBench bench(SteppedRow(40), 8, 24, 9);
    EXPECT_EQ(bench.Choose(), 0);
}

TEST(FilterChoice, FixedModesUseTheirFilter)
{
    for (uint8_t mode = fmSub; mode <= fmPaeth; ++mode) {
        TFilterBench bench(SteppedRow(40), 8, 24, mode);
        EXPECT_EQ(bench.Choose(), mode - 1);
    }
}

TEST(FilterChoice, AdaptiveKeepsNoneForRowsOfFewValues)
{
    std::vector<uint8_t> row(60);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i % 8) * 30);
    TFilterBench bench(row, 8, 24, fmAdaptive);
    EXPECT_EQ(bench.Choose(), 0);
}

TEST(FilterChoice, AdaptiveKeepsNoneForFourBitPictures)
{
    TFilterBench bench(SteppedRow(40), 4, 4, fmAdaptive);
    EXPECT_EQ(bench.Choose(), 0);
    TFilterBench trueColour(SteppedRow(40), 4, 24, fmAdaptive);
    EXPECT_NE(trueColour.Choose(), 0);
}

// Against a zero previous row Paeth predicts from the left like Sub: both rows differ only in
// their filter-type byte, their scores tie, and the earlier filter stays.
TEST(FilterChoice, TiesKeepTheEarlierFilter)
{
    TFilterBench bench(SteppedRow(100), 8, 24, fmAdaptive);
    const int64_t subScore = [&] {
        TFilterBench sub(SteppedRow(100), 8, 24, fmSub);
        sub.Choose();
        return GLDZLIB::ScoreRow(sub.record, sub.best.data());
    }();
    const int64_t paethScore = [&] {
        TFilterBench paeth(SteppedRow(100), 8, 24, fmPaeth);
        paeth.Choose();
        return GLDZLIB::ScoreRow(paeth.record, paeth.best.data());
    }();
    ASSERT_EQ(subScore, paethScore);
    EXPECT_EQ(bench.Choose(), 1);
}

TEST(FilterChoice, ScoreFavoursFewValuesAndLargeCounts)
{
    TFilterBench bench({}, 8, 24, fmAdaptive);
    std::vector<uint8_t> row(20);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i < 10 ? i : 0);
    bench.record.RowLength = 20;
    // 10 values; counts 11, 1, 1: 20 / 1.5 / 10 * 1000 + 13 / 20 * 1000.
    EXPECT_EQ(GLDZLIB::ScoreRow(bench.record, row.data()), 1333 + 650);
    bench.record.BitsPerPixel = 4;
    // Below 8 bits per pixel: * 1500 and the two largest counts.
    EXPECT_EQ(GLDZLIB::ScoreRow(bench.record, row.data()), 2000 + 600);
}

TEST(DeflateAdapter, BufferSizesOutOfRangeBecomeTheDefault)
{
    for (const int size : {0, -5, 262144, 1 << 20}) {
        TGLDZDeflate record;
        ASSERT_EQ(GLDZLIB::DeflateOpen(record, 6, size), 0);
        EXPECT_EQ(record.OutSize, 24576) << size;
    }
    TGLDZDeflate record;
    ASSERT_EQ(GLDZLIB::DeflateOpen(record, 6, 262143), 0);
    EXPECT_EQ(record.OutSize, 262143);
}

TEST(DeflateAdapter, FilterTypesAboveFourFailTheRow)
{
    std::vector<uint8_t> cur = {5, 1, 2, 3};
    std::vector<uint8_t> prev(4, 0);
    TGLDZInflate record;
    record.CurRow = cur.data();
    record.PrevRow = prev.data();
    record.RowLength = 4;
    record.BitsPerPixel = 8;
    EXPECT_EQ(GLDZLIB::Unfilter(record), -1);
    cur[0] = 4;
    EXPECT_EQ(GLDZLIB::Unfilter(record), 0);
}

}  // namespace
