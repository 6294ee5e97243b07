/*
 * Converts small DIB bodies between pixel formats and compares the result with the source colours,
 * with hand-worked numbers or with a separate halftone model. FillColors and FillRows build the
 * input; Colors, Indices and Table decode the output in buffer order, so their lists line up pixel
 * by pixel. These readers handle uncompressed rows only, so tests that pass through RLE formats
 * convert back to a plain one before reading pixels. Some tests call a converter directly, while
 * others go through SetPixelsFormat, which changes the body in place and may chain several
 * conversions.
 */
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "DibTestSupport.h"
#include "PixelConvert.h"

namespace {

struct TRgb {
    uint8_t Red, Green, Blue;
    bool operator==(const TRgb&) const = default;
    // Gives std::set an order, so that colour tables can be compared whatever order their entries
    // come in.
    bool operator<(const TRgb& o) const
    {
        return std::tie(Red, Green, Blue) < std::tie(o.Red, o.Green, o.Blue);
    }
};

// biHeight is negative for pictures stored top row first; the number of rows is its magnitude.
int32_t Rows(const TNkDIBRecord& record)
{
    return std::abs(record.Header().biHeight);
}

// Rows are padded to whole 4-byte units: 9 pixels of 24 bits are 216 bits, (216 + 31) / 32 = 7
// units, so 28 bytes.
size_t Stride(const TNkDIBRecord& record)
{
    return (static_cast<size_t>(record.Header().biWidth) * record.Header().biBitCount + 31) / 32 * 4;
}

// The colour of every pixel of a plain record, buffer row by buffer row, read with the platform's
// own pixel helpers.
std::vector<TRgb> Colors(const TNkDIBRecord& record)
{
    std::vector<TRgb> colors;
    const int bits = record.Header().biBitCount;
    for (int32_t y = 0; y < Rows(record); ++y) {
        const uint8_t* row = record.Bits + static_cast<size_t>(y) * Stride(record);
        for (int x = 0; x < record.Header().biWidth; ++x) {
            if (bits == 24) {
                // True-colour pixels are stored blue, green, red.
                colors.push_back({row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const RGBQUAD& c = record.BitmapInfo.bmiColors[ReadIndex(row, x, bits)];
                colors.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue});
            }
        }
    }
    return colors;
}

// Lists colour-table indices in the order Colors uses: entry i is column i % width of buffer row i
// / width. Meaningful for indexed, uncompressed records only.
std::vector<unsigned> Indices(const TNkDIBRecord& record)
{
    std::vector<unsigned> indices;
    for (int32_t y = 0; y < Rows(record); ++y)
        for (int x = 0; x < record.Header().biWidth; ++x)
            indices.push_back(ReadIndex(record.Bits + static_cast<size_t>(y) * Stride(record), x,
                                        record.Header().biBitCount));
    return indices;
}

// Takes biClrUsed literally, so 0 gives an empty list and not the full table that the bit depth
// allows.
std::vector<TRgb> Table(const TNkDIBRecord& record)
{
    std::vector<TRgb> table;
    for (uint32_t i = 0; i < record.Header().biClrUsed; ++i) {
        const RGBQUAD& c = record.BitmapInfo.bmiColors[i];
        table.push_back({c.rgbRed, c.rgbGreen, c.rgbBlue});
    }
    return table;
}

// A 24-bit body of the given colours, row after row in buffer order.
void FillColors(TNkInternalDIB& body, int32_t width, int32_t height, const std::vector<TRgb>& colors)
{
    // The height may be negative. The colours must number no more than width times the row count,
    // since the loop below writes one pixel for each without a bounds check.
    body.CreateDIB(width, height, 0, 24);
    const size_t stride = Stride(body.DIB);
    for (size_t i = 0; i < colors.size(); ++i) {
        // With width 3 the stride is 12, so colour 4 lands in row 1, column 1, at byte 1 * 12 + 3
        // * 1 = 15.
        uint8_t* p = body.DIB.Bits + i / static_cast<size_t>(width) * stride + 3 * (i % static_cast<size_t>(width));
        p[0] = colors[i].Blue;
        p[1] = colors[i].Green;
        p[2] = colors[i].Red;
    }
}

std::vector<TRgb> PseudoRandomColors(size_t count, uint32_t seed)
{
    std::vector<TRgb> colors;
    for (size_t i = 0; i < count; ++i) {
        // A linear congruential step that wraps at 32 bits, so a seed gives the same picture on
        // every run. The lowest byte is left out of the colours because the low bits of such a
        // generator repeat after short periods.
        seed = seed * 1664525 + 1013904223;
        colors.push_back({static_cast<uint8_t>(seed >> 24), static_cast<uint8_t>(seed >> 16),
                          static_cast<uint8_t>(seed >> 8)});
    }
    return colors;
}

TEST(NkDIBConvert, WideningKeepsIndicesAndColourTable)
{
    struct Row {
        const char* name;
        int32_t from, to;
        TNkDIBRecord (*convert)(const TNkDIBRecord&, bool);
    };
    const Row rows[] = {
        {"1 to 4", 1, 4, Convert1BitRGBTo4BitRGB},       {"1 to 8", 1, 8, Convert1BitRGBTo8BitRGB},
        {"4 to 8", 4, 8, Convert4BitRGBTo8BitRGB},       {"1 to 24", 1, 24, Convert1BitRGBToTrueColor},
        {"4 to 24", 4, 24, Convert4BitRGBToTrueColor},   {"8 to 24", 8, 24, Convert8BitRGBToTrueColor},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNkInternalDIB body(false);
        // The 8-bit case uses 200 colours rather than 256, so that a converter which assumes a
        // full table is caught.
        const int32_t colorsUsed = row.from == 8 ? 200 : 1 << row.from;
        // Eleven pixels end a row in mid-byte at 1 bit (8 + 3) and at 4 bits (5 bytes and a half).
        // The negative height must come through with its sign.
        body.CreateDIB(11, -3, colorsUsed, row.from);
        for (int i = 0; i < 256; ++i) SetColor(body.DIB, static_cast<unsigned>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(7 * i), static_cast<uint8_t>(~i));
        // The indices vary by row and column, and the modulo keeps them inside the used part of
        // the table.
        for (int32_t y = 0; y < 3; ++y)
            for (int x = 0; x < 11; ++x)
                WriteIndex(body.DIB.Bits + static_cast<size_t>(y) * Stride(body.DIB), x, row.from,
                           static_cast<unsigned>(x * 3 + y * 5) % static_cast<unsigned>(colorsUsed));
        const TNkDIBRecord output = row.convert(body.DIB, false);
        EXPECT_EQ(row.to, output.Header().biBitCount);
        EXPECT_EQ(-3, output.Header().biHeight);
        // The table is expected even in 24-bit output, where the pixels no longer refer to it.
        EXPECT_EQ(static_cast<uint32_t>(colorsUsed), output.Header().biClrUsed);
        EXPECT_EQ(Table(body.DIB), Table(output));
        EXPECT_EQ(Colors(body.DIB), Colors(output));
        // 24-bit pixels hold colours, so there are no indices to compare.
        if (row.to != 24) {
            EXPECT_EQ(Indices(body.DIB), Indices(output));
        }
    }
}

TEST(NkDIBConvert, ConvertersRefuseOtherInput)
{
    TNkInternalDIB one(false), four(false), eight(false), rle8(false), trueColor(false);
    one.CreateDIB(2, 2, 2, 1);
    four.CreateDIB(2, 2, 16, 4);
    eight.CreateDIB(2, 2, 256, 8);
    rle8.CreateDIB(2, 2, 256, 8);
    // Only the header is marked as RLE8; the pixels stay plain. The converters must refuse such
    // input on the strength of the header.
    rle8.DIB.Header().biCompression = BI_RLE8;
    trueColor.CreateDIB(2, 2, 0, 24);
    const TNkProgressStep step = [] {};
    struct Row {
        std::function<void()> call;
        const char* message;
    };
    const Row rows[] = {
        {[&] { Convert1BitRGBTo4BitRGB(four.DIB, false); }, "Convert1BitRGBTo4BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert1BitRGBTo8BitRGB(eight.DIB, false); }, "Convert1BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRGBTo8BitRGB(one.DIB, false); }, "Convert4BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert1BitRGBToTrueColor(trueColor.DIB, false); }, "Convert1BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRGBToTrueColor(eight.DIB, false); }, "Convert4BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { Convert8BitRGBToTrueColor(rle8.DIB, false); }, "Convert8BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { ConvertTrueColorTo8BitRGBLow(eight.DIB, false, step); }, "ConvertTrueColorTo8BitRGBLow: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo4BitRGBLow(four.DIB, false, step); }, "ConvertTrueColorTo4BitRGBLow: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo8BitRGBHigh(one.DIB, false, step); }, "ConvertTrueColorTo8BitRGBHigh: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo4BitRGBHigh(eight.DIB, false, step); }, "ConvertTrueColorTo4BitRGBHigh: Invalid Bitcount"},
        {[&] { Convert8BitRGBTo4BitRGB(rle8.DIB, false, step); }, "Convert8BitRGBTo4BitRGB: Invalid Bitcount or Compression"},
        {[&] { ConvertTrueColorTo1BitRGB(eight.DIB, false, 0xFFFFFF); }, "ConvertTrueColorTo1BitRGB: Invalid Bitcount"},
        {[&] { Convert8BitTo1BitRGB(rle8.DIB, false, 0xFFFFFF); }, "Convert8BitTo1BitRGB: Invalid Bitcount or Compression"},
        {[&] { Convert4BitRGBTo1BitRGB(one.DIB, false, 0xFFFFFF); }, "Convert4BitRGBTo1BitRGB: Invalid Bitcount"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_RAISES(row.call(), ENkDIBBadDIBType, row.message);
    }
    // The halftone converters report bad input as assertion failures, unlike the converters above,
    // which raise ENkDIBBadDIBType.
    EXPECT_ASSERTION(ConvertToHalfTone(rle8.DIB, false), "ConvertToHalfTone: Invalid DIB Format");
    EXPECT_ASSERTION(ConvertToHalfToneBW(rle8.DIB, false), "ConvertToHalfToneBW: Invalid DIB Format");
    trueColor.DIB.Header().biBitCount = 16;
    EXPECT_ASSERTION(ConvertToHalfTone(trueColor.DIB, false), "ConvertToHalfTone: Invalid Bit Count");
    EXPECT_ASSERTION(ConvertToHalfToneBW(trueColor.DIB, false), "ConvertToHalfToneBW: Invalid Bit Count");
    // Puts back the depth that matches the pixels CreateDIB made.
    trueColor.DIB.Header().biBitCount = 24;
}

