// What a row source gives, read the way a writer reads it, set against what the whole-picture
// reader gives for the same file: the rows, or the failure's message.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bitmap.h"
#include "RowSource.h"

// The outcome of a read: the pixels of every row (width * 3 bytes each, top row first), or the
// message of the failure that stopped it.
struct TRowsOutcome {
    std::vector<uint8_t> Pixels;
    std::string Failure;

    bool operator==(const TRowsOutcome&) const = default;
};

// Runs read; a failure becomes the outcome's message.
inline TRowsOutcome OutcomeOf(const std::function<std::vector<uint8_t>()>& read)
{
    try {
        return {read(), ""};
    } catch (const std::exception& error) {
        return {{}, error.what()};
    }
}

// Pulls every row in strips of strip rows, into rows spaced wider than they are (as a writer's
// buffer may be), and packs them.
inline std::vector<uint8_t> PullRows(TRowSource& source, int strip)
{
    const size_t rowBytes = 3 * static_cast<size_t>(source.Width());
    const ptrdiff_t stride = static_cast<ptrdiff_t>(rowBytes) + 5;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * static_cast<size_t>(strip));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < source.Height(); y += strip) {
        const int count = std::min(strip, source.Height() - y);
        source.ReadRows(buffer.data(), count, stride);
        for (int k = 0; k < count; ++k) {
            const uint8_t* row = buffer.data() + stride * k;
            pixels.insert(pixels.end(), row, row + rowBytes);
        }
    }
    return pixels;
}

// The rows of a 24-bit bitmap, packed.
inline std::vector<uint8_t> PackedRows(const TBitmap& bitmap)
{
    std::vector<uint8_t> pixels;
    const size_t rowBytes = 3 * static_cast<size_t>(bitmap.Width());
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        pixels.insert(pixels.end(), row, row + rowBytes);
    }
    return pixels;
}

// Strip heights a writer might ask for: a row at a time, an odd count that splits libjpeg's
// 8- and 16-row blocks, and more than most test pictures hold.
inline constexpr int TestStrips[] = {1, 7, 64};

// The file at path read by the row reader in each of the test strips gives the rows the whole-
// picture reader gives, or fails with its message. A strip outcome failing with declined (a file
// the row reader leaves to the whole-picture path) is passed over.
inline void ExpectRowsOfWholeReader(const std::string& path,
                                    const std::function<TRowsOutcome(const std::string&)>& whole,
                                    const std::function<TRowsOutcome(const std::string&, int)>& streamed,
                                    const std::string& declined = "")
{
    const TRowsOutcome wholeOutcome = whole(path);
    for (const int strip : TestStrips) {
        const TRowsOutcome streamedOutcome = streamed(path, strip);
        if (!declined.empty() && streamedOutcome.Failure == declined) continue;
        EXPECT_EQ(streamedOutcome.Failure, wholeOutcome.Failure) << "strips of " << strip;
        EXPECT_TRUE(streamedOutcome.Pixels == wholeOutcome.Pixels) << "strips of " << strip << ": the rows differ";
    }
}
