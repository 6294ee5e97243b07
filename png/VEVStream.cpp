/*
 * Buffers bytes between a stream and the format code that derived engines supply in EncodeImage
 * and DecodeImage. Writing goes from WriteImage through Encode, which flushes what the format code
 * left in the buffer; reading goes from ReadImage through Read and RunDecoder, which set up the
 * buffer and colour table and release them afterwards. The stop and end-of-data flags turn later
 * calls into no-ops instead of raising, so format code has to check them. Both engines report
 * progress through TProgressState, in the order BeginProgress, StartStage, StepProgress,
 * EndProgress.
 */
#include "VEVStream.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"
#include "SFunc.h"

namespace VEVStream {

int PixelFormatToBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf32bit: return 32;
    default: return 24;
    }
}

TPixelFormat BitsToPixelFormat(int bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 32: return pf32bit;
    default: return pf24bit;
    }
}

void NotifyProgress(TBitmap* bitmap, int percent, const std::string& message)
{
    // Encode can run without a bitmap, so a null one is a normal case here.
    if (bitmap == nullptr || !bitmap->OnProgress) return;
    TProgressStage stage = psRunning;
    if (percent == 0) {
        stage = psStarting;
    } else if (percent < 1 || percent > 99) {
        stage = psEnding;
        percent = 100;
    }
    bitmap->OnProgress(bitmap, stage, static_cast<uint8_t>(percent), false, Rect(0, 0, 0, 0),
                       message);
}

}  // namespace VEVStream

void TProgressState::Begin()
{
    Base = 0;
    Last = 0;
    Share = 0;
    Remaining = 99;
}

// Closes the previous stage at its full share, however far it got. percent applies to what
// remains, not to the whole: a stage of 50 gets 99 * 50 / 100 = 49, and a following stage of 0
// starts at 49 and takes the other 50.
void TProgressState::StartStage(TProgressKind kind, int64_t total, int64_t start, int percent)
{
    Base += Share;
    Last = Base;
    Remaining -= Share;
    Kind = kind;
    // PercentAt divides by Total, so an empty stage counts as one unit.
    Total = total == 0 ? 1 : total;
    Start = start;
    Share = percent == 0 || percent >= 100 ? Remaining : Remaining * percent / 100;
}

// Multiplies before dividing, since integer division would lose the fraction: Base 49, Share 50
// and 100 of 200 done give 25 + 49 = 74. The cap affects stages by count only.
int32_t TProgressState::PercentAt(int64_t measure, bool capAtShare) const
{
    int64_t done;
    if (Kind == pkByPosition)
        done = Share * (measure - Start) / Total;
    else if (capAtShare && measure >= Total)
        done = Share;
    else
        done = Share * measure / Total;
    return static_cast<int32_t>(done) + Base;
}

// ---------------------------------------------------------------------------------------------

TGLDCustomWriteStream::TGLDCustomWriteStream() : buffer_(new uint8_t[VEVStream::BufferSize])
{
}

TGLDCustomWriteStream::~TGLDCustomWriteStream() = default;

void TGLDCustomWriteStream::WriteImage(TPersistent* bitmap, TStream& stream)
{
    auto* target = dynamic_cast<TBitmap*>(bitmap);
    if (target == nullptr) throw EInvalidGraphic("SaveToStream: Not Used GraphicClass");
    bitmap_ = target;
    Encode(stream);
}

void TGLDCustomWriteStream::Encode(TStream& stream)
{
    stream_ = &stream;
    // Drops bytes that a failed earlier run may have left in the buffer.
    used_ = 0;
    total_ = 0;
    EncodeImage();
    if (used_ > 0) FlushBuffer();
}

