// Size arithmetic on values that come from files: every product and sum is checked, so a hostile
// header can neither wrap a size nor make a reader allocate or walk past its data.
#pragma once

#include <cstdint>
#include <optional>

inline std::optional<uint64_t> CheckedMul(uint64_t a, uint64_t b)
{
    uint64_t result;
    if (__builtin_mul_overflow(a, b, &result)) return std::nullopt;
    return result;
}

inline std::optional<uint64_t> CheckedAdd(uint64_t a, uint64_t b)
{
    uint64_t result;
    if (__builtin_add_overflow(a, b, &result)) return std::nullopt;
    return result;
}

// Bytes in one row of width pixels at bits per pixel, padded to a multiple of alignBits bits.
inline std::optional<uint64_t> RowBytes(uint64_t width, uint64_t bitsPerPixel, uint64_t alignBits)
{
    const auto bits = CheckedMul(width, bitsPerPixel);
    if (!bits || *bits > UINT64_MAX - alignBits) return std::nullopt;
    return (*bits + alignBits - 1) / alignBits * (alignBits / 8);
}

// Whether [offset, offset + length) lies within a buffer of size bytes.
inline bool RangeFits(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}
