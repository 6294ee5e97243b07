#include "JPEGRowWriter.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "JPEG.h"
#include "JPEGCodec.h"
#include "Streams.h"

namespace {

// An iMCU row of 4:2:0 sampling, what libjpeg compresses at once.
constexpr int StripRows = 16;
constexpr size_t OutputBufferSize = size_t{64} << 10;

// The caller's side of one compression: the first failure of the source or the target waits
// here until libjpeg is gone.
struct TRowFeed {
    TRowSource& Source;
    TStream& Target;
    ptrdiff_t Stride;
    std::exception_ptr Failure;
};

TRowFeed& FeedOf(TJpegEncodeJob& job)
{
    return *static_cast<TRowFeed*>(job.Context);
}

bool FillStrip(TJpegEncodeJob& job, int count) noexcept
{
    TRowFeed& feed = FeedOf(job);
    try {
        feed.Source.ReadRows(job.Strip[0], count, feed.Stride);
        return true;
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
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, metadata.Warnings);
    TJpegEncodeJob job{};
    job.Settings = settings;
    job.Width = rows.Width();
    job.Height = rows.Height();
    job.Markers = markers.data();
    job.MarkerCount = markers.size();
    if (metadata.Resolution) {
        job.HasDensity = true;
        job.Density = JfifDensityOf(*metadata.Resolution);
    }

    // libjpeg refuses a picture without pixels before it asks for rows.
    const auto stride = static_cast<ptrdiff_t>(3 * static_cast<size_t>(std::max(job.Width, 0)));
    std::vector<uint8_t> strip(static_cast<size_t>(stride) * StripRows);
    std::vector<uint8_t*> pointers(StripRows);
    for (size_t i = 0; i < pointers.size(); ++i) pointers[i] = strip.data() + i * static_cast<size_t>(stride);
    std::vector<uint8_t> buffer(OutputBufferSize);
    TRowFeed feed{rows, target, stride, nullptr};
    job.Strip = pointers.data();
    job.StripRows = StripRows;
    job.Rows = FillStrip;
    job.Buffer = buffer.data();
    job.BufferSize = buffer.size();
    job.Output = WriteOut;
    job.Context = &feed;

    const int code = RunJpegEncode(&job);
    if (feed.Failure) std::rethrow_exception(feed.Failure);
    if (code != 0) RaiseJpegError(code);
}

void WriteJpegFromRows(TRowSource& rows, TStream& target, int quality, bool progressive,
                       TPictureMetadata& metadata)
{
    EncodeJpegRows(rows, target, TJpegEncodeSettings{quality, progressive, false}, metadata);
}