void TGLDCustomWriteStream::WriteBytes(const void* data, int64_t count)
{
    if (stop_) return;
    if (count <= 0) {
        stop_ = true;
        return;
    }
    if (count < VEVStream::DirectWriteSize) {
        // Flushing already at equality keeps used_ below BufferSize. After a flush the piece fits,
        // because it is shorter than DirectWriteSize.
        if (used_ + count >= VEVStream::BufferSize) FlushBuffer();
        std::memcpy(buffer_.get() + used_, data, static_cast<size_t>(count));
        used_ += static_cast<int>(count);
        return;
    }
    // Earlier buffered bytes must reach the stream before this block does, or the output would be
    // out of order.
    FlushBuffer();
    stream_->WriteBuffer(data, count);
    total_ += count;
}

void TGLDCustomWriteStream::WriteLongBE(uint32_t value)
{
    if (stop_) return;
    if (used_ + 4 >= VEVStream::BufferSize) FlushBuffer();
    uint8_t* p = buffer_.get() + used_;
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    used_ += 4;
}

// total_ counts only bytes handed to the stream; those still in the buffer are in used_. Both
// change only after the write has returned, so a throwing write leaves them as they were.
void TGLDCustomWriteStream::FlushBuffer()
{
    stream_->WriteBuffer(buffer_.get(), used_);
    total_ += used_;
    used_ = 0;
}

void TGLDCustomWriteStream::BeginProgress()
{
    progress_.Begin();
    // Lets writes through again after an empty write stopped the engine.
    stop_ = false;
    VEVStream::NotifyProgress(bitmap_, 0, ProgressMessage);
}

void TGLDCustomWriteStream::StartStage(TProgressKind kind, int64_t total, int percent)
{
    // By position, the passed total is ignored and the stream's own size and position are used.
    if (kind == pkByPosition)
        progress_.StartStage(kind, stream_->Size(), stream_->Position(), percent);
    else
        progress_.StartStage(kind, total, 0, percent);
}

void TGLDCustomWriteStream::StepProgress(int64_t count)
{
    const int32_t percent = progress_.PercentAt(
        progress_.Kind == pkByPosition ? stream_->Position() : count, false);
    // Reports only when the whole percent grows, so format code may call this for each row without
    // flooding the handler.
    if (percent <= progress_.Last) return;
    progress_.Last = percent;
    VEVStream::NotifyProgress(bitmap_, percent, ProgressMessage);
}

void TGLDCustomWriteStream::EndProgress()
{
    VEVStream::NotifyProgress(bitmap_, 100, ProgressMessage);
}

// ---------------------------------------------------------------------------------------------

TGLDCustomReadStream::~TGLDCustomReadStream() = default;

void TGLDCustomReadStream::ReadImage(TPersistent* bitmap, TStream& stream, int64_t size)
{
    auto* target = dynamic_cast<TBitmap*>(bitmap);
    if (target == nullptr) throw EInvalidGraphic("LoadFromStream: Not Used GraphicClass");

    // The bitmap changes several times while it is built; its owners hear of it afterwards.
    TNotifyEvent onChange = std::move(target->OnChange);
    // A moved-from handler need not be empty, so it is cleared explicitly to keep the bitmap
    // silent while decoding.
    target->OnChange = nullptr;
    try {
        Read(*target, stream, size);
    } catch (...) {
        target->OnChange = std::move(onChange);
        throw;
    }
    target->OnChange = std::move(onChange);
}

void TGLDCustomReadStream::Read(TBitmap& bitmap, TStream& stream, int64_t size)
{
    stream_ = &stream;
    bitmap_ = &bitmap;
    startPosition_ = stream.Position();
    // Never more than the stream holds, whatever the caller says.
    const int64_t inStream = std::max<int64_t>(0, stream.Size() - startPosition_);
    dataSize_ = size > 0 ? std::min(size, inStream) : inStream;
    consumed_ = 0;
    endOfData_ = false;
    stop_ = false;
    Comment.clear();
    ColorCount = 0;
    PhysUnit = 0;
    PhysX = 0;
    PhysY = 0;
    // Without data DecodeImage is not run, and the bitmap keeps its image.
    if (dataSize_ <= 0) {
        endOfData_ = true;
        return;
    }
    RunDecoder();
}