TEST(NkDIBConvert, OneBitKeepsOnlyTheMaskColourWhite)
{
    // The second colour misses white by one step of blue, so it shows that the mask must match
    // exactly and that near-white becomes black.
    const std::vector<TRgb> colors = {{255, 255, 255}, {255, 255, 254}, {0, 0, 0}, {200, 10, 10}, {255, 255, 255}};
    TNkInternalDIB body(false);
    FillColors(body, 5, 1, colors);
    // The table is fixed at black, white whatever the mask colour is; only the index tells which
    // pixels matched.
    auto check = [](const TNkDIBRecord& output, std::vector<unsigned> bits) {
        EXPECT_EQ(1, output.Header().biBitCount);
        EXPECT_EQ((std::vector<TRgb>{{0, 0, 0}, {255, 255, 255}}), Table(output));
        EXPECT_EQ(bits, Indices(output));
    };
    check(ConvertTrueColorTo1BitRGB(body.DIB, false, 0xFFFFFF), {1, 0, 0, 0, 1});
    // With another mask colour its own pixel becomes 1, and the white ones become 0.
    check(ConvertTrueColorTo1BitRGB(body.DIB, false, RGB(200, 10, 10)), {0, 0, 0, 1, 0});

    TNkInternalDIB indexed(false);
    for (int bits : {4, 8}) {
        // Both forms spell the indices 0, 1, 2, 3, 0. At 4 bits two share a byte, the left pixel
        // in the high half, and the last half byte is unused.
        FillRows(indexed, 5, 1, bits, {bits == 8 ? std::vector<uint8_t>{0, 1, 2, 3, 0} : std::vector<uint8_t>{0x01, 0x23, 0x00}});
        // The fifth pixel reuses index 0, which is white like the fifth true colour, so the
        // expected bits are the same as above.
        for (unsigned i = 0; i < 4; ++i) SetColor(indexed.DIB, i, colors[i].Red, colors[i].Green, colors[i].Blue);
        check(bits == 8 ? Convert8BitTo1BitRGB(indexed.DIB, false, 0xFFFFFF)
                        : Convert4BitRGBTo1BitRGB(indexed.DIB, false, 0xFFFFFF),
              {1, 0, 0, 0, 1});
    }
}

