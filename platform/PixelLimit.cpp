/*
 * Holds one process-wide pixel limit and checks picture sizes against it.
 */
#include "PixelLimit.h"

#include <atomic>

#include "Exceptions.h"

namespace {
std::atomic<uint64_t> maxPixels{DefaultMaxPicturePixels};
}

uint64_t MaxPicturePixels()
{
    // Relaxed order is enough, since the number stands alone and announces no other data.
    return maxPixels.load(std::memory_order_relaxed);
}

void SetMaxPicturePixels(uint64_t pixels)
{
    maxPixels.store(pixels, std::memory_order_relaxed);
}

void CheckPicturePixels(uint64_t width, uint64_t height)
{
    const uint64_t limit = MaxPicturePixels();
    if (limit == 0) return;
    uint64_t pixels;
    // The limit itself is allowed: by default 16384 x 16384 passes and 16384 x 16385 raises. A
    // product that overflows 64 bits counts as over.
    if (!__builtin_mul_overflow(width, height, &pixels) && pixels <= limit) return;
    throw EInvalidGraphic(Format("picture of %llu x %llu pixels is over the limit of %llu pixels",
                                 static_cast<unsigned long long>(width),
                                 static_cast<unsigned long long>(height),
                                 static_cast<unsigned long long>(limit)));
}
