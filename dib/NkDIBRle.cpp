// RLE8 and RLE4: decoding compressed DIBs into plain rows and encoding plain 8- and 4-bit rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "NkDIBInternal.h"

namespace {

// The two depths differ in their pixel size, their messages and their run limit.
struct TRleDepth {
    uint32_t Bits;
    uint32_t Compression;
    const char* DecoderName;
    const char* EncoderName;
    int FirstErrorNumber;  // end of line, delta, absolute run and run count from here
    unsigned RunLimit;     // symbols per run or literal list
};

constexpr TRleDepth Rle8{8, BI_RLE8, "Convert8BitRLETo8BitRGB", "Convert8BitRGBTo8BitRLE", 1, 255};
constexpr TRleDepth Rle4{4, BI_RLE4, "Convert4BitRLETo4BitRGB", "Convert4BitRGBTo4BitRLE", 5, 127};

void CheckInput(const TNkDIBRecord& input, uint32_t bits, uint32_t compression, const char* name)
{
    if (input.Header().biBitCount != bits || input.Header().biCompression != compression)
        throw ENkDIBBadDIBType(std::string(name) + ": Invalid Bitcount & Compression Combination");
}

// One decode of one compressed picture. The stream is a sequence of byte pairs: a run (count,
// index), or an escape (0, n): end of line, end of bitmap, delta (two more bytes) or an absolute
// run of n pixels padded to 16 bits. Pixels the stream skips stay index 0. The decoder never
// reads past ImageSize: a stream that ends early ends the picture as an end of bitmap would.
class TRleDecoder {
public:
    TRleDecoder(const TNkDIBRecord& input, TNkDIBRecord& output, const TRleDepth& depth)
        : data_(input.Bits),
          size_(static_cast<size_t>(input.ImageSize)),
          output_(output),
          depth_(depth),
          stride_(RowStride(input.Header().biWidth, depth.Bits)),
          height_(AbsoluteHeight(input)),
          limit_(depth.Bits == 8 ? static_cast<uint32_t>(input.Header().biWidth)
                                 : (static_cast<uint32_t>(input.Header().biWidth) + 1) & ~1u)
    {
    }

    void Decode()
    {
        while (Available(2)) {
            const uint8_t first = data_[position_];
            const uint8_t second = data_[position_ + 1];
            position_ += 2;
            if (first != 0) {
                Run(first, second);
                continue;
            }
            switch (second) {
            case 0: EndOfLine(); break;
            case 1: return;
            case 2:
                if (!Available(2)) return;
                Delta(data_[position_], data_[position_ + 1]);
                position_ += 2;
                break;
            default:
                if (!Absolute(second)) return;
            }
        }
    }

private:
    enum TError { ErrEndOfLine = 0, ErrDelta = 1, ErrAbsolute = 2, ErrRun = 3 };

    [[noreturn]] void Fail(TError error) const
    {
        throw ENkDIBInvalidDIB(Format("%s: Bad RLE Data %d", depth_.DecoderName,
                                      depth_.FirstErrorNumber + error));
    }

    bool Available(size_t count) const { return count <= size_ - position_; }

    uint8_t* Row() const { return BufferRow(output_, stride_, static_cast<int32_t>(y_)); }

    // An even column takes the high nibble and clears the low one; an odd column keeps the high
    // nibble. The column decides, so runs may start on either nibble.
    void PutNibble(uint8_t* row, uint32_t x, unsigned index) const
    {
        uint8_t& byte = row[x / 2];
        byte = (x & 1) ? static_cast<uint8_t>((byte & 0xF0) | index) : static_cast<uint8_t>(index << 4);
    }

    void Run(uint32_t count, uint8_t value)
    {
        if (x_ + count > limit_ || y_ >= static_cast<uint32_t>(height_)) Fail(ErrRun);
        uint8_t* row = Row();
        if (depth_.Bits == 8) {
            std::memset(row + x_, value, count);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                PutNibble(row, x_ + i, (i & 1) ? value & 0x0F : value >> 4);
        }
        x_ += count;
    }

    void EndOfLine()
    {
        ++y_;
        x_ = 0;
        if (y_ > static_cast<uint32_t>(height_)) Fail(ErrEndOfLine);
    }

