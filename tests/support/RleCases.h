// RLE8 and RLE4 streams and what every reader of them must make of them: the bitmap's BMP reader,
// the DIB engine's converters and the DIB graphic drawn into a bitmap share one rule.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "DibRecords.h"

struct TRleCase {
    const char* Name;
    uint16_t Bits;
    int32_t Width;
    int32_t Height;
    std::vector<uint8_t> Stream;
    // Lines in the order the stream fills them (the bottom row first), as packed bytes without
    // padding; the error below when empty.
    std::vector<std::vector<uint8_t>> Lines;
    // The number of the DIB converter's "Bad RLE Data" error: the code that broke the rule.
    int BadData = 0;
};

inline void PrintTo(const TRleCase& c, std::ostream* os)
{
    *os << c.Name;
}

inline const std::vector<TRleCase>& RleCases()
{
    static const std::vector<TRleCase> cases = {
        {"Rle8FirstLineOnlyEndOfLine", 8, 3, 2, {0, 0, 3, 7, 0, 1}, {{0, 0, 0}, {7, 7, 7}}},
        {"Rle8RunToTheWidth", 8, 3, 1, {3, 7, 0, 1}, {{7, 7, 7}}},
        // Some writers encode the row padding too; it is passed over.
        {"Rle8RunIntoTheRowPadding", 8, 3, 1, {4, 7, 0, 1}, {{7, 7, 7}}},
        {"Rle8RunPastTheRowPadding", 8, 3, 1, {5, 7, 0, 1}, {}, 4},
        {"Rle8LiteralWithItsPaddingByte", 8, 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {{1, 2, 3, 4}}},
        {"Rle8LiteralIntoTheRowPadding", 8, 3, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3}}},
        {"Rle8LiteralPastTheRowPadding", 8, 4, 1, {2, 1, 0, 3, 7, 7, 7, 0, 0, 1}, {}, 3},
        {"Rle8EndOfLineAfterTheLastLine", 8, 3, 1, {3, 7, 0, 0, 0, 1}, {{7, 7, 7}}},
        {"Rle8RunAfterTheLastLine", 8, 3, 1, {3, 7, 0, 0, 1, 5, 0, 1}, {}, 4},
        {"Rle8EndOfLinePastTheLastLine", 8, 3, 1, {0, 0, 0, 0, 0, 1}, {}, 1},
        {"Rle8Delta", 8, 4, 2, {0, 2, 1, 1, 2, 9, 0, 1}, {{0, 0, 0, 0}, {0, 9, 9, 0}}},
        {"Rle8DeltaToThePaddedEnd", 8, 3, 1, {1, 5, 0, 2, 3, 0, 0, 1}, {{5, 0, 0}}},
        {"Rle8DeltaPastThePaddedEnd", 8, 3, 1, {0, 2, 5, 0, 0, 1}, {}, 2},
        {"Rle8DeltaOntoTheLineAfterTheLast", 8, 4, 2, {1, 3, 0, 2, 0, 2, 0, 1}, {{3, 0, 0, 0}, {0, 0, 0, 0}}},
        {"Rle8DeltaPastTheLineAfterTheLast", 8, 4, 2, {0, 2, 0, 3, 0, 1}, {}, 2},
        {"Rle8DrawingOnTheLineAfterTheLast", 8, 4, 2, {0, 2, 0, 2, 1, 1, 0, 1}, {}, 4},
        // The end of the data ends the picture as an end of bitmap would.
        {"Rle8WithoutEndOfBitmap", 8, 4, 2, {4, 3, 0, 0, 2, 4}, {{3, 3, 3, 3}, {4, 4, 0, 0}}},
        {"Rle8EndsInsideALiteral", 8, 4, 1, {1, 6, 0, 3, 1, 2}, {{6, 0, 0, 0}}},
        {"Rle8EndsInsideADelta", 8, 4, 1, {1, 6, 0, 2, 1}, {{6, 0, 0, 0}}},
        {"Rle8EndsInsideACode", 8, 4, 1, {2, 6, 0}, {{6, 6, 0, 0}}},
        {"Rle4RunAlternatesTheNibbles", 4, 5, 1, {5, 0x12, 0, 1}, {{0x12, 0x12, 0x10}}},
        {"Rle4RunFromAnOddColumn", 4, 6, 1, {1, 0x30, 5, 0x12, 0, 1}, {{0x31, 0x21, 0x21}}},
        {"Rle4DeltaToAnOddColumn", 4, 6, 1, {0, 2, 3, 0, 1, 0xF0, 0, 1}, {{0x00, 0x0F, 0x00}}},
        {"Rle4RunIntoTheRowPadding", 4, 5, 1, {8, 0x12, 0, 1}, {{0x12, 0x12, 0x10}}},
        {"Rle4RunPastTheRowPadding", 4, 5, 1, {9, 0x12, 0, 1}, {}, 8},
        {"Rle4LiteralPaddedTo16Bits", 4, 5, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 2, 0x77, 0, 1},
         {{0x12, 0x34, 0x50}, {0x77, 0x00, 0x00}}},
        {"Rle4LiteralPastTheRowPadding", 4, 4, 1, {0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0}, {}, 7},
        {"Rle4EndOfLinePastTheLastLine", 4, 4, 1, {0, 0, 0, 0, 0, 1}, {}, 5},
        {"Rle4DeltaPastThePaddedEnd", 4, 4, 1, {0, 2, 9, 0, 0, 1}, {}, 6},
        {"Rle4WithoutEndOfBitmap", 4, 4, 1, {3, 0x56}, {{0x56, 0x50}}},
    };
    return cases;
}

// A BMP file holding the case's stream, with 2^bits distinct grey colours.
inline std::vector<uint8_t> RleFile(const TRleCase& c)
{
    const uint32_t colors = 1u << c.Bits;
    const uint32_t offBits = 14 + 40 + 4 * colors;
    const BITMAPFILEHEADER file{BitmapSignature, offBits + static_cast<uint32_t>(c.Stream.size()), 0,
                                0, offBits};
    const BITMAPINFOHEADER info{40, c.Width, c.Height, 1, c.Bits,
                                c.Bits == 8 ? BI_RLE8 : BI_RLE4, static_cast<uint32_t>(c.Stream.size()),
                                3780, 3780, colors, 0};
    std::vector<uint8_t> bytes(offBits);
    std::memcpy(bytes.data(), &file, sizeof file);
    std::memcpy(bytes.data() + sizeof file, &info, sizeof info);
    for (uint32_t i = 0; i < colors; ++i) {
        const auto level = static_cast<uint8_t>(i);
        const RGBQUAD entry{level, level, level, 0};
        std::memcpy(bytes.data() + 54 + 4 * i, &entry, sizeof entry);
    }
    bytes.insert(bytes.end(), c.Stream.begin(), c.Stream.end());
    return bytes;
}

// The bytes of one line of a case's picture, without padding.
inline size_t RleLineBytes(const TRleCase& c)
{
    return (static_cast<size_t>(c.Width) * c.Bits + 7) / 8;
}