struct TReduction {
    const char* name;
    TNkDIBRecord (*convert)(const TNkDIBRecord&, bool, const TNkProgressStep&);
    // Progress calls expected from one conversion; it is also the largest number of colours the
    // result can hold.
    int steps;
};

// The order matters: the test of means picks the two High reductions by position, 2 and 3.
const TReduction Reductions[] = {
    {"Low, 8 bits", ConvertTrueColorTo8BitRGBLow, 256},
    {"Low, 4 bits", ConvertTrueColorTo4BitRGBLow, 16},
    {"High, 8 bits", ConvertTrueColorTo8BitRGBHigh, 256},
    {"High, 4 bits", ConvertTrueColorTo4BitRGBHigh, 16},
};

TEST(NkDIBConvert, ReductionsOfFewColoursKeepThemExactly)
{
    const std::vector<TRgb> three = {{250, 0, 0}, {0, 128, 7}, {9, 9, 200}, {0, 128, 7}, {250, 0, 0}, {250, 0, 0}};
    for (const TReduction& reduction : Reductions) {
        SCOPED_TRACE(reduction.name);
        // The second picture has a single colour, the smallest table a reduction can end with.
        for (const auto& colors : {three, std::vector<TRgb>(6, TRgb{33, 66, 99})}) {
            TNkInternalDIB body(false);
            FillColors(body, 3, 2, colors);
            int steps = 0;
            const TNkDIBRecord output = reduction.convert(body.DIB, false, [&] { ++steps; });
            // The step count is fixed by the target depth, so three colours or one still report
            // 256 or 16 steps.
            EXPECT_EQ(reduction.steps, steps);
            const std::set<TRgb> distinct(colors.begin(), colors.end());
            const std::vector<TRgb> table = Table(output);
            EXPECT_EQ(distinct, std::set<TRgb>(table.begin(), table.end()));
            // The set comparison hides repeated entries; the size shows that no colour was stored
            // twice.
            EXPECT_EQ(distinct.size(), table.size());
            EXPECT_EQ(colors, Colors(output));
        }
    }
}

