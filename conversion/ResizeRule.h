// What the user asks a resize to make of a picture, and the size that gives: by percent of each
// side, into a box, or by the long or the short edge, optionally never enlarging.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// How the pixels are resampled (ResizedRows.h).
enum class TResizeFilter { Box, Bilinear, Bicubic, Lanczos3 };

enum class TResizeMode { None, Percent, Fit, LongEdge, ShortEdge };

struct TResizeRule {
    TResizeMode Mode = TResizeMode::None;
    // Percent: each side scaled on its own, any value from 0 up (above 100 enlarges).
    int WidthPercent = 100, HeightPercent = 100;
    // Fit: as large as fits inside the box, aspect kept.
    int BoxWidth = 0, BoxHeight = 0;
    // LongEdge / ShortEdge: that side becomes Edge pixels, aspect kept.
    int Edge = 0;
    // Never make a side larger than the source's.
    bool NoEnlarge = false;
    TResizeFilter Filter = TResizeFilter::Lanczos3;
};

// In 64 bits: a rule may ask for more than a bitmap can hold, which the caller reports.
struct TPixelSize {
    int64_t Width;
    int64_t Height;

    bool operator==(const TPixelSize&) const = default;
};

// The size a picture of width x height (already turned upright) gets. A percent truncates towards
// zero; a positive one gives at least a pixel. Fit and the edges scale both sides by one factor
// and round to the nearest pixel, at least 1. A percent, box side or edge of 0 or less gives a
// side of 0, which the caller fails with a message, as it does a source without pixels (kept as
// it is).
TPixelSize ResizedSize(const TResizeRule& rule, int width, int height);

// The filter the command line names "box", "bilinear", "bicubic" or "lanczos3"; none for any
// other text.
std::optional<TResizeFilter> ResizeFilterNamed(std::string_view name);
// The command line's name of filter.
std::string_view ResizeFilterName(TResizeFilter filter);