void TGLDCustomReadStream::RunDecoder()
{
    try {
        // Data in memory is read in place, without a buffer. available_ + consumed_ then stays
        // equal to dataSize_, so a request that passes the end check never leads to FillBuffer,
        // which needs buffer_.
        if (auto* memory = dynamic_cast<TCustomMemoryStream*>(stream_)) {
            readPointer_ = memory->Memory() + startPosition_;
            available_ = dataSize_;
        } else {
            buffer_.reset(new uint8_t[VEVStream::BufferSize]);
            available_ = 0;
            // The header check looks at readPointer_ directly, so the first bytes must be loaded
            // before it.
            FillBuffer(0);
        }
        SkipMacBinaryHeader();
        colorTableStorage_.reset(new RGBQUAD[SFunc::MaxQuads]());
        colorTable_ = colorTableStorage_.get();
        DecodeImage();
    } catch (...) {
        ReleaseBuffers();
        // The failure that stopped decoding is the one to report.
        try {
            // Buffering reads ahead of what was consumed, so the stream has to be moved back.
            stream_->SetPosition(startPosition_ + consumed_);
        } catch (const Exception&) {
        }
        throw;
    }
    ReleaseBuffers();
    stream_->SetPosition(startPosition_ + consumed_);
}

void TGLDCustomReadStream::ReleaseBuffers()
{
    buffer_.reset();
    readPointer_ = nullptr;
    available_ = 0;
    colorTable_ = nullptr;
    colorTableStorage_.reset();
}

void TGLDCustomReadStream::SkipMacBinaryHeader()
{
    // A MacBinary header is 128 bytes whose first byte and byte 74 are zero.
    constexpr int HeaderSize = 128;
    // The size test comes first: it ensures that byte 74 exists before it is looked at.
    macBinaryFound_ = MacBinaryCheck && dataSize_ > HeaderSize && readPointer_[0] == 0 &&
                      readPointer_[74] == 0;
    if (macBinaryFound_) SkipBytes(HeaderSize);
}

// Fills the buffer behind kept unread bytes, which the caller has already placed at its front.
// These were read from the stream but not consumed, so they are subtracted from what is left: with
// 100000 bytes of data, 65530 consumed and 6 kept, 34464 are read, exactly up to the end.
void TGLDCustomReadStream::FillBuffer(int64_t kept)
{
    const int64_t wanted =
        std::min<int64_t>(VEVStream::BufferSize - kept, dataSize_ - consumed_ - kept);
    stream_->ReadBuffer(buffer_.get() + kept, wanted);
    available_ = kept + wanted;
    readPointer_ = buffer_.get();
}

void TGLDCustomReadStream::Advance(int64_t count)
{
    readPointer_ += count;
    available_ -= count;
    consumed_ += count;
}

bool TGLDCustomReadStream::Ensure(int64_t count)
{
    if (endOfData_ || stop_) return false;
    if (consumed_ + count > dataSize_) {
        endOfData_ = true;
        return false;
    }
    if (available_ < count) {
        // Moves the unread tail to the front so that the value lies in one piece; the two ranges
        // can overlap, hence memmove. Callers ask for 4 bytes at most, so one refill is enough.
        std::memmove(buffer_.get(), readPointer_, static_cast<size_t>(available_));
        FillBuffer(available_);
    }
    return true;
}

