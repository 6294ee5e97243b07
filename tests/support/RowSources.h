// What the row writers' tests feed them: pictures as bitmaps, a row source that fails part way,
// a target that fails part way, and a write into a target file as a conversion makes it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BitmapRowSource.h"
#include "Exceptions.h"
#include "Streams.h"

// A pf24bit picture of smooth gradients with noise on top, like a photograph's rows.
inline std::unique_ptr<TBitmap> NoisyPicture(int width, int height, unsigned seed)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(width, height);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const int base[3] = {255 * x / std::max(width, 2), 255 * y / std::max(height, 2),
                                 (x * 7 + y * 3) % 256};
            for (int c = 0; c < 3; ++c)
                row[3 * x + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0, 255));
        }
    }
    return bitmap;
}

// A bitmap's rows that stop with an EReadError once failAt rows have been handed out.
class TFailingRowSource : public TRowSource {
public:
    static constexpr const char* FailureText = "test picture damaged in the middle";

    TFailingRowSource(const TBitmapImage& image, int failAt) : rows_(image), failAt_(failAt) {}
    int Width() const override { return rows_.Width(); }
    int Height() const override { return rows_.Height(); }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override
    {
        if (delivered_ + count > failAt_) throw EReadError(FailureText);
        rows_.ReadRows(rows, count, stride);
        delivered_ += count;
    }

private:
    TBitmapRowSource rows_;
    int failAt_;
    int delivered_ = 0;
};

// A memory stream that takes only limit bytes in all, as a full disk does.
class TFullStream : public TMemoryStream {
public:
    explicit TFullStream(int64_t limit) : limit_(limit) {}
    int64_t Write(const void* buffer, int64_t count) override
    {
        const int64_t taken = std::min(count, limit_ - written_);
        if (taken <= 0) return 0;
        written_ += taken;
        return TMemoryStream::Write(buffer, taken);
    }

private:
    int64_t limit_;
    int64_t written_ = 0;
};

using TRowWrite = std::function<void(TRowSource& rows, TStream& target)>;

// Writes into path as a conversion does (a TAtomicFileStream committed after the writer) and
// returns the message of the failure, or "" when the write succeeded.
inline std::string FailureOfWriteToFile(const TRowWrite& write, TRowSource& rows,
                                        const std::string& path)
{
    try {
        TAtomicFileStream file(path);
        write(rows, file);
        file.Commit();
    } catch (const Exception& error) {
        return error.Message();
    }
    return "";
}

inline std::vector<uint8_t> BytesOf(TMemoryStream& stream)
{
    return {stream.Memory(), stream.Memory() + stream.Size()};
}