    void Delta(uint32_t right, uint32_t up)
    {
        x_ += right;
        y_ += up;
        if (x_ > limit_ || y_ > static_cast<uint32_t>(height_)) Fail(ErrDelta);
    }

    // False when the stream ends inside the run's pixels.
    bool Absolute(uint32_t count)
    {
        if (x_ + count > limit_ || y_ >= static_cast<uint32_t>(height_)) Fail(ErrAbsolute);
        const size_t bytes = depth_.Bits == 8 ? count : (count + 1) / 2;
        if (!Available(bytes)) return false;
        const uint8_t* source = data_ + position_;
        uint8_t* row = Row();
        if (depth_.Bits == 8) {
            std::memcpy(row + x_, source, count);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                PutNibble(row, x_ + i, (i & 1) ? source[i / 2] & 0x0F : source[i / 2] >> 4);
        }
        x_ += count;
        const size_t padded = depth_.Bits == 8 ? (count + 1) & ~1u : (count * 4 + 15) / 16 * 2;
        position_ += std::min(padded, size_ - position_);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    TNkDIBRecord& output_;
    const TRleDepth& depth_;
    size_t stride_;
    int32_t height_;
    uint32_t limit_;
    uint32_t x_ = 0;
    uint32_t y_ = 0;
};

TNkDIBRecord DecodeRle(const TNkDIBRecord& input, bool useFMO, const TRleDepth& depth)
{
    CheckInput(input, depth.Bits, depth.Compression, depth.DecoderName);
    TNkDIBRecord output = input.Shape();
    output.Allocate(PixelBufferSize(input.Header().biWidth, AbsoluteHeight(input), depth.Bits), useFMO);
    TRleDecoder(input, output, depth).Decode();
    output.Header().biCompression = BI_RGB;
    output.Header().biSizeImage = 0;
    return output;
}

// One encode of one plain picture into a work buffer the size of the plain picture: whatever
// does not fit there would not be a compression.
class TRleEncoder {
public:
    TRleEncoder(const TNkDIBRecord& input, const TRleDepth& depth)
        : depth_(depth),
          width_(static_cast<uint32_t>(input.Header().biWidth)),
          symbols_(depth.Bits == 8 ? width_ : (width_ + 1) / 2),
          work_(PixelBufferSize(input.Header().biWidth, AbsoluteHeight(input), depth.Bits))
    {
    }

    void EncodeRow(const uint8_t* row)
    {
        written_ = 0;
        TScan scan = TScan::Start;
        uint32_t pending = 0;
        uint32_t literalStart = 0;
        uint32_t literalLength = 0;
        uint8_t runSymbol = 0;
        uint32_t runCount = 0;
        for (uint32_t i = 0; i < symbols_; ++i) {
            const uint8_t s = row[i];
            switch (scan) {
            case TScan::Start:
                pending = i;
                scan = TScan::Pending;
                break;
            case TScan::Pending:
                if (s == row[pending]) {
                    runSymbol = s;
                    runCount = 2;
                    scan = TScan::Run;
                } else {
                    literalStart = pending;
                    literalLength = 2;
                    scan = TScan::Literal;
                }
                break;
            case TScan::Run:
                if (s == runSymbol && runCount < depth_.RunLimit) {
                    ++runCount;
                } else {
                    WriteRun(runSymbol, runCount);
                    pending = i;
                    scan = TScan::Pending;
                }
                break;
            case TScan::Literal:
                if (s == row[literalStart + literalLength - 1]) {
                    WriteAbsolute(row + literalStart, literalLength - 1);
                    runSymbol = s;
                    runCount = 2;
                    scan = TScan::Run;
                } else if (literalLength < depth_.RunLimit) {
                    ++literalLength;
                } else {
                    WriteAbsolute(row + literalStart, literalLength);
                    pending = i;
                    scan = TScan::Pending;
                }
                break;
            }
        }
        switch (scan) {
        case TScan::Start: break;
        case TScan::Pending: WriteRun(row[pending], 1); break;
        case TScan::Run: WriteRun(runSymbol, runCount); break;
        case TScan::Literal: WriteAbsolute(row + literalStart, literalLength); break;
        }
        Room(4);
        Put(0, 0);
    }

