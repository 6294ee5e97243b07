// RLE8 and RLE4: decoding compressed DIBs into plain rows and encoding plain 8- and 4-bit rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "NkDIBInternal.h"
#include "RleDecoder.h"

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

// Every fault of the shared rule as the converter's "Bad RLE Data" error.
[[noreturn]] void FailDecoding(const TRleDepth& depth, TRleFault fault)
{
    const int offset = fault == TRleFault::EndOfLine ? 0
                       : fault == TRleFault::Delta   ? 1
                       : fault == TRleFault::Literal ? 2
                                                     : 3;
    throw ENkDIBInvalidDIB(
        Format("%s: Bad RLE Data %d", depth.DecoderName, depth.FirstErrorNumber + offset));
}

TNkDIBRecord DecodeRleRecord(const TNkDIBRecord& input, bool useFMO, const TRleDepth& depth)
{
    CheckInput(input, depth.Bits, depth.Compression, depth.DecoderName);
    TNkDIBRecord output = input.Shape();
    const int32_t height = AbsoluteHeight(input);
    output.Allocate(PixelBufferSize(input.Header().biWidth, height, depth.Bits), useFMO);
    // The rows lie in the order the data delivers them.
    const TRleTarget target{output.Bits,
                            static_cast<ptrdiff_t>(RowStride(input.Header().biWidth, depth.Bits)),
                            static_cast<uint32_t>(input.Header().biWidth),
                            static_cast<uint32_t>(height), depth.Bits};
    const TRleOutcome outcome = DecodeRle(input.Bits, static_cast<size_t>(input.ImageSize), target);
    if (outcome.Fault != TRleFault::None) FailDecoding(depth, outcome.Fault);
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
    return DecodeRleRecord(input, useFMO, Rle8);
}

TNkDIBRecord Convert4BitRLETo4BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return DecodeRleRecord(input, useFMO, Rle4);
}

TNkDIBRecord Convert8BitRGBTo8BitRLE(const TNkDIBRecord& input, bool useFMO)
{
    return EncodeRle(input, useFMO, Rle8);
}

TNkDIBRecord Convert4BitRGBTo4BitRLE(const TNkDIBRecord& input, bool useFMO)
{
    return EncodeRle(input, useFMO, Rle4);
}
