// One zlib stream of a picture's filtered rows compressed in slices, each slice on its own so that
// idle cores can share the work. Slices are a fixed number of bytes of the stream, so where they
// fall, and with that every byte of the output, depends on the picture only: never on the number
// of threads or on who compresses which slice.
//
// A slice is raw deflate data from libdeflate (about twice zlib's speed at zlib's size on
// photographs). libdeflate ends its data with a final block; a slice that is not the last has
// that block's final bit cleared and an empty stored block appended (what zlib's sync flush
// writes), which leaves it on a byte boundary for the next slice to follow. libdeflate cannot be
// primed with the previous 32 KB: each slice starts without history, which costs a few hundredths
// of a percent of size at the slice length used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "WorkerPool.h"

namespace GLDZLIB {

// Uncompressed bytes per slice.
constexpr size_t SliceBytes = size_t{1} << 20;

struct TCompressedSlice {
    std::vector<uint8_t> Data;
    // Adler-32 of the slice's uncompressed bytes.
    uint32_t Adler = 1;
    bool Failed = false;
};

// Raw deflate data of one slice at a libdeflate level (0 .. 12).
TCompressedSlice CompressSlice(int level, const uint8_t* data, size_t size, bool last);

// The two bytes zlib writes before deflate data of this level with a 32 KB window.
uint16_t ZlibHeader(int level);

// Receives the zlib stream piece by piece, in order; may raise.
using TStreamSink = std::function<void(const uint8_t* data, size_t size)>;

class TSliceTask;

// Takes the uncompressed bytes in any pieces and hands the zlib stream to the sink. Slices are
// offered to the pool's helpers and compressed by this thread when no helper took them; a few
// slices are in flight at most.
class TSlicedDeflate {
public:
    TSlicedDeflate(int level, TStreamSink sink, TWorkerPool& pool = TWorkerPool::Shared());
    ~TSlicedDeflate();
    TSlicedDeflate(const TSlicedDeflate&) = delete;
    TSlicedDeflate& operator=(const TSlicedDeflate&) = delete;

    // 0, or -1 when a slice could not be compressed.
    int Write(const uint8_t* data, size_t size);
    // Compresses what is left as the last slice and ends the stream: 0 or -1.
    int Finish();

private:
    int Submit(bool last);
    int EmitFront();
    bool RunNewestPending();

    const int level_;
    const TStreamSink sink_;
    TWorkerPool& pool_;
    const size_t maxInFlight_;
    std::vector<uint8_t> current_;
    std::deque<std::shared_ptr<TSliceTask>> inFlight_;
    bool headerWritten_ = false;
    uint32_t adler_ = 1;
};

}  // namespace GLDZLIB
