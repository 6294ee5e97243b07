#include "BmpRowReader.h"

#include <algorithm>
#include <cstring>

#include "Exceptions.h"
#include "Streams.h"

namespace {

// A strip read in one go holds at most this many bytes (but always a whole row).
constexpr uint64_t StripBytes = 256 * 1024;

}  // namespace

TBmpRowReader::TBmpRowReader(TStream& stream) : stream_(stream), start_(stream.Position())
{
    fileSize_ = static_cast<uint64_t>(BytesLeft(stream));
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(fileSize_, BmpHeadersMaxBytes)));
    stream.ReadBuffer(head.data(), static_cast<int64_t>(head.size()));
    layout_ = ReadBmpRowLayout(head.data(), head.size(), fileSize_);
    metadata_.Resolution = ReadBmpResolution(head.data(), head.size());
    ReadProfile(BmpProfilePlace(head.data(), head.size(), fileSize_));
}

// The profile follows the rows, which are read by seeking anyway.
void TBmpRowReader::ReadProfile(const TBmpProfilePlace& place)
{
    std::vector<uint8_t> profile(place.Fits ? static_cast<size_t>(place.Size) : 0);
    if (place.Fits) {
        stream_.SetPosition(start_ + static_cast<int64_t>(place.Offset));
        stream_.ReadBuffer(profile.data(), static_cast<int64_t>(profile.size()));
    }
    TakeBmpProfile(place, profile.data(), metadata_);
}

void TBmpRowReader::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    VESK_ASSERT(GivesBgrRows(), "BMP rows read from a file that does not store 24-bit rows");
    VESK_ASSERT(count >= 0 && count <= layout_.Height - nextRow_, "BMP rows asked for past the last");
    const int stripRows =
        static_cast<int>(std::clamp<uint64_t>(StripBytes / layout_.FileRowBytes, 1, INT32_MAX));
    while (count > 0) {
        const int strip = std::min(count, stripRows);
        ReadStrip(rows, nextRow_, strip, stride);
        nextRow_ += strip;
        rows += stride * strip;
        count -= strip;
    }
}

// Picture rows first .. first + count - 1 lie together in the file, in the opposite order when
// the file runs bottom-up. The file's last stored row may lack its padding.
void TBmpRowReader::ReadStrip(uint8_t* rows, int first, int count, ptrdiff_t stride)
{
    const int firstStored = layout_.TopDown ? first : layout_.Height - first - count;
    const uint64_t offset = layout_.PixelOffset + static_cast<uint64_t>(firstStored) * layout_.FileRowBytes;
    const uint64_t wanted = static_cast<uint64_t>(count) * layout_.FileRowBytes;
    const uint64_t available = std::min(wanted, fileSize_ - offset);
    strip_.resize(static_cast<size_t>(wanted));
    stream_.SetPosition(start_ + static_cast<int64_t>(offset));
    stream_.ReadBuffer(strip_.data(), static_cast<int64_t>(available));
    for (int k = 0; k < count; ++k) {
        const int stored = layout_.TopDown ? k : count - 1 - k;
        std::memcpy(rows + stride * k, strip_.data() + static_cast<size_t>(stored) * layout_.FileRowBytes,
                    static_cast<size_t>(layout_.RowBytes));
    }
}
