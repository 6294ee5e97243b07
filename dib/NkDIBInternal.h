// What the files of the DIB engine share beyond its public interface.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "NkDIB.h"

// 96 dots per inch.
constexpr int32_t DefaultPelsPerMeter = 3780;

// The largest pixel buffer a body holds: ImageSize is a 32-bit signed count.
constexpr uint64_t MaxImageSize = INT32_MAX;

// The colour count a bit count implies: 2, 16 or 256 entries, none above 8 bits.
uint32_t DefaultColorCount(uint32_t bitCount);

// Bytes per row, padded to a multiple of four.
size_t RowStride(int32_t width, uint32_t bitCount);

// stride x height bytes; raises EOutOfMemory for a picture larger than a body can hold.
size_t PixelBufferSize(int32_t width, int32_t height, uint32_t bitCount);

// The output of a conversion: input's header and colour area at a new bit count, uncompressed,
// with a zero-filled buffer of the rows it needs.
TNkDIBRecord NewOutput(const TNkDIBRecord& input, uint32_t bits, bool useFMO);

// The number of rows: |biHeight|, which a body's checks keep from INT32_MIN.
inline int32_t AbsoluteHeight(const TNkDIBRecord& record)
{
    const int32_t height = record.Header().biHeight;
    return height < 0 ? -height : height;
}

// Row y of the buffer, in buffer order.
inline uint8_t* BufferRow(const TNkDIBRecord& record, size_t stride, int32_t y)
{
    return record.Bits + stride * static_cast<size_t>(y);
}

// The 215 colours of the halftone palette: a 6 x 7 x 5 cube of red, green and blue levels in
// index order, then five system greys and darks no halftone pixel uses.
const std::array<RGBQUAD, 215>& HalfToneColors();

// Switches a DIB's draw mode for the lifetime of the switch, for the operations that need the
// DIB's own palette whatever mode it draws in.
class TDrawModeSwitch {
public:
    TDrawModeSwitch(TNkDIB& dib, TNkDrawMode mode) : dib_(dib), saved_(dib.DrawMode) { dib_.DrawMode = mode; }
    ~TDrawModeSwitch() { dib_.DrawMode = saved_; }
    TDrawModeSwitch(const TDrawModeSwitch&) = delete;
    TDrawModeSwitch& operator=(const TDrawModeSwitch&) = delete;

private:
    TNkDIB& dib_;
    TNkDrawMode saved_;
};
