#include "BmpRowWriter.h"

#include <algorithm>
#include <vector>

#include "BmpFormat.h"
#include "Streams.h"

namespace {

// Bytes of rows per strip: about a megabyte, and never less than one row.
constexpr size_t StripBytes = size_t{1} << 20;

}  // namespace

void WriteBmpFromRows(TRowSource& rows, TStream& target,
                      const std::optional<TPictureResolution>& resolution)
{
    const int width = rows.Width();
    const int height = rows.Height();
    const TBmpFileStart start = BmpFileStart(width, height, pf24bit, {}, afIgnored, resolution);
    const int64_t fileStart = target.Position();
    const auto rowsStart = fileStart + static_cast<int64_t>(start.Headers.size());
    target.WriteBuffer(start.Headers.data(), static_cast<int64_t>(start.Headers.size()));

    const int stripRows =
        static_cast<int>(std::clamp<size_t>(StripBytes / start.RowBytes, 1, static_cast<size_t>(height)));
    // Zero-filled once: the source writes only the pixels, so the rows' padding stays zero.
    std::vector<uint8_t> strip(start.RowBytes * static_cast<size_t>(stripRows));
    const auto rowBytes = static_cast<ptrdiff_t>(start.RowBytes);
    for (int top = 0; top < height; top += stripRows) {
        const int count = std::min(stripRows, height - top);
        // The strip's top row goes last in memory, as it does in the file.
        rows.ReadRows(strip.data() + (count - 1) * rowBytes, count, -rowBytes);
        target.Seek(rowsStart + int64_t{height - top - count} * rowBytes, TSeekOrigin::soBeginning);
        target.WriteBuffer(strip.data(), int64_t{count} * rowBytes);
    }
    target.Seek(fileStart + static_cast<int64_t>(start.FileSize), TSeekOrigin::soBeginning);
}
