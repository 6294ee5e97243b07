// RLE8 and RLE4 pixel data of a device-independent bitmap, decoded by one rule for every reader:
// the bitmap's BMP reader (and so the drawing of compressed DIBs) and the DIB engine's converters.
//
// The data is a sequence of two-byte codes: a run (count, value), or an escape (0, n): end of
// line, end of bitmap, a delta (two more bytes: right, up) or a literal of n pixels padded to 16
// bits. Lines count from the first one the data fills, the bottom row of the picture.
//
// The rule: runs and literals may cover a line up to its padded end (its 4-byte boundary), which
// some writers encode too; only the pixels inside the width are stored. Deltas may move to that
// padded end and to one line past the last, as an end of line after the last line does, but no
// further; nothing may be drawn on a line past the last. Data that ends without an end-of-bitmap
// code, inside a code included, ends the picture: the pixels no code reached stay as they were.
#pragma once

#include <cstddef>
#include <cstdint>

// What stopped a decoding that broke the rule.
enum class TRleFault { None, EndOfLine, Delta, Literal, Run };

// Where the decoded pixels go: line 0 is the first line of the data, the next line lies LineStep
// bytes further. Indices are stored as the picture's bits (8, or 4 with the high nibble first).
struct TRleTarget {
    uint8_t* FirstLine;
    ptrdiff_t LineStep;
    uint32_t Width;
    uint32_t Height;
    unsigned Bits;
};

struct TRleOutcome {
    TRleFault Fault;
    // The offset after the last code read (after the end of bitmap, or the size).
    size_t Consumed;
};

TRleOutcome DecodeRle(const uint8_t* data, size_t size, const TRleTarget& target);
