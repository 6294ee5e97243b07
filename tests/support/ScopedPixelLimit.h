// Sets the process-wide pixel limit for the length of a test and puts the old one back.
#pragma once

#include <cstdint>

#include "PixelLimit.h"

class TScopedPixelLimit {
public:
    explicit TScopedPixelLimit(uint64_t pixels) : saved_(MaxPicturePixels()) { SetMaxPicturePixels(pixels); }
    ~TScopedPixelLimit() { SetMaxPicturePixels(saved_); }
    TScopedPixelLimit(const TScopedPixelLimit&) = delete;
    TScopedPixelLimit& operator=(const TScopedPixelLimit&) = delete;

private:
    uint64_t saved_;
};