TEST(NkDIBConvert, LowReductionMergesACellHighKeepsBothColours)
{
    TNkInternalDIB body(false);
    FillColors(body, 2, 1, {{10, 10, 10}, {11, 9, 14}});
    const TNkProgressStep step = [] {};
    // Low puts both colours into one entry. Their means are 10.5, 9.5 and 12, and the entry holds
    // 10, 9, 12: fractions are dropped here, where rounding half to even would give 10, 10, 12.
    EXPECT_EQ((std::vector<TRgb>{{10, 9, 12}}), Table(ConvertTrueColorTo8BitRGBLow(body.DIB, false, step)));
    const std::vector<TRgb> high = Table(ConvertTrueColorTo8BitRGBHigh(body.DIB, false, step));
    EXPECT_EQ((std::set<TRgb>{{10, 10, 10}, {11, 9, 14}}), std::set<TRgb>(high.begin(), high.end()));
}

// Each colour High settles is the mean, rounded half to even, of the pixels that get it.
TEST(NkDIBConvert, HighReductionEntriesAreTheMeansOfTheirPixels)
{
    for (const TReduction& reduction : {Reductions[2], Reductions[3]}) {
        SCOPED_TRACE(reduction.name);
        TNkInternalDIB body(false);
        // 2257 pixels, far more than either table can hold, so the reductions have to merge
        // colours.
        const std::vector<TRgb> colors = PseudoRandomColors(61 * 37, 99);
        FillColors(body, 61, -37, colors);
        const TNkDIBRecord output = reduction.convert(body.DIB, false, [] {});
        EXPECT_LE(output.Header().biClrUsed, static_cast<uint32_t>(reduction.steps));
        const std::vector<unsigned> indices = Indices(output);
        const std::vector<TRgb> table = Table(output);
        // For each index in use: the sums of red, green and blue, then the number of pixels.
        std::map<unsigned, std::array<double, 4>> sums;
        for (size_t i = 0; i < colors.size(); ++i) {
            auto& s = sums[indices[i]];
            s[0] += colors[i].Red;
            s[1] += colors[i].Green;
            s[2] += colors[i].Blue;
            s[3] += 1;
        }
        // Equal sizes mean that no table entry goes unused, so the loop below checks the whole
        // table.
        ASSERT_EQ(table.size(), sums.size());
        for (const auto& [index, s] : sums) {
            // nearbyint follows the current rounding mode, by default half to even: 10.5 becomes
            // 10 and 11.5 becomes 12.
            const TRgb mean{static_cast<uint8_t>(std::nearbyint(s[0] / s[3])),
                            static_cast<uint8_t>(std::nearbyint(s[1] / s[3])),
                            static_cast<uint8_t>(std::nearbyint(s[2] / s[3]))};
            EXPECT_EQ(mean, table[index]) << "entry " << index;
        }
    }
}

