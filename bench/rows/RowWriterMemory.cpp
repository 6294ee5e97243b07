// Writes a large synthetic picture from rows to one target format and prints the process's peak
// resident memory, to show that the row writers hold strips, not pictures. One format per run, so
// each peak is that writer's own.
//
//     row_writer_memory jpeg|png|bmp TARGET [WIDTH HEIGHT]
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "BmpRowWriter.h"
#include "GLDPNGRowWriter.h"
#include "JPEGRowWriter.h"
#include "Streams.h"

namespace {

// Smooth gradients with noise on top, made row by row: a photograph's rows as far as the
// compressors can tell, without a picture anywhere in memory.
class TGradientRows : public TRowSource {
public:
    TGradientRows(int width, int height) : width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override
    {
        for (int i = 0; i < count; ++i, ++next_, rows += stride) {
            uint8_t* pixel = rows;
            for (int x = 0; x < width_; ++x, pixel += 3) {
                const int base[3] = {static_cast<int>(255LL * x / width_),
                                     static_cast<int>(255LL * next_ / height_), (x + next_) / 64 % 256};
                for (int c = 0; c < 3; ++c) {
                    const int value = base[c] + static_cast<int>(Noise() % 13) - 6;
                    pixel[c] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
                }
            }
        }
    }

private:
    uint32_t Noise()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

    int width_;
    int height_;
    int next_ = 0;
    uint32_t state_ = 2463534242u;
};

void Write(const std::string& format, TRowSource& rows, TStream& target)
{
    TPictureMetadata metadata;
    if (format == "jpeg")
        WriteJpegFromRows(rows, target, 80, false, metadata);
    else if (format == "png")
        WritePngFromRows(rows, target, metadata);
    else if (format == "bmp")
        WriteBmpFromRows(rows, target, std::nullopt);
    else
        throw std::invalid_argument("unknown format " + format);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s jpeg|png|bmp TARGET [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    const int width = argc == 5 ? std::atoi(argv[3]) : 20000;
    const int height = argc == 5 ? std::atoi(argv[4]) : 20000;
    const auto start = std::chrono::steady_clock::now();
    try {
        TGradientRows rows(width, height);
        TAtomicFileStream target(argv[2]);
        Write(argv[1], rows, target);
        target.Commit();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s %d x %d: peak RSS %.1f MB, %.1f s\n", argv[1], width, height,
                static_cast<double>(usage.ru_maxrss) / 1024.0, seconds);
    return 0;
}
