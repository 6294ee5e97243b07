// The engine bases of the PNG codec: a writer that turns a bitmap into bytes on a stream and a
// reader that turns bytes from a stream into a bitmap. Neither is a stream itself; each serves one
// operation on a stream and a bitmap handed to it, through a 64 KiB buffer, with big-endian
// integer access and progress reported to the bitmap's OnProgress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Bitmap.h"
#include "DibRecords.h"
#include "Streams.h"

namespace VEVStream {

constexpr int BufferSize = 65536;
// Writes of at least this many bytes go straight to the stream.
constexpr int DirectWriteSize = 65520;

// 1-, 4-, 8- and 32-bit formats keep their depth; every other format is written as 24 bits.
int PixelFormatToBits(TPixelFormat format);
// 1, 4, 8 and 32 bits name their format; anything else is 24-bit.
TPixelFormat BitsToPixelFormat(int bits);

}  // namespace VEVStream

// How a progress stage measures its advance.
enum TProgressKind : int32_t {
    pkByPosition = 0,  // bytes of the stream (written) or of the data (consumed)
    pkByCount = 1,     // a count the format code passes
};

// The progress arithmetic both engines share: stages split 99 percent among themselves, so only
// the end of the operation reports 100.
struct TProgressState {
    int32_t Base = 0;
    int32_t Last = 0;
    int32_t Share = 0;
    int32_t Remaining = 0;
    int64_t Total = 0;
    TProgressKind Kind = pkByPosition;
    int64_t Start = 0;

    void Begin();
    // total and start are in the stage's measure; percent 0 (or 100 and above) takes all that
    // remains.
    void StartStage(TProgressKind kind, int64_t total, int64_t start, int percent);
    // The overall percent at measure (a position or a count), capped at the stage's share when
    // asked.
    int32_t PercentAt(int64_t measure, bool capAtShare) const;
};

namespace VEVStream {

// Calls the bitmap's OnProgress, if any, with the stage that percent stands for: starting for 0,
// running for 1 to 99, ending (as 100) for anything else.
void NotifyProgress(TBitmap* bitmap, int percent, const std::string& message);

}  // namespace VEVStream

class TGLDCustomWriteStream : public TObject {
public:
    TGLDCustomWriteStream();
    ~TGLDCustomWriteStream() override;
    TGLDCustomWriteStream(const TGLDCustomWriteStream&) = delete;
    TGLDCustomWriteStream& operator=(const TGLDCustomWriteStream&) = delete;
    const char* ClassName() const override { return "TGLDCustomWriteStream"; }

    // Encodes bitmap (which must be a TBitmap) onto stream. Bytes still buffered when the format
    // code fails are dropped.
    void WriteImage(TPersistent* bitmap, TStream& stream);

    // A count of 0 stops the engine: every later write does nothing.
    void WriteBytes(const void* data, int64_t count);
    void WriteLongBE(uint32_t value);
    void FlushBuffer();

    bool Stopped() const { return stop_; }
    int64_t TotalWritten() const { return total_; }
    int BufferedBytes() const { return used_; }

    void BeginProgress();
    void StartStage(TProgressKind kind, int64_t total, int percent);
    void StepProgress(int64_t count);
    void EndProgress();

    std::string ProgressMessage;

protected:
    virtual void EncodeImage() = 0;
    // Runs EncodeImage onto stream; without bitmap_ no progress is reported.
    void Encode(TStream& stream);

    TBitmap* bitmap_ = nullptr;
    TStream* stream_ = nullptr;

private:
    TProgressState progress_;
    int used_ = 0;
    int64_t total_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    bool stop_ = false;
};

class TGLDCustomReadStream : public TObject {
public:
    TGLDCustomReadStream() = default;
    ~TGLDCustomReadStream() override;
    TGLDCustomReadStream(const TGLDCustomReadStream&) = delete;
    TGLDCustomReadStream& operator=(const TGLDCustomReadStream&) = delete;
    const char* ClassName() const override { return "TGLDCustomReadStream"; }

    // Decodes into bitmap (which must be a TBitmap) from the stream's position: size bytes, or to
    // the end of the stream when size is 0 or less. Afterwards, also on failure, the stream stands
    // right after the last byte consumed.
    void ReadImage(TPersistent* bitmap, TStream& stream, int64_t size);

    // Reads beyond the data read nothing (values read as 0) and raise the end-of-data flag; a
    // request for no bytes raises the stop flag. Either flag makes every later read do nothing.
    void ReadBytes(void* destination, int64_t count);
    uint8_t ReadByte();
    uint16_t ReadWordBE();
    uint32_t ReadLongBE();
    void SkipBytes(int64_t count);

    bool EndOfData() const { return endOfData_; }
    bool Stopped() const { return stop_; }
    bool MacBinaryFound() const { return macBinaryFound_; }
    int64_t DataSize() const { return dataSize_; }
    int64_t Consumed() const { return consumed_; }

    void BeginProgress();
    void StartStage(TProgressKind kind, int64_t total, int percent);
    void StepProgress(int64_t count);
    void EndProgress();

    std::string ProgressMessage;
    bool MacBinaryCheck = true;

    // Image properties the format code fills.
    std::string Comment;
    int32_t Width = 0;
    int32_t Height = 0;
    int BitmapBits = 0;
    int SourceBits = 0;
    int ColorCount = 0;
    uint8_t PhysUnit = 0;
    int32_t PhysX = 0;
    int32_t PhysY = 0;

protected:
    virtual void DecodeImage() = 0;
    // Gives the bitmap its size, pixel format and the colour table as palette, not transparent.
    virtual void PrepareBitmap();

    TBitmap* bitmap_ = nullptr;
    TStream* stream_ = nullptr;
    // 256 entries during an operation.
    RGBQUAD* colorTable_ = nullptr;

private:
    void Read(TBitmap& bitmap, TStream& stream, int64_t size);
    void RunDecoder();
    void ReleaseBuffers();
    void FillBuffer(int64_t kept);
    // Makes count bytes available at the read pointer; false at the end of the data.
    bool Ensure(int64_t count);
    void SkipMacBinaryHeader();

    void Advance(int64_t count);

    TProgressState progress_;
    int64_t dataSize_ = 0;
    int64_t consumed_ = 0;
    const uint8_t* readPointer_ = nullptr;
    std::unique_ptr<uint8_t[]> buffer_;
    int64_t available_ = 0;
    int64_t startPosition_ = 0;
    bool endOfData_ = false;
    bool stop_ = false;
    bool macBinaryFound_ = false;
    std::unique_ptr<RGBQUAD[]> colorTableStorage_;
};
