// The PNG row filters (ISO/IEC 15948, filter method 0), the per-row choice among them and the
// reconstruction of filtered rows. Byte arithmetic is modulo 256 throughout.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "GLDZLIB.h"

namespace {

// The values stored in front of each row. Each is one less than its TGLDZFilterMode counterpart,
// because fmAdaptive takes 0 there.
enum TFilterType : uint8_t { ftNone, ftSub, ftUp, ftAverage, ftPaeth };

// The distance to the corresponding byte of the pixel on the left; 1 below 8 bits per pixel.
int64_t PixelDistance(int32_t bitsPerPixel)
{
    // Rounds up to whole bytes: 24 bits give 3, 4 bits give 1.
    return (bitsPerPixel + 7) / 8;
}

// Picks whichever of a (left), b (above) and c (above left) is nearest to a + b - c. With 50, 60
// and 40 the estimate is 70, the distances are 20, 10 and 30, and b wins. Ties go to a, then b;
// filtering and reconstruction must break them alike.
uint8_t PaethPredictor(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Each builder writes the filter-type byte and the length filtered bytes of cur into out.

void BuildNone(uint8_t* out, const uint8_t* cur, int64_t length)
{
    out[0] = ftNone;
    std::memcpy(out + 1, cur, static_cast<size_t>(length));
}

void BuildSub(uint8_t* out, const uint8_t* cur, int64_t length, int64_t d)
{
    out[0] = ftSub;
    // Subtracts the unfiltered left byte, so out must not overlap cur. A 4 after a 250 is stored
    // as 10, and 250 + 10 wraps back to 4.
    for (int64_t i = 0; i < length; ++i)
        out[i + 1] = static_cast<uint8_t>(i < d ? cur[i] : cur[i] - cur[i - d]);
}

void BuildUp(uint8_t* out, const uint8_t* cur, const uint8_t* prev, int64_t length)
{
    out[0] = ftUp;
    for (int64_t i = 0; i < length; ++i) out[i + 1] = static_cast<uint8_t>(cur[i] - prev[i]);
}

void BuildAverage(uint8_t* out, const uint8_t* cur, const uint8_t* prev, int64_t length, int64_t d)
{
    out[0] = ftAverage;
    for (int64_t i = 0; i < length; ++i) {
        const int left = i < d ? 0 : cur[i - d];
        // The sum is taken in int before halving: 200 and 100 average to 150, where a byte sum
        // would wrap to 44 and give 22.
        out[i + 1] = static_cast<uint8_t>(cur[i] - ((prev[i] + left) >> 1));
    }
}

void BuildPaeth(uint8_t* out, const uint8_t* cur, const uint8_t* prev, int64_t length, int64_t d)
{
    out[0] = ftPaeth;
    for (int64_t i = 0; i < length; ++i) {
        // With left and above left taken as 0, the predictor always comes out as the byte above,
        // so the first pixel skips the call.
        const uint8_t predictor =
            i < d ? prev[i] : PaethPredictor(cur[i - d], prev[i], prev[i - d]);
        out[i + 1] = static_cast<uint8_t>(cur[i] - predictor);
    }
}

void BuildFilter(TFilterType type, uint8_t* out, const TGLDZDeflate& record)
{
    const int64_t length = record.RowLength - 1;
    const int64_t d = PixelDistance(record.BitsPerPixel);
    switch (type) {
    case ftNone: BuildNone(out, record.CurRow, length); break;
    case ftSub: BuildSub(out, record.CurRow, length, d); break;
    case ftUp: BuildUp(out, record.CurRow, record.PrevRow, length); break;
    case ftAverage: BuildAverage(out, record.CurRow, record.PrevRow, length, d); break;
    case ftPaeth: BuildPaeth(out, record.CurRow, record.PrevRow, length, d); break;
    }
}

}  // namespace

namespace GLDZLIB {

// Histogram must hold 256 counters and is overwritten by each call. Fewer distinct values raise
// the score, and the share of the most frequent ones adds up to 1000. At 8 or more bits per pixel,
// 300 bytes with 20 distinct values, the top three covering 150, score 10000 + 500.
int64_t ScoreRow(TGLDZDeflate& record, const uint8_t* row)
{
    uint32_t* histogram = record.Histogram;
    const int64_t n = record.RowLength;
    std::memset(histogram, 0, 256 * sizeof(uint32_t));
    for (int64_t i = 0; i < n; ++i) ++histogram[row[i]];

    int distinct = 0;
    uint64_t c1 = 0, c2 = 0, c3 = 0;
    for (int value = 0; value < 256; ++value) {
        const uint64_t count = histogram[value];
        if (count == 0) continue;
        ++distinct;
        if (count >= c1) {
            c3 = c2;
            c2 = c1;
            c1 = count;
        } else if (count >= c2) {
            c3 = c2;
            c2 = count;
        } else if (count >= c3) {
            c3 = count;
        }
    }
    // Also catches an empty row, so the divisions below never see zero.
    if (distinct <= 8) return -1;
    const double length = static_cast<double>(n);
    if (record.BitsPerPixel < 8)
        return static_cast<int64_t>(length / 1.5 / distinct * 1500 +
                                    static_cast<double>(c1 + c2) / length * 1000);
    return static_cast<int64_t>(length / 1.5 / distinct * 1000 +
                                static_cast<double>(c1 + c2 + c3) / length * 1000);
}

// BestRow and TryRow may trade places here, so callers must read BestRow from the record
// afterwards.
void ChooseFilter(TGLDZDeflate& record)
{
    const uint8_t mode = record.FilterMode;
    if (mode == fmNone || mode > fmPaeth) {
        BuildNone(record.BestRow, record.CurRow, record.RowLength - 1);
        return;
    }
    int64_t bestScore = -1;
    if (mode == fmAdaptive) {
        BuildNone(record.BestRow, record.CurRow, record.RowLength - 1);
        bestScore = ScoreRow(record, record.BestRow);
        if (bestScore == -1) return;
        // Palette indices rarely gain from arithmetic on their neighbours: 4-bit rows stay
        // unfiltered, and None counts double for 1- and 8-bit rows.
        if (record.SourceBits == 4) return;
        // A None score of 6000 becomes 12000; a filter scoring 11000 then loses, and one scoring
        // 13000 sets the new mark undoubled.
        if (record.SourceBits == 1 || record.SourceBits == 8) bestScore *= 2;
    }
    for (const TFilterType type : {ftSub, ftUp, ftAverage, ftPaeth}) {
        if (mode != fmAdaptive && mode != type + 1) continue;
        BuildFilter(type, record.TryRow, record);
        // A fixed mode needs no score; -1 makes its single candidate win at once, just as a row of
        // few distinct values does in adaptive mode.
        const int64_t score = mode == fmAdaptive ? ScoreRow(record, record.TryRow) : -1;
        // The strict comparison keeps the earlier candidate on a tie.
        if (score == -1 || score > bestScore) {
            std::swap(record.BestRow, record.TryRow);
            bestScore = score;
            if (score == -1) return;
        }
    }
}

// Works in place from left to right, as the left neighbours must already be reconstructed when
// they are added. PrevRow must hold the reconstructed row above, or zeros for the first row.
// CurRow keeps its filter-type byte.
int Unfilter(TGLDZInflate& record)
{
    uint8_t* cur = record.CurRow + 1;
    const uint8_t* prev = record.PrevRow + 1;
    const int64_t length = record.RowLength - 1;
    const int64_t d = PixelDistance(record.BitsPerPixel);
    // Bytes of the first pixel, which have no left neighbour; capped so that an empty row gives 0.
    const int64_t lead = d < length ? d : length;
    switch (record.CurRow[0]) {
    case ftNone:
        break;
    case ftSub:
        // The first d bytes were stored unchanged, so the loop starts after them.
        for (int64_t i = d; i < length; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - d]);
        break;
    case ftUp:
        for (int64_t i = 0; i < length; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        break;
    case ftAverage:
        for (int64_t i = 0; i < lead; ++i) cur[i] = static_cast<uint8_t>(cur[i] + (prev[i] >> 1));
        for (int64_t i = d; i < length; ++i)
            cur[i] = static_cast<uint8_t>(cur[i] + ((prev[i] + cur[i - d]) >> 1));
        break;
    case ftPaeth:
        // Mirrors BuildPaeth, where the first pixel is predicted from the byte above alone.
        for (int64_t i = 0; i < lead; ++i) cur[i] = static_cast<uint8_t>(cur[i] + prev[i]);
        for (int64_t i = d; i < length; ++i) {
            const uint8_t predictor = PaethPredictor(cur[i - d], prev[i], prev[i - d]);
            cur[i] = static_cast<uint8_t>(cur[i] + predictor);
        }
        break;
    default:
        // The type byte comes from the decompressed data and can hold any value; the row is left
        // as read.
        return -1;
    }
    return 0;
}

}  // namespace GLDZLIB