void TGLDCustomReadStream::ReadBytes(void* destination, int64_t count)
{
    if (endOfData_ || stop_) return;
    if (count <= 0) {
        stop_ = true;
        return;
    }
    // A request that crosses the end is refused whole: nothing is copied or consumed.
    if (consumed_ + count > dataSize_) {
        endOfData_ = true;
        return;
    }
    auto* out = static_cast<uint8_t*>(destination);
    const int64_t buffered = std::min(available_, count);
    std::memcpy(out, readPointer_, static_cast<size_t>(buffered));
    Advance(buffered);
    out += buffered;
    count -= buffered;
    // The buffer is empty here, so whole blocks go straight to the destination. With 5000 bytes
    // buffered, a request for 200000 takes those, then two blocks of 65536, and the last 63928
    // through the buffer.
    while (count >= VEVStream::BufferSize) {
        stream_->ReadBuffer(out, VEVStream::BufferSize);
        // Advance would also move readPointer_ and available_, which these bytes never touched.
        consumed_ += VEVStream::BufferSize;
        out += VEVStream::BufferSize;
        count -= VEVStream::BufferSize;
    }
    if (count > 0) {
        FillBuffer(0);
        std::memcpy(out, readPointer_, static_cast<size_t>(count));
        Advance(count);
    }
}

uint8_t TGLDCustomReadStream::ReadByte()
{
    if (!Ensure(1)) return 0;
    const uint8_t value = readPointer_[0];
    Advance(1);
    return value;
}

uint16_t TGLDCustomReadStream::ReadWordBE()
{
    if (!Ensure(2)) return 0;
    const auto value = static_cast<uint16_t>(readPointer_[0] << 8 | readPointer_[1]);
    Advance(2);
    return value;
}

uint32_t TGLDCustomReadStream::ReadLongBE()
{
    if (!Ensure(4)) return 0;
    const uint8_t* p = readPointer_;
    const uint32_t value = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                           static_cast<uint32_t>(p[2]) << 8 | p[3];
    Advance(4);
    return value;
}

void TGLDCustomReadStream::SkipBytes(int64_t count)
{
    if (endOfData_ || stop_) return;
    if (consumed_ + count > dataSize_) {
        endOfData_ = true;
        return;
    }
    if (count <= 0) {
        stop_ = true;
        return;
    }
    if (count <= available_) {
        Advance(count);
        return;
    }
    // The stream already stands behind the buffered bytes, so only the rest is sought: skipping
    // 100000 with 40000 buffered seeks 60000. The next read finds available_ at 0 and refills.
    const int64_t beyond = count - available_;
    Advance(available_);
    stream_->Seek(beyond, TSeekOrigin::soCurrent);
    consumed_ += beyond;
}

// Call it from DecodeImage once Width, Height, BitmapBits, ColorCount and the colour table are
// filled; the table is released when decoding ends.
void TGLDCustomReadStream::PrepareBitmap()
{
    bitmap_->SetTransparent(false);
    bitmap_->SetImage(NewBitmapImage(Width, Height, VEVStream::BitsToPixelFormat(BitmapBits)));
    bitmap_->SetPalette(SFunc::QuadsToPalette(colorTable_, ColorCount));
}

void TGLDCustomReadStream::BeginProgress()
{
    progress_.Begin();
    stop_ = false;
    VEVStream::NotifyProgress(bitmap_, 0, ProgressMessage);
}

void TGLDCustomReadStream::StartStage(TProgressKind kind, int64_t total, int percent)
{
    if (kind == pkByPosition)
        progress_.StartStage(kind, dataSize_, consumed_, percent);
    else
        progress_.StartStage(kind, total, 0, percent);
}

void TGLDCustomReadStream::StepProgress(int64_t count)
{
    // Uses consumed_ rather than the stream's position, which runs ahead by the buffered bytes.
    const int32_t percent =
        progress_.PercentAt(progress_.Kind == pkByPosition ? consumed_ : count, true);
    if (percent <= progress_.Last) return;
    progress_.Last = percent;
    VEVStream::NotifyProgress(bitmap_, percent, ProgressMessage);
}

void TGLDCustomReadStream::EndProgress()
{
    VEVStream::NotifyProgress(bitmap_, 100, ProgressMessage);
}
