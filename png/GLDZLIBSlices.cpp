#include "GLDZLIBSlices.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace GLDZLIB {

class TSliceTask : public TPoolTask {
public:
    TSliceTask(int level, std::vector<uint8_t> input, bool last)
        : level_(level), input_(std::move(input)), last_(last)
    {
    }
    size_t InputSize() const { return inputSize_; }
    TCompressedSlice& Result() { return result_; }

protected:
    void Run() override
    {
        result_ = CompressSlice(level_, input_.data(), input_.size(), last_);
        inputSize_ = input_.size();
        std::vector<uint8_t>().swap(input_);
    }

private:
    const int level_;
    std::vector<uint8_t> input_;
    const bool last_;
    size_t inputSize_ = 0;
    TCompressedSlice result_;
};

}  // namespace GLDZLIB

namespace {

constexpr int MaxLevel = 12;

struct TCompressorFree {
    void operator()(libdeflate_compressor* compressor) const
    {
        libdeflate_free_compressor(compressor);
    }
};

// A compressor per level and thread: libdeflate's compressors are not shared between threads,
// and making one costs more than a small slice.
libdeflate_compressor* CompressorFor(int level)
{
    thread_local std::array<std::unique_ptr<libdeflate_compressor, TCompressorFree>, MaxLevel + 1>
        compressors;
    auto& compressor = compressors[static_cast<size_t>(level)];
    if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
    return compressor.get();
}

struct TFinalBlock {
    // Bit positions from the start of the data, least significant bit of a byte first.
    uint64_t HeaderBit = 0;
    uint64_t EndBit = 0;
};

// Walks raw deflate data block by block with zlib's inflate, which stops after each block with
// Z_BLOCK and reports where it stopped.
bool LocateFinalBlock(const uint8_t* data, size_t size, TFinalBlock& found)
{
    z_stream z{};
    constexpr int RawWindowBits = -15;
    if (inflateInit2(&z, RawWindowBits) != Z_OK) return false;
    std::array<uint8_t, 32768> discard;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint64_t blockStart = 0;
    bool ended = false;
    for (;;) {
        z.next_out = discard.data();
        z.avail_out = static_cast<uInt>(discard.size());
        const int result = inflate(&z, Z_BLOCK);
        if (result != Z_OK) break;
        // 128: stopped at the end of a block; 64: that block was the final one. The low six bits
        // count the bits inflate took but has not used, which can exceed a byte.
        if ((z.data_type & 128) == 0) continue;
        const uint64_t bitsUsed = uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 63);
        if ((z.data_type & 64) == 0) {
            blockStart = bitsUsed;
            continue;
        }
        found = {blockStart, bitsUsed};
        ended = true;
        break;
    }
    inflateEnd(&z);
    return ended;
}

// Turns a complete raw deflate stream into one that goes on: its final block is no longer final
// and an empty stored block brings it to a byte boundary.
bool MakeJoinable(std::vector<uint8_t>& data)
{
    TFinalBlock block;
    if (!LocateFinalBlock(data.data(), data.size(), block)) return false;
    data[block.HeaderBit / 8] &= static_cast<uint8_t>(~(1u << (block.HeaderBit % 8)));
    const unsigned bitsInLastByte = block.EndBit % 8;
    size_t length = block.EndBit / 8;
    if (bitsInLastByte != 0) {
        // Padding bits after the end become the stored block's header bits (all zero).
        data[length] &= static_cast<uint8_t>((1u << bitsInLastByte) - 1);
        ++length;
    }
    data.resize(length);
    constexpr unsigned StoredHeaderBits = 3;
    if (bitsInLastByte == 0 || 8 - bitsInLastByte < StoredHeaderBits) data.push_back(0);
    // LEN 0 and its complement.
    data.insert(data.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

}  // namespace

namespace GLDZLIB {

TCompressedSlice CompressSlice(int level, const uint8_t* data, size_t size, bool last)
{
    TCompressedSlice slice;
    libdeflate_compressor* compressor =
        level >= 0 && level <= MaxLevel ? CompressorFor(level) : nullptr;
    if (compressor == nullptr) {
        slice.Failed = true;
        return slice;
    }
    slice.Data.resize(libdeflate_deflate_compress_bound(compressor, size));
    const size_t produced =
        libdeflate_deflate_compress(compressor, data, size, slice.Data.data(), slice.Data.size());
    slice.Data.resize(produced);
    slice.Adler = libdeflate_adler32(1, data, size);
    slice.Failed = produced == 0 || (!last && !MakeJoinable(slice.Data));
    return slice;
}

uint16_t ZlibHeader(int level)
{
    constexpr unsigned DeflateWith32KWindow = 0x78;
    const unsigned levelFlags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = DeflateWith32KWindow << 8 | levelFlags << 6;
    header += 31 - header % 31;
    return static_cast<uint16_t>(header);
}

TSlicedDeflate::TSlicedDeflate(int level, TStreamSink sink, TWorkerPool& pool)
    : level_(level), sink_(std::move(sink)), pool_(pool), maxInFlight_(pool.Cores() + 1)
{
}

TSlicedDeflate::~TSlicedDeflate()
{
    // After a failure, slices nobody started are not compressed for nothing.
    for (const std::shared_ptr<TSliceTask>& task : inFlight_) task->Cancel();
}

int TSlicedDeflate::Write(const uint8_t* data, size_t size)
{
    while (size > 0) {
        if (current_.capacity() < SliceBytes) current_.reserve(SliceBytes);
        const size_t piece = std::min(size, SliceBytes - current_.size());
        current_.insert(current_.end(), data, data + piece);
        data += piece;
        size -= piece;
        if (current_.size() == SliceBytes && Submit(false) != 0) return -1;
    }
    return 0;
}

int TSlicedDeflate::Finish()
{
    if (Submit(true) != 0) return -1;
    while (!inFlight_.empty())
        if (EmitFront() != 0) return -1;
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24), static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    sink_(trailer, sizeof trailer);
    return 0;
}

int TSlicedDeflate::Submit(bool last)
{
    auto task = std::make_shared<TSliceTask>(level_, std::move(current_), last);
    current_ = {};
    pool_.Post(task);
    inFlight_.push_back(std::move(task));
    while (inFlight_.size() > maxInFlight_) {
        // While a helper still works on the oldest slice, this thread compresses the newest one
        // nobody took instead of waiting: helpers take slices from the oldest end, so the two
        // seldom reach for the same one and both cores stay busy.
        if (!inFlight_.front()->Done() && RunNewestPending()) continue;
        if (EmitFront() != 0) return -1;
    }
    return 0;
}

bool TSlicedDeflate::RunNewestPending()
{
    for (auto task = inFlight_.rbegin(); task != inFlight_.rend(); ++task)
        if ((*task)->RunIfPending()) return true;
    return false;
}

int TSlicedDeflate::EmitFront()
{
    const std::shared_ptr<TSliceTask> task = std::move(inFlight_.front());
    inFlight_.pop_front();
    task->RunOrWait();
    const TCompressedSlice& slice = task->Result();
    if (slice.Failed) return -1;
    if (!headerWritten_) {
        const uint16_t header = ZlibHeader(level_);
        const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
        sink_(bytes, sizeof bytes);
        headerWritten_ = true;
    }
    sink_(slice.Data.data(), slice.Data.size());
    adler_ = static_cast<uint32_t>(
        adler32_combine(adler_, slice.Adler, static_cast<z_off_t>(task->InputSize())));
    return 0;
}

}  // namespace GLDZLIB