TEST(NkDIBConvert, EightToFourBitsKeepsTheColoursInUse)
{
    TNkInternalDIB body(false);
    FillRows(body, 6, 2, 8, {{3, 7, 7, 9, 200, 3}, {42, 42, 3, 9, 9, 200}});
    const std::vector<TRgb> used = {{1, 2, 3}, {250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {90, 90, 90}};
    // Paired with used by position. Indices such as 200 and 42 do not fit into 4 bits, so the
    // converter has to renumber them.
    const unsigned indices[] = {3, 7, 9, 200, 42};
    for (size_t i = 0; i < 5; ++i) SetColor(body.DIB, indices[i], used[i].Red, used[i].Green, used[i].Blue);
    int steps = 0;
    const TNkDIBRecord output = Convert8BitRGBTo4BitRGB(body.DIB, false, [&] { ++steps; });
    EXPECT_EQ(16, steps);
    EXPECT_EQ(4, output.Header().biBitCount);
    const std::vector<TRgb> table = Table(output);
    EXPECT_EQ(std::set<TRgb>(used.begin(), used.end()), std::set<TRgb>(table.begin(), table.end()));
    EXPECT_EQ(5u, table.size());
    // Compared as colours, because the renumbering changes the indices.
    EXPECT_EQ(Colors(body.DIB), Colors(output));
}

// The halftone scan as its rules read, over whole error planes: the reference the converters are
// compared with.
std::vector<unsigned> ReferenceHalfTone(const std::vector<TRgb>& colors, int width, int height, bool blackAndWhite)
{
    // The levels of a 6 x 7 x 5 colour cube, 210 combinations.
    static const int red[] = {0, 51, 102, 153, 204, 255}, green[] = {0, 43, 85, 128, 171, 214, 255},
                     blue[] = {0, 64, 128, 192, 255};
    // The lowest value that gets each next level. These lie near the midpoints between levels but
    // cannot be recomputed from them: 204 and 255 meet at 229.5, yet red's last limit is 231.
    static const int redFrom[] = {26, 77, 128, 179, 231}, greenFrom[] = {22, 64, 107, 150, 193, 234},
                     blueFrom[] = {32, 96, 160, 224};
    // Counts the limits that v reaches: red 128 passes 26, 77 and 128, so it gets level 3, which
    // is 153. Values that the diffused error pushes below 0 or above 255 fall on the first or last
    // level without clamping.
    auto level = [](const int* from, int steps, int v) {
        int l = 0;
        while (l < steps && v >= from[l]) ++l;
        return l;
    };
    std::vector<std::array<int, 3>> error(static_cast<size_t>(width * height));
    // Outside the picture the error counts as 0, so the first row and the side edges need no cases
    // of their own.
    auto at = [&](int x, int y) -> std::array<int, 3> {
        if (x < 0 || x >= width || y < 0) return {0, 0, 0};
        return error[static_cast<size_t>(y * width + x)];
    };
    std::vector<unsigned> out(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y) {
        // Even rows run left to right and odd rows right to left; x - dir is therefore the pixel
        // just handled in either direction.
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int i = 0; i < width; ++i) {
            const int x = dir > 0 ? i : width - 1 - i;
            const TRgb& c = colors[static_cast<size_t>(y * width + x)];
            const int value[3] = {c.Red, c.Green, c.Blue};
            int v[3];
            // The stored error is chosen minus wanted, hence the subtraction. The previous pixel
            // and the one above weigh 12/32 each, the one above the previous 5/32. The products
            // are summed before one division that truncates towards zero; dividing them separately
            // would round differently.
            for (int k = 0; k < 3; ++k)
                v[k] = value[k] - (12 * (i == 0 ? 0 : at(x - dir, y)[k]) + 12 * at(x, y - 1)[k] + 5 * at(x - dir, y - 1)[k]) / 32;
            auto& e = error[static_cast<size_t>(y * width + x)];
            if (blackAndWhite) {
                // 384 is 3 * 128, so a mid grey of 128 just counts as white.
                const bool white = v[0] + v[1] + v[2] >= 384;
                for (int k = 0; k < 3; ++k) e[k] = white ? 255 - v[k] : -v[k];
                out[static_cast<size_t>(y * width + x)] = white;
            } else {
                const int r = level(redFrom, 5, v[0]), g = level(greenFrom, 6, v[1]), b = level(blueFrom, 4, v[2]);
                e = {red[r] - v[0], green[g] - v[1], blue[b] - v[2]};
                // Blue varies fastest: 5 blues to a green step and 5 * 7 = 35 entries to a red
                // step. The highest index is 175 + 30 + 4 = 209.
                out[static_cast<size_t>(y * width + x)] = static_cast<unsigned>(35 * r + 5 * g + b);
            }
        }
    }
    return out;
}

