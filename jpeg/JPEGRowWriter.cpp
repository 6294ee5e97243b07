/*
 * Compresses rows pulled from a row source and pushes the JPEG bytes to a stream. EncodeJpegRows
 * fills a job with the settings, the markers and two callbacks: FillStrip fetches rows when the
 * compressor asks for them, and WriteOut hands on its output. Both reach their shared TRowFeed
 * through the job's Context. An exception must not pass through libjpeg's C code, so they store it
 * and return false, and EncodeJpegRows throws it again after the run.
 */
#include "JPEGRowWriter.h"

#include <exception>
#include <new>
#include <vector>

#include "Exceptions.h"
#include "JPEG.h"
#include "JPEGCodec.h"
#include "Streams.h"

namespace {

// An iMCU row of 4:2:0 sampling, what libjpeg compresses at once.
constexpr int StripRows = 16;
constexpr size_t OutputBufferSize = size_t{64} << 10;

// The caller's side of one compression: the strip, and the first failure of the source or the
// target, which waits here until libjpeg is gone.
struct TRowFeed {
    TRowSource& Source;
    TStream& Target;
    std::vector<uint8_t> Strip;
    std::vector<uint8_t*> Pointers;
    std::exception_ptr Failure;
};

TRowFeed& FeedOf(TJpegEncodeJob& job)
{
    return *static_cast<TRowFeed*>(job.Context);
}

// The strip is made when libjpeg first asks for rows, after it has checked the picture's size.
void MakeStrip(TJpegEncodeJob& job, TRowFeed& feed)
{
    const size_t stride = 3 * static_cast<size_t>(job.Width);
    feed.Strip.resize(stride * static_cast<size_t>(job.StripRows));
    feed.Pointers.resize(static_cast<size_t>(job.StripRows));
    // The rows lie in one block, 3 bytes a pixel: at 640 pixels the stride is 1920 and row 2
    // starts at byte 3840. Resizing Strip later would leave these pointers dangling.
    for (size_t i = 0; i < feed.Pointers.size(); ++i) feed.Pointers[i] = feed.Strip.data() + i * stride;
    job.Strip = feed.Pointers.data();
}

bool FillStrip(TJpegEncodeJob& job, int count) noexcept
{
    TRowFeed& feed = FeedOf(job);
    try {
        // An empty strip means the first call; later calls reuse the same memory.
        if (feed.Strip.empty()) MakeStrip(job, feed);
        feed.Source.ReadRows(job.Strip[0], count, static_cast<ptrdiff_t>(3 * static_cast<size_t>(job.Width)));
        return true;
    } catch (const std::bad_alloc&) {
        feed.Failure = std::make_exception_ptr(EOutOfMemory("no memory for a strip of JPEG rows"));
        return false;
    } catch (...) {
        feed.Failure = std::current_exception();
        return false;
    }
}

bool WriteOut(TJpegEncodeJob& job, const uint8_t* data, size_t size) noexcept
{
    TRowFeed& feed = FeedOf(job);
    try {
        feed.Target.WriteBuffer(data, static_cast<int64_t>(size));
        return true;
    } catch (...) {
        feed.Failure = std::current_exception();
        return false;
    }
}

}  // namespace

void EncodeJpegRows(TRowSource& rows, TStream& target, const TJpegEncodeSettings& settings,
                    TPictureMetadata& metadata)
{
    // The job points into this vector, as it does into buffer and feed below, so they must stay
    // alive and unchanged until RunJpegEncode returns.
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, metadata.Warnings);
    TJpegEncodeJob job;
    job.Settings = settings;
    job.Width = rows.Width();
    job.Height = rows.Height();
    job.Markers = markers.data();
    job.MarkerCount = markers.size();
    if (metadata.Resolution) {
        job.HasDensity = true;
        job.Density = JfifDensityOf(*metadata.Resolution);
    }

    std::vector<uint8_t> buffer(OutputBufferSize);
    TRowFeed feed{rows, target, {}, {}, nullptr};
    job.StripRows = StripRows;
    job.Rows = FillStrip;
    job.Buffer = buffer.data();
    job.BufferSize = buffer.size();
    job.Output = WriteOut;
    job.Context = &feed;

    const int code = RunJpegEncode(&job);
    // Tested before the code, because a failed callback also stops the compressor and the stored
    // exception names the real cause.
    if (feed.Failure) std::rethrow_exception(feed.Failure);
    if (code != 0) RaiseJpegError(code);
}

void WriteJpegFromRows(TRowSource& rows, TStream& target, int quality, bool progressive,
                       TPictureMetadata& metadata)
{
    EncodeJpegRows(rows, target, TJpegEncodeSettings{quality, progressive, false}, metadata);
}
