// Between the PNG engines and zlib: a deflate stream whose output buffer is flushed as one image
// data chunk at a time, with the PNG row filters and the rule that picks one per row; an inflate
// stream fed piece by piece from the image data chunks, with the reconstruction of filtered rows.
// The adapter knows nothing of chunks: the engines supply the flush and fill callbacks.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "Classes.h"

struct TGLDZDeflate;
struct TGLDZInflate;

// 0 to go on; anything else stops the transfer.
using TGLDZFlushProc = int (*)(TGLDZDeflate& record);
// 0 to go on, GLDZLIB::InflateEnded when no compressed data is left, anything else to stop.
using TGLDZFillProc = int (*)(TGLDZInflate& record);

// Row filter choices, as the Filter setting numbers them; values above fmPaeth act as fmNone.
enum TGLDZFilterMode : uint8_t { fmAdaptive, fmNone, fmSub, fmUp, fmAverage, fmPaeth };

// zlib keeps a pointer to its stream record, so the records stay where they were opened.
struct TGLDZDeflate {
    TGLDZDeflate() = default;
    ~TGLDZDeflate();
    TGLDZDeflate(const TGLDZDeflate&) = delete;
    TGLDZDeflate& operator=(const TGLDZDeflate&) = delete;

    TObject* Owner = nullptr;
    z_stream ZStream{};
    std::unique_ptr<uint8_t[]> OutBuffer;
    int32_t OutSize = 0;
    // Emits OutBuffer[0 .. OutSize - avail_out).
    TGLDZFlushProc Flush = nullptr;
    // Bytes of one filtered row, its filter-type byte included.
    int64_t RowLength = 0;
    // Packed pixels without a filter byte; PrevRow is all zero for the first row of a pass.
    uint8_t* CurRow = nullptr;
    uint8_t* PrevRow = nullptr;
    int32_t BitsPerPixel = 0;
    uint8_t FilterMode = fmNone;
    // Depth of the source bitmap, which the adaptive rule weighs scores by.
    int32_t SourceBits = 0;
    // Filtered rows, filter-type byte first; the choice swaps them instead of copying.
    uint8_t* BestRow = nullptr;
    uint8_t* TryRow = nullptr;
    uint32_t* Histogram = nullptr;
};

struct TGLDZInflate {
    TGLDZInflate() = default;
    ~TGLDZInflate();
    TGLDZInflate(const TGLDZInflate&) = delete;
    TGLDZInflate& operator=(const TGLDZInflate&) = delete;

    TObject* Owner = nullptr;
    z_stream ZStream{};
    std::unique_ptr<uint8_t[]> InBuffer;
    int32_t InSize = 0;
    // Sets next_in and avail_in to the next piece of compressed data.
    TGLDZFillProc Fill = nullptr;
    int64_t RowLength = 0;
    // The filtered row as read and the previous reconstructed row, filter-type byte first.
    uint8_t* CurRow = nullptr;
    uint8_t* PrevRow = nullptr;
    int32_t BitsPerPixel = 0;
};

namespace GLDZLIB {

constexpr int DefaultBufferSize = 0x6000;
constexpr int MaxBufferSize = 0x40000;
constexpr int InputBufferSize = 0x6000;

// The compressed data ended before the bytes asked for: the stream's end came, or the Fill
// callback had no more data. Positive, unlike zlib's errors.
constexpr int InflateEnded = 1;

// A buffer size outside 1 .. MaxBufferSize - 1 becomes DefaultBufferSize. 0 or -1.
int DeflateOpen(TGLDZDeflate& record, int level, int bufferSize);
// Negative when zlib failed or Flush refused.
int DeflateWrite(TGLDZDeflate& record, const uint8_t* data, int64_t length);
// Filters CurRow into BestRow and compresses it.
int DeflateRow(TGLDZDeflate& record);
// Ends the stream and flushes what is left: 0, -1 for zlib errors, or Flush's code.
int DeflateFinish(TGLDZDeflate& record);
void DeflateClose(TGLDZDeflate& record);

// Leaves the filtered row in BestRow.
void ChooseFilter(TGLDZDeflate& record);
// How compressible a filtered row (RowLength bytes) looks: larger is better; -1 for a row of at
// most 8 distinct byte values.
int64_t ScoreRow(TGLDZDeflate& record, const uint8_t* row);

int InflateOpen(TGLDZInflate& record);
// Fills length bytes: 0, InflateEnded when the compressed data ends early, negative for zlib
// errors, or the Fill callback's other non-zero code.
int InflateRead(TGLDZInflate& record, uint8_t* destination, int64_t length);
// Reads and reconstructs one row into CurRow.
int InflateRow(TGLDZInflate& record);
// Reconstructs CurRow against PrevRow; -1 for an unknown filter type.
int Unfilter(TGLDZInflate& record);
void InflateReset(TGLDZInflate& record);
void InflateClose(TGLDZInflate& record);

}  // namespace GLDZLIB