TEST(NkDIBConvert, HalftonesDiffuseTheErrorAlongSerpentineRows)
{
    TNkInternalDIB grey(false);
    FillColors(grey, 4, 2, std::vector<TRgb>(8, TRgb{128, 128, 128}));
    const TNkDIBRecord colour = ConvertToHalfTone(grey.DIB, false);
    // Grey 128 gets levels 3, 3 and 2, so 35 * 3 + 5 * 3 + 2 = 122. Red comes out as 153, an error
    // of 25, so the next pixel's red is 128 - 300 / 32 = 119, which falls to 102.
    EXPECT_EQ(122u, Indices(colour)[0]);
    EXPECT_EQ((TRgb{153, 128, 128}), Colors(colour)[0]);
    EXPECT_EQ((TRgb{102, 128, 128}), Colors(colour)[1]);
    const TNkDIBRecord bw = ConvertToHalfToneBW(grey.DIB, false);
    // The first pixel sums to 384 and turns white with an error of 127. The next drops to 128 -
    // 1524 / 32 = 81 per channel, a sum of 243, and turns black.
    EXPECT_EQ(1u, Indices(bw)[0]);
    EXPECT_EQ(0u, Indices(bw)[1]);

    // The 210 cube entries are followed by five more, 210 to 214, that the index formula cannot
    // reach.
    ASSERT_EQ(215u, colour.Header().biClrUsed);
    const std::vector<TRgb> table = Table(colour);
    EXPECT_EQ((TRgb{51, 43, 64}), table[35 + 5 + 1]);
    EXPECT_EQ((TRgb{128, 0, 0}), table[210]);
    EXPECT_EQ((TRgb{128, 128, 128}), table[214]);
    EXPECT_EQ((std::vector<TRgb>{{0, 0, 0}, {255, 255, 255}}), Table(bw));

    for (int bits : {24, 8, 4, 1}) {
        SCOPED_TRACE(bits);
        TNkInternalDIB body(false);
        const std::vector<TRgb> colors = PseudoRandomColors(9 * 5, static_cast<uint32_t>(bits));
        FillColors(body, 9, 5, colors);
        std::vector<TRgb> seen = colors;
        if (bits != 24) {
            TNkInternalDIB indexed(false);
            indexed.CreateDIB(9, 5, 1 << bits, bits);
            // There are 45 source colours, so they repeat to fill the 256 entries of the 8-bit
            // table.
            for (unsigned i = 0; i < (1u << bits); ++i) SetColor(indexed.DIB, i, colors[i % 45].Red, colors[i % 45].Green, colors[i % 45].Blue);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 9; ++x)
                    WriteIndex(indexed.DIB.Bits + static_cast<size_t>(y) * Stride(indexed.DIB), x, bits,
                               static_cast<unsigned>(y * 9 + x) % (1u << bits));
            // The reference needs the colours after indexing. They are read before the next line
            // hands the record over to body.
            seen = Colors(indexed.DIB);
            body.InstallDIB(std::move(indexed.DIB));
        }
        EXPECT_EQ(ReferenceHalfTone(seen, 9, 5, false), Indices(ConvertToHalfTone(body.DIB, false)));
        EXPECT_EQ(ReferenceHalfTone(seen, 9, 5, true), Indices(ConvertToHalfToneBW(body.DIB, false)));
    }
}

