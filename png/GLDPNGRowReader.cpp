/*
 * Goes over the stream twice. The constructor first runs the ordinary decoder with its image data
 * skipped, which yields the size, the metadata, the pixel converter and the place of the
 * compressed data. ReadRows then inflates from that place, with FillFromIDAT feeding the inflater
 * whenever it needs input. Both trips share the stream's position, so the stream must not be moved
 * between calls to ReadRows. A failure met behind the image data is kept and raised after the last
 * row.
 */
#include "GLDPNGRowReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "GLDPNG.h"
#include "GLDPNGFormat.h"
#include "SFunc.h"

// The image data from the stream, read as the whole-picture decoder reads it: consecutive image
// data chunks form one compressed stream, empty ones are passed over, any other chunk or the end
// of the data ends it, and a chunk cut by the file's end gives what it holds.
class TGLDPNGRowReader::TImageData : public TObject {
public:
    // Positions count from start, the first byte of the PNG. The walk stopped inside the first
    // image data chunk, so bytesLeft_ begins with that chunk's length and no header is read for
    // it.
    TImageData(TStream& stream, int64_t start, const TGLDPNGReadStream& walk)
        : stream_(stream),
          dataSize_(std::max<int64_t>(0, stream.Size() - start)),
          consumed_(walk.ImageDataOffset()),
          bytesLeft_(walk.ImageDataLength()),
          width_(walk.Width),
          convert_(walk.PixelConverter())
    {
        inflate_.Owner = this;
        inflate_.Fill = FillFromIDAT;
        if (GLDZLIB::InflateOpen(inflate_) != 0) throw EGLDPNG("PNG LoadStream: Error ZLIB");
        const uint64_t pngRow = SFunc::RowBytes(static_cast<uint64_t>(width_), walk.PngBitsPerPixel()) + 4;
        rowBlock_.reset(new (std::nothrow) uint8_t[2 * pngRow]);
        if (!rowBlock_) throw EGLDPNG(GLDPNG::ImageTooLargeText);
        inflate_.CurRow = rowBlock_.get();
        inflate_.PrevRow = inflate_.CurRow + pngRow;
        inflate_.BitsPerPixel = walk.PngBitsPerPixel();
        inflate_.RowLength = GLDPNG::FilteredRowLength(width_, walk.PngBitsPerPixel());
        // The first row has none above it, and PNG filters then take the row above as zeros.
        std::memset(inflate_.PrevRow, 0, static_cast<size_t>(inflate_.RowLength));
        // The walk left the stream elsewhere, so it goes back to the first compressed byte.
        stream_.SetPosition(start + consumed_);
    }
    ~TImageData() override { GLDZLIB::InflateClose(inflate_); }
    const char* ClassName() const override { return "TGLDPNGRowReader::TImageData"; }

    // Inflates, reconstructs and converts the next row into pixels.
    void ReadRow(uint8_t* pixels)
    {
        const int result = GLDZLIB::InflateRow(inflate_);
        if (result == GLDZLIB::InflateEnded) throw EGLDPNG(GLDPNG::ImageDataTruncatedText);
        if (result != 0) throw EGLDPNG(GLDPNG::ImageDataReadErrorText);
        // The filter byte is stepped over. No alpha buffer is needed, as this class is created
        // only for files without alpha.
        convert_(inflate_.CurRow + 1, pixels, nullptr, width_);
        // The row just reconstructed becomes the one above for the next row's filter.
        std::swap(inflate_.CurRow, inflate_.PrevRow);
    }

private:
    static int FillFromIDAT(TGLDZInflate& record)
    {
        auto& data = static_cast<TImageData&>(*record.Owner);
        while (data.bytesLeft_ == 0) {
            uint32_t length = 0;
            uint32_t type = 0;
            // The CRC of the chunk before, then the next chunk's length and type.
            if (!data.Skip(4) || !data.ReadLongBE(length) || !data.ReadLongBE(type) ||
                type != GLDPNG::ChunkType("IDAT"))
                return GLDZLIB::InflateEnded;
            data.bytesLeft_ = length;
        }
        // With 100 bytes left in the chunk but 60 in the stream, 60 are handed over; the next call
        // finds none left and ends the data.
        const int64_t count =
            std::min<int64_t>({data.bytesLeft_, int64_t{record.InSize}, data.dataSize_ - data.consumed_});
        if (count <= 0) return GLDZLIB::InflateEnded;
        data.stream_.ReadBuffer(record.InBuffer.get(), count);
        data.consumed_ += count;
        data.bytesLeft_ -= count;
        record.ZStream.next_in = record.InBuffer.get();
        record.ZStream.avail_in = static_cast<uInt>(count);
        return 0;
    }

    bool Fits(int64_t count) const { return consumed_ + count <= dataSize_; }

    bool Skip(int64_t count)
    {
        if (!Fits(count)) return false;
        stream_.Seek(count, TSeekOrigin::soCurrent);
        consumed_ += count;
        return true;
    }

    bool ReadLongBE(uint32_t& value)
    {
        if (!Fits(4)) return false;
        uint8_t bytes[4];
        stream_.ReadBuffer(bytes, 4);
        consumed_ += 4;
        value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        return true;
    }

    TStream& stream_;
    int64_t dataSize_;
    int64_t consumed_;
    int64_t bytesLeft_;
    int64_t width_;
    TGLDPNGReadStream::TPixelConverter convert_;
    TGLDZInflate inflate_;
    std::unique_ptr<uint8_t[]> rowBlock_;
};

TGLDPNGRowReader::TGLDPNGRowReader(TStream& stream)
{
    if (stream.Position() >= stream.Size()) throw EGLDPNG("PNG LoadStream: no data");
    const int64_t start = stream.Position();
    TGLDPNGReadStream walk;
    // The walk then only notes where the image data lies and never shapes the bitmap passed to it.
    walk.SkipImageData = true;
    TBitmap untouched;
    try {
        walk.ReadImage(&untouched, stream, 0);
    } catch (...) {
        // A decoding reads the rows before the chunks that follow them: their failure comes last.
        if (walk.ImageDataOffset() == 0) throw;
        // A set offset means the chunks before the image data were read, so the fields used below
        // are filled in.
        failureAfterRows_ = std::current_exception();
    }
    metadata_ = MetadataOfDecoding(walk);
    width_ = walk.Width;
    height_ = walk.Height;
    // SourceBits of 24 means three 8-bit samples; 16-bit samples would give 48.
    bgrRows_ = walk.BitmapBits == 24 && walk.SourceBits == 24 && !walk.AlphaChannel() &&
               !walk.Interlaced() && walk.TransColor() == NoColor;
    if (bgrRows_) data_ = std::make_unique<TImageData>(stream, start, walk);
}

// Defined here because TImageData is complete only in this file.
TGLDPNGRowReader::~TGLDPNGRowReader() = default;

void TGLDPNGRowReader::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    VESK_ASSERT(bgrRows_, "PNG rows read from a file that does not hold 24-bit rows");
    VESK_ASSERT(count >= 0 && count <= height_ - nextRow_, "PNG rows asked for past the last");
    for (int k = 0; k < count; ++k) data_->ReadRow(rows + stride * k);
    nextRow_ += count;
    // Rows already delivered stay valid in the caller's buffer.
    if (nextRow_ == height_ && failureAfterRows_) std::rethrow_exception(failureAfterRows_);
}