    void EndOfBitmap()
    {
        Room(2);
        Put(0, 1);
    }

    const uint8_t* Data() const { return work_.data(); }
    size_t Length() const { return used_; }

private:
    // The scanner's states besides the start: one symbol pending, a run, a literal list.
    enum class TScan { Start, Pending, Run, Literal };

    void Room(size_t bytes) const
    {
        if (work_.size() - used_ < bytes)
            throw ENkDIBCompressionFailed(std::string(depth_.EncoderName) + ": Compression Failed");
    }

    void Put(uint8_t first, uint8_t second)
    {
        work_[used_++] = first;
        work_[used_++] = second;
    }

    // Pixels that count symbols stand for: two per symbol in RLE4, fewer only at the end of an
    // odd-width row.
    uint32_t Pixels(uint32_t count)
    {
        const uint32_t pixels = depth_.Bits == 8 ? count : std::min(2 * count, width_ - written_);
        written_ += pixels;
        return pixels;
    }

    void WriteRun(uint8_t symbol, uint32_t count)
    {
        Room(6);
        PutRun(symbol, count);
    }

    void PutRun(uint8_t symbol, uint32_t count) { Put(static_cast<uint8_t>(Pixels(count)), symbol); }

    // Absolute mode needs at least three pixels: shorter lists go out as runs of one symbol.
    void WriteAbsolute(const uint8_t* symbols, uint32_t count)
    {
        VESK_ASSERT(count > 0, depth_.Bits == 8 ? "Convert8BitRGBTo8BitRLE: WriteAbsolute Error"
                                                : "Convert4BitRGBTo4BitRLE: WriteAbsolute Error");
        Room((count + 1) / 2 * 2 + 6);
        if ((depth_.Bits == 8 && count <= 2) || (depth_.Bits == 4 && count == 1)) {
            for (uint32_t i = 0; i < count; ++i) PutRun(symbols[i], 1);
            return;
        }
        Put(0, static_cast<uint8_t>(Pixels(count)));
        std::memcpy(work_.data() + used_, symbols, count);
        used_ += count;
        if (count & 1) work_[used_++] = 0;
    }

    const TRleDepth& depth_;
    uint32_t width_;
    uint32_t symbols_;
    uint32_t written_ = 0;  // pixels of the current row
    std::vector<uint8_t> work_;
    size_t used_ = 0;
};

TNkDIBRecord EncodeRle(const TNkDIBRecord& input, bool useFMO, const TRleDepth& depth)
{
    CheckInput(input, depth.Bits, BI_RGB, depth.EncoderName);
    TRleEncoder encoder(input, depth);
    const int32_t height = AbsoluteHeight(input);
    const size_t stride = RowStride(input.Header().biWidth, depth.Bits);
    // The stream runs bottom row first whichever way the buffer is stored.
    const bool topDown = input.Header().biHeight < 0;
    for (int32_t i = 0; i < height; ++i)
        encoder.EncodeRow(BufferRow(input, stride, topDown ? height - 1 - i : i));
    encoder.EndOfBitmap();
    TNkDIBRecord output = input.Shape();
    output.Allocate(encoder.Length(), useFMO);
    std::memcpy(output.Bits, encoder.Data(), encoder.Length());
    BITMAPINFOHEADER& header = output.Header();
    header.biHeight = height;
    header.biSizeImage = static_cast<uint32_t>(encoder.Length());
    header.biBitCount = static_cast<uint16_t>(depth.Bits);
    header.biCompression = depth.Compression;
    return output;
}

}  // namespace

TNkDIBRecord Convert8BitRLETo8BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return DecodeRle(input, useFMO, Rle8);
}

TNkDIBRecord Convert4BitRLETo4BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return DecodeRle(input, useFMO, Rle4);
}

TNkDIBRecord Convert8BitRGBTo8BitRLE(const TNkDIBRecord& input, bool useFMO)
{
    return EncodeRle(input, useFMO, Rle8);
}

TNkDIBRecord Convert4BitRGBTo4BitRLE(const TNkDIBRecord& input, bool useFMO)
{
    return EncodeRle(input, useFMO, Rle4);
}
