// Error-diffusion halftones: into the 215-colour halftone palette, and into black and white.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "NkDIBInternal.h"

namespace {

// Reduces a picture to a fixed palette by picking the nearest available colour for each pixel and
// passing the rounding error on to pixels visited later. Both conversions check the input, create
// the output and its colour table, then hand Diffuse a lambda that writes one pixel and reports
// its three channel errors. Diffuse owns the scan and the error rows, while RowColors hides the
// input's bit depth from it. The palette layout in HalfToneColors and the index computed in
// ConvertToHalfTone must stay in step.
constexpr std::array<uint8_t, 6> RedLevels{0, 51, 102, 153, 204, 255};
constexpr std::array<uint8_t, 7> GreenLevels{0, 43, 85, 128, 171, 214, 255};
constexpr std::array<uint8_t, 5> BlueLevels{0, 64, 128, 192, 255};

// Where each level begins, for corrected values from -256 to 512.
constexpr std::array<int, 6> RedSteps{INT32_MIN, 26, 77, 128, 179, 231};
// The first entry is only a placeholder, since LevelTable starts comparing at entry 1. A green of
// 21 gives level 0 and 22 gives level 1, which is 43.
constexpr std::array<int, 7> GreenSteps{INT32_MIN, 22, 64, 107, 150, 193, 234};
constexpr std::array<int, 5> BlueSteps{INT32_MIN, 32, 96, 160, 224};

// LevelTable sizes its tables by these bounds, and lookups clamp to them, so accumulated error
// cannot index outside a table.
constexpr int LowestValue = -256;
constexpr int HighestValue = 512;

// Level number by corrected value.
template <size_t N>
std::array<uint8_t, HighestValue - LowestValue + 1> LevelTable(const std::array<int, N>& steps)
{
    std::array<uint8_t, HighestValue - LowestValue + 1> table{};
    for (int v = LowestValue; v <= HighestValue; ++v) {
        uint8_t level = 0;
        while (level + 1u < N && v >= steps[level + 1u]) ++level;
        table[static_cast<size_t>(v - LowestValue)] = level;
    }
    return table;
}

// Both halftones take 1-, 4-, 8- and 24-bit plain pictures.
void CheckInput(const TNkDIBRecord& input, const char* formatAssertion, const char* bitsAssertion)
{
    // RowColors reads raw rows and treats any depth other than 24, 8 or 4 as 1-bit, so other input
    // must stop here.
    const BITMAPINFOHEADER& header = input.Header();
    VESK_ASSERT(header.biCompression == BI_RGB, formatAssertion);
    const uint32_t bits = header.biBitCount;
    VESK_ASSERT(bits == 1 || bits == 4 || bits == 8 || bits == 24, bitsAssertion);
}

// A row's colours as red, green, blue triples.
void RowColors(const TNkDIBRecord& input, const uint8_t* row, uint8_t* rgb)
{
    const uint32_t bits = input.Header().biBitCount;
    const auto width = static_cast<uint32_t>(input.Header().biWidth);
    for (uint32_t x = 0; x < width; ++x, rgb += 3) {
        // 24-bit pixels are stored blue first, hence the reversed offsets.
        if (bits == 24) {
            rgb[0] = row[3 * x + 2];
            rgb[1] = row[3 * x + 1];
            rgb[2] = row[3 * x];
            continue;
        }
        // The leftmost pixel sits in the highest bits of its byte. At 1 bit, x = 10 reads row[1]
        // shifted right by 5.
        const unsigned index = bits == 8   ? row[x]
                               : bits == 4 ? ((x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4)
                                           : (row[x / 8] >> (7 - x % 8)) & 1;
        const RGBQUAD& color = input.BitmapInfo.bmiColors[index];
        rgb[0] = color.rgbRed;
        rgb[1] = color.rgbGreen;
        rgb[2] = color.rgbBlue;
    }
}

// The scan both halftones share: rows in order, even rows left to right and odd rows right to
// left. Each pixel's value is corrected by the errors of the previous pixel of the row and of
// the pixels above and above-behind; quantise turns the corrected values into the output pixel
// and leaves their errors. Entry x + 1 of an error row belongs to column x; the end entries stay
// zero, so the first pixel of a row has no previous error.
template <class TQuantise>
void Diffuse(const TNkDIBRecord& input, TNkDIBRecord& output, TQuantise quantise)
{
    const int32_t width = input.Header().biWidth;
    const int32_t rows = AbsoluteHeight(input);
    const size_t inStride = RowStride(width, input.Header().biBitCount);
    const size_t outStride = RowStride(width, output.Header().biBitCount);
    const size_t entries = static_cast<size_t>(width) + 2;
    std::vector<int16_t> previous(3 * entries), current(3 * entries);
    std::vector<uint8_t> rgb(3 * static_cast<size_t>(width));
    for (int32_t y = 0; y < rows; ++y) {
        // After the swap, current still holds errors from two rows back. That is harmless because
        // only the entry behind the scan is read from it, and that one is either already rewritten
        // or a zero end entry.
        std::swap(previous, current);
        RowColors(input, BufferRow(input, inStride, y), rgb.data());
        uint8_t* out = BufferRow(output, outStride, y);
        const bool leftToRight = y % 2 == 0;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t x = leftToRight ? i : width - 1 - i;
            const size_t here = static_cast<size_t>(x) + 1;
            const size_t before = leftToRight ? here - 1 : here + 1;
            int values[3];
            for (size_t c = 0; c < 3; ++c) {
                // Errors are output minus wanted value, so they are subtracted. In black and
                // white, a first row of grey 100 starts black with error -100; the correction is
                // -1200 / 32 = -37, so the next pixel becomes 137 and turns white.
                const int correction = (12 * current[3 * before + c] + 12 * previous[3 * here + c]
                                        + 5 * previous[3 * before + c]) / 32;
                values[c] = rgb[3 * static_cast<size_t>(x) + c] - correction;
            }
            int errors[3];
            quantise(out, x, values, errors);
            // The weights total 29/32, less than one, so errors cannot grow past 2720 in size and
            // fit int16_t.
            for (size_t c = 0; c < 3; ++c) current[3 * here + c] = static_cast<int16_t>(errors[c]);
        }
    }
}

}  // namespace

