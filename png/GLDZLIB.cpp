/*
 * Runs one zlib stream per record. On the way out, filtered rows pass through deflate into a fixed
 * buffer, which the record's Flush callback takes whenever it is full and once more at the end. On
 * the way in, the Fill callback supplies compressed bytes whenever zlib has used up the last
 * piece. A record must be opened before use, with its callback and row pointers set by the caller;
 * finishing or resetting readies it for another stream without reopening.
 */
#include "GLDZLIB.h"

#include <algorithm>
#include <climits>
#include <new>

namespace {

// zlib counts in 32 bits; longer transfers go in pieces.
constexpr int64_t MaxPiece = INT_MAX;

void ResetOutput(TGLDZDeflate& record)
{
    record.ZStream.next_out = record.OutBuffer.get();
    record.ZStream.avail_out = static_cast<uInt>(record.OutSize);
}

}  // namespace

TGLDZDeflate::~TGLDZDeflate()
{
    GLDZLIB::DeflateClose(*this);
}

TGLDZInflate::~TGLDZInflate()
{
    GLDZLIB::InflateClose(*this);
}

namespace GLDZLIB {

int DeflateOpen(TGLDZDeflate& record, int level, int bufferSize)
{
    if (bufferSize <= 0 || bufferSize >= MaxBufferSize) bufferSize = DefaultBufferSize;
    // A buffer left from an earlier open is kept with its size, and bufferSize then has no effect.
    if (!record.OutBuffer) {
        record.OutBuffer.reset(new (std::nothrow) uint8_t[static_cast<size_t>(bufferSize)]);
        if (!record.OutBuffer) return -1;
        record.OutSize = bufferSize;
    }
    ResetOutput(record);
    constexpr int WindowBits = 15;
    constexpr int MemoryLevel = 8;
    if (deflateInit2(&record.ZStream, level, Z_DEFLATED, WindowBits, MemoryLevel,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return -1;
    return 0;
}

// On success avail_out is above 0, since a full buffer is flushed at once and deflate needs room
// to go on. Compressed bytes may stay in zlib and OutBuffer until DeflateFinish. A refusal by
// Flush becomes -1, whatever its code.
int DeflateWrite(TGLDZDeflate& record, const uint8_t* data, int64_t length)
{
    z_stream& z = record.ZStream;
    while (length > 0) {
        // 5,000,000,000 bytes go as two pieces of 2,147,483,647 and one of 705,032,706.
        const int64_t piece = std::min(length, MaxPiece);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(piece);
        while (z.avail_in > 0) {
            const int result = deflate(&z, Z_NO_FLUSH);
            if (result < 0) return result;
            if (z.avail_out == 0) {
                if (record.Flush(record) != 0) return -1;
                ResetOutput(record);
            }
        }
        data += piece;
        length -= piece;
    }
    return 0;
}

int DeflateRow(TGLDZDeflate& record)
{
    ChooseFilter(record);
    return DeflateWrite(record, record.BestRow, record.RowLength);
}

int DeflateFinish(TGLDZDeflate& record)
{
    z_stream& z = record.ZStream;
    for (;;) {
        const int result = deflate(&z, Z_FINISH);
        if (result < 0) return -1;
        if (result == Z_STREAM_END) break;
        if (z.avail_out == 0) {
            if (const int code = record.Flush(record); code != 0) return code;
            ResetOutput(record);
        }
    }
    // Flushes the tail only if there is one: 100 pending bytes in a 24,576-byte buffer leave
    // avail_out at 24,476.
    if (z.avail_out < static_cast<uInt>(record.OutSize)) {
        if (const int code = record.Flush(record); code != 0) return code;
        ResetOutput(record);
    }
    deflateReset(&z);
    return 0;
}

void DeflateClose(TGLDZDeflate& record)
{
    record.OutBuffer.reset();
    record.OutSize = 0;
    // Without zlib state deflateEnd just returns an error, so the destructor may follow an
    // explicit close.
    deflateEnd(&record.ZStream);
}

int InflateOpen(TGLDZInflate& record)
{
    if (!record.InBuffer) {
        record.InBuffer.reset(new (std::nothrow) uint8_t[InputBufferSize]);
        if (!record.InBuffer) return -1;
        record.InSize = InputBufferSize;
    }
    record.ZStream.next_in = record.InBuffer.get();
    record.ZStream.avail_in = 0;
    constexpr int WindowBits = 15;
    if (inflateInit2(&record.ZStream, WindowBits) != Z_OK) return -1;
    return 0;
}

int InflateRead(TGLDZInflate& record, uint8_t* destination, int64_t length)
{
    z_stream& z = record.ZStream;
    while (length > 0) {
        const int64_t piece = std::min(length, MaxPiece);
        z.next_out = destination;
        z.avail_out = static_cast<uInt>(piece);
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                if (const int code = record.Fill(record); code != 0) return code;
            }
            const int result = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR is negative too, so a Fill that returns 0 without supplying input ends
            // the read instead of looping.
            if (result < 0) return result;
            // The rows need more than the compressed data holds.
            if (result == Z_STREAM_END && z.avail_out > 0) return InflateEnded;
            // PNG image data has no preset dictionary; zlib would wait for one for ever.
            if (result == Z_NEED_DICT) return Z_DATA_ERROR;
        }
        destination += piece;
        length -= piece;
    }
    return 0;
}

int InflateRow(TGLDZInflate& record)
{
    if (const int result = InflateRead(record, record.CurRow, record.RowLength); result != 0)
        return result;
    return Unfilter(record);
}

void InflateReset(TGLDZInflate& record)
{
    // Keeps zlib's allocated state but drops unread input, so the next read begins with Fill.
    inflateReset(&record.ZStream);
    record.ZStream.next_in = record.InBuffer.get();
    record.ZStream.avail_in = 0;
}

void InflateClose(TGLDZInflate& record)
{
    record.InBuffer.reset();
    record.InSize = 0;
    inflateEnd(&record.ZStream);
}

}  // namespace GLDZLIB