// Four colours in long runs: every format holds them and RLE shrinks them.
void FourColourPicture(TNkInternalDIB& body)
{
    std::vector<TRgb> colors;
    const TRgb palette[] = {{255, 255, 255}, {0, 0, 0}, {200, 30, 90}, {10, 250, 120}};
    // Each row holds four runs of ten pixels, and each next row starts one colour further on.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 40; ++x) colors.push_back(palette[(x / 10 + y) % 4]);
    FillColors(body, 40, 6, colors);
}

TEST(NkDIBConvert, EveryChainReachesItsTargetWithTheSameColours)
{
    const TNkPixelFormat formats[] = {nk1Bit, nk4Bit, nk4BitRLE, nk8Bit, nk8BitRLE, nk24Bit};
    const TNkProgressStep step = [] {};
    for (TNkConvertMode mode : {cmLow, cmHigh}) {
        for (TNkPixelFormat from : formats) {
            for (TNkPixelFormat to : formats) {
                // A body already in the target format is refused by the dispatcher, as
                // DispatcherRefusals shows for 24 bits.
                if (from == to) continue;
                SCOPED_TRACE(Format("%d -> %d, mode %d", from, to, mode));
                TNkInternalDIB source(false);
                FourColourPicture(source);
                const std::vector<TRgb> original = Colors(source.DIB);
                TNkInternalDIB body(false);
                FourColourPicture(body);
                // The picture starts as 24 bits, so the other source formats are reached by a
                // conversion first, and the check below makes sure that it worked.
                if (from != nk24Bit) SetPixelsFormat(body, from, mode, step, 0xFFFFFF);
                ASSERT_EQ(from, body.GetPixelFormat());
                SetPixelsFormat(body, to, mode, step, 0xFFFFFF);
                EXPECT_EQ(to, body.GetPixelFormat());
                // Back to 24 bits, because Colors cannot read RLE data.
                if (to != nk24Bit) SetPixelsFormat(body, nk24Bit, mode, step, 0xFFFFFF);
                const std::vector<TRgb> now = Colors(body.DIB);
                for (size_t i = 0; i < now.size(); ++i) {
                    const bool white = original[i] == TRgb{255, 255, 255};
                    // A 1-bit stage keeps only the mask colour white and turns the rest black. The
                    // other paths must return the four colours unchanged, since even 16 entries
                    // hold them.
                    const TRgb want = from == nk1Bit || to == nk1Bit ? (white ? TRgb{255, 255, 255} : TRgb{0, 0, 0})
                                                                    : original[i];
                    ASSERT_EQ(want, now[i]) << "pixel " << i;
                }
            }
        }
    }
}

TEST(NkDIBConvert, HalftoneTargetsDecodeCompressedPicturesFirst)
{
    for (TNkPixelFormat from : {nk4BitRLE, nk8BitRLE, nk1Bit, nk24Bit}) {
        SCOPED_TRACE(from);
        TNkInternalDIB body(false);
        FourColourPicture(body);
        if (from != nk24Bit) SetPixelsFormat(body, from, cmLow, [] {}, 0xFFFFFF);
        SetPixelsFormat(body, nkHalfTone, cmLow, [] {}, 0xFFFFFF);
        EXPECT_EQ(nk8Bit, body.GetPixelFormat());
        EXPECT_EQ(215u, body.DIB.Header().biClrUsed);
        // Starts from the 8-bit halftone just made, so the black and white conversion runs on
        // indexed input here.
        SetPixelsFormat(body, nkHalfToneBW, cmLow, [] {}, 0xFFFFFF);
        EXPECT_EQ(nk1Bit, body.GetPixelFormat());
    }
}

