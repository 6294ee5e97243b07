#include "BmpRowWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BmpFormat.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "Streams.h"

namespace {

// Bytes of rows per strip: about a megabyte, and never less than one row.
constexpr size_t StripBytes = size_t{1} << 20;

// Turns the information header of start into a version 5 header that embeds a profile of
// profileSize bytes after the rows; the fields the two headers share keep their values.
void EmbedProfile(TBmpFileStart& start, int height, size_t profileSize)
{
    constexpr size_t fileHeader = sizeof(BITMAPFILEHEADER);
    BITMAPV5HEADER header{};
    std::memcpy(&header, start.Headers.data() + fileHeader,
                std::min(sizeof header, start.Headers.size() - fileHeader));
    const uint64_t pixelBytes = uint64_t{start.RowBytes} * static_cast<uint64_t>(height);
    const uint64_t profileOffset = sizeof header + pixelBytes;
    const uint64_t fileSize = fileHeader + profileOffset + profileSize;
    if (profileSize > UINT32_MAX || fileSize > UINT32_MAX)
        throw EInvalidGraphic("The picture and its colour profile are too large for a BMP file");
    header.bV5Size = sizeof header;
    header.bV5CSType = PROFILE_EMBEDDED;
    header.bV5Intent = LCS_GM_IMAGES;
    header.bV5ProfileData = static_cast<uint32_t>(profileOffset);
    header.bV5ProfileSize = static_cast<uint32_t>(profileSize);
    BITMAPFILEHEADER file;
    std::memcpy(&file, start.Headers.data(), sizeof file);
    file.bfSize = static_cast<uint32_t>(fileSize);
    file.bfOffBits = static_cast<uint32_t>(fileHeader + sizeof header);
    start.Headers.resize(fileHeader + sizeof header);
    std::memcpy(start.Headers.data(), &file, sizeof file);
    std::memcpy(start.Headers.data() + fileHeader, &header, sizeof header);
    start.FileSize = fileSize;
}

}  // namespace

void WriteBmpFromRows(TRowSource& rows, TStream& target,
                      const std::optional<TPictureResolution>& resolution, const std::string& iccProfile)
{
    const int width = rows.Width();
    const int height = rows.Height();
    // Rows with alpha become 32-bit pixels whose header declares the alpha mask.
    const bool alpha = rows.Channels() == 4;
    TBmpFileStart start =
        BmpFileStart(width, height, alpha ? pf32bit : pf24bit, {}, alpha ? afDefined : afIgnored, resolution);
    if (!iccProfile.empty()) EmbedProfile(start, height, iccProfile.size());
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
    if (!iccProfile.empty()) {
        target.Seek(rowsStart + int64_t{height} * rowBytes, TSeekOrigin::soBeginning);
        target.WriteBuffer(iccProfile.data(), static_cast<int64_t>(iccProfile.size()));
    }
    target.Seek(fileStart + static_cast<int64_t>(start.FileSize), TSeekOrigin::soBeginning);
}
