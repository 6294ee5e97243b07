// A picture handed from a reader to a writer a strip of rows at a time, so that a conversion
// never holds the whole decoded picture: the writer pulls the rows, top row first, as 24-bit
// blue-green-red pixels (the bitmap's pf24bit layout) or, from a source with transparency, as
// 32-bit blue-green-red-alpha pixels whose colours are not multiplied by their alpha.
#pragma once

#include <cstddef>
#include <cstdint>

class TRowSource {
public:
    virtual ~TRowSource() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Bytes per pixel: 3 (blue, green, red) or 4 (blue, green, red, alpha).
    virtual int Channels() const { return 3; }
    // Fills the next count rows (Width() * Channels() bytes each, stride bytes apart), continuing
    // where the last call ended; a writer asks for Height() rows in all. A negative stride puts
    // each row below the one before in memory (a bottom-up file's order); bytes between rows are
    // left as they are. Raises with the reader's own message when the source is damaged or ends
    // early.
    virtual void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) = 0;
};