TEST(NkDIBConvert, AFailedChainLeavesTheBodyAsItWas)
{
    TNkInternalDIB body(false);
    // Byte 0x12 makes the indices alternate 1, 2, 1, 2. An RLE4 run can alternate two indices, so
    // the 4-bit form compresses well, but at 8 bits no two neighbours are equal and RLE8 finds no
    // runs.
    std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>(32, 0x12));
    FillRows(body, 64, 4, 4, rows);
    SetPixelsFormat(body, nk4BitRLE, cmLow, [] {}, 0xFFFFFF);
    // Copies taken before the failing call, to compare the body with afterwards.
    const std::vector<uint8_t> compressed = Pixels(body.DIB);
    const BITMAPINFOHEADER header = body.DIB.Header();
    // Decoding and widening can succeed here; it is the final compression that fails. The body may
    // therefore be replaced only once the whole chain is through.
    EXPECT_RAISES(SetPixelsFormat(body, nk8BitRLE, cmLow, [] {}, 0xFFFFFF), ENkDIBCompressionFailed,
                  "Convert8BitRGBTo8BitRLE: Compression Failed");
    EXPECT_EQ(nk4BitRLE, body.GetPixelFormat());
    EXPECT_EQ(compressed, Pixels(body.DIB));
    EXPECT_EQ(0, std::memcmp(&header, &body.DIB.Header(), sizeof header));
}

TEST(NkDIBConvert, DispatcherRefusals)
{
    TNkInternalDIB body(false);
    FourColourPicture(body);
    EXPECT_ASSERTION(SetPixelsFormat(body, nk24Bit, cmLow, [] {}, 0), "TNkIntenalDIB.SetPixelsFormat: PixelFormat Error");
    // 7 is neither cmLow nor cmHigh.
    EXPECT_ASSERTION(SetPixelsFormat(body, nk8Bit, static_cast<TNkConvertMode>(7), [] {}, 0),
                     "TNkIntenalDIB.SetPixelsFormat: PixelFormat Error");
    // RLE8 goes with 8 bits, so together with 24 bits the body has no valid format.
    body.DIB.Header().biCompression = BI_RLE8;
    EXPECT_RAISES(SetPixelsFormat(body, nk8Bit, cmLow, [] {}, 0), ENkDIBInvalidDIB,
                  "TNkInternalDIB.GetPixelFormat: Invalid DIB(24Bit)");
    // biCompression still says RLE8, yet the message now names the bit count.
    body.DIB.Header().biBitCount = 16;
    EXPECT_RAISES(SetPixelsFormat(body, nk8Bit, cmLow, [] {}, 0), ENkDIBInvalidDIB,
                  "TNkInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)");
}

TEST(NkDIBConvert, OneBitToTrueColourKeepsTheTwoEntryTable)
{
    TNkInternalDIB body(false);
    // The leftmost pixel is the highest bit, so 0xF0 gives four pixels of index 1 and then four of
    // index 0.
    FillRows(body, 8, 1, 1, {{0xF0}});
    SetColor(body.DIB, 0, 1, 2, 3);
    SetColor(body.DIB, 1, 4, 5, 6);
    SetPixelsFormat(body, nk24Bit, cmLow, [] {}, 0);
    // The 24-bit pixels do not need the table, but its two entries and their count must survive.
    EXPECT_EQ(2u, body.DIB.Header().biClrUsed);
    EXPECT_EQ((std::vector<TRgb>{{1, 2, 3}, {4, 5, 6}}), Table(body.DIB));
    EXPECT_EQ((TRgb{4, 5, 6}), Colors(body.DIB)[0]);
    EXPECT_EQ((TRgb{1, 2, 3}), Colors(body.DIB)[7]);
}

}  // namespace