const std::array<RGBQUAD, 215>& HalfToneColors()
{
    static const std::array<RGBQUAD, 215> colors = [] {
        // Blue varies fastest: 5 blues per green and 35 entries per red. Red 255, green 128, blue
        // 0 is 35 * 5 + 5 * 3 + 0 = 190.
        std::array<RGBQUAD, 215> table{};
        for (size_t i = 0; i < RedLevels.size(); ++i)
            for (size_t j = 0; j < GreenLevels.size(); ++j)
                for (size_t k = 0; k < BlueLevels.size(); ++k)
                    table[35 * i + 5 * j + k] = RGBQUAD{BlueLevels[k], GreenLevels[j], RedLevels[i], 0};
        // The cube ends at index 209, so these entries follow it directly. RGBQUAD lists blue
        // first, making this one dark red.
        table[210] = RGBQUAD{0, 0, 128, 0};
        table[211] = RGBQUAD{0, 128, 128, 0};
        table[212] = RGBQUAD{128, 0, 128, 0};
        table[213] = RGBQUAD{192, 192, 192, 0};
        table[214] = RGBQUAD{128, 128, 128, 0};
        return table;
    }();
    return colors;
}

TNkDIBRecord ConvertToHalfTone(const TNkDIBRecord& input, bool useFMO)
{
    CheckInput(input, "ConvertToHalfTone: Invalid DIB Format", "ConvertToHalfTone: Invalid Bit Count");
    static const auto redTable = LevelTable(RedSteps);
    static const auto greenTable = LevelTable(GreenSteps);
    static const auto blueTable = LevelTable(BlueSteps);
    TNkDIBRecord output = NewOutput(input, 8, useFMO);
    output.Header().biClrUsed = 215;
    std::memcpy(output.BitmapInfo.bmiColors, HalfToneColors().data(), sizeof(RGBQUAD) * 215);
    Diffuse(input, output, [&](uint8_t* row, int32_t x, const int* v, int* errors) {
        auto level = [](const auto& table, int value) {
            return table[static_cast<size_t>(std::clamp(value, LowestValue, HighestValue) - LowestValue)];
        };
        const uint8_t red = level(redTable, v[0]);
        const uint8_t green = level(greenTable, v[1]);
        const uint8_t blue = level(blueTable, v[2]);
        // The error is taken from the unclamped value, so nothing is lost at the table's ends. A
        // red of 100 maps to level 2, which is 102, and leaves error 2.
        errors[0] = RedLevels[red] - v[0];
        errors[1] = GreenLevels[green] - v[1];
        errors[2] = BlueLevels[blue] - v[2];
        row[x] = static_cast<uint8_t>(35 * red + 5 * green + blue);
    });
    return output;
}

TNkDIBRecord ConvertToHalfToneBW(const TNkDIBRecord& input, bool useFMO)
{
    CheckInput(input, "ConvertToHalfToneBW: Invalid DIB Format", "ConvertToHalfToneBW: Invalid Bit Count");
    TNkDIBRecord output = NewOutput(input, 1, useFMO);
    output.Header().biClrUsed = 2;
    output.BitmapInfo.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    output.BitmapInfo.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    Diffuse(input, output, [](uint8_t* row, int32_t x, const int* v, int* errors) {
        // One decision covers all three channels: white needs an unweighted average of at least
        // 128. Each channel still keeps its own error.
        const bool white = v[0] + v[1] + v[2] >= 384;
        for (size_t c = 0; c < 3; ++c) errors[c] = white ? 255 - v[c] : -v[c];
        // Black needs no write because NewOutput zero-fills the buffer.
        if (white) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    });
    return output;
}
