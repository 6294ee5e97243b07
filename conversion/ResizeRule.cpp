#include "ResizeRule.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// side * numerator / denominator rounded to the nearest whole pixel (halves up), at least 1. Every
// factor is an int, so the product and the rounding term stay well inside 64 bits.
int64_t ScaledSide(int side, int numerator, int denominator)
{
    const int64_t product = int64_t{side} * numerator;
    return std::max<int64_t>(1, (product + denominator / 2) / denominator);
}

// side * percent / 100 truncated towards zero, at least 1 for a positive percent.
int64_t PercentOfSide(int side, int percent, bool noEnlarge)
{
    if (percent <= 0) return 0;
    const int64_t resized = std::max<int64_t>(1, int64_t{side} * percent / 100);
    return noEnlarge ? std::min<int64_t>(resized, side) : resized;
}

// The side that the rule sets to length decides the factor; the other follows it.
TPixelSize WithSideSet(bool widthIsSet, int length, int width, int height)
{
    if (widthIsSet) return {length, ScaledSide(height, length, width)};
    return {ScaledSide(width, length, height), length};
}

// The largest size inside the box: the width decides when the box is relatively narrower than the
// picture (boxWidth / width <= boxHeight / height, compared without division).
TPixelSize FittedSize(int boxWidth, int boxHeight, int width, int height)
{
    const bool widthDecides = int64_t{boxWidth} * height <= int64_t{boxHeight} * width;
    return WithSideSet(widthDecides, widthDecides ? boxWidth : boxHeight, width, height);
}

TPixelSize ScaledSize(const TResizeRule& rule, int width, int height)
{
    switch (rule.Mode) {
    case TResizeMode::Fit:
        if (rule.BoxWidth <= 0 || rule.BoxHeight <= 0) return {0, 0};
        return FittedSize(rule.BoxWidth, rule.BoxHeight, width, height);
    case TResizeMode::LongEdge:
        if (rule.Edge <= 0) return {0, 0};
        return WithSideSet(width >= height, rule.Edge, width, height);
    case TResizeMode::ShortEdge:
        if (rule.Edge <= 0) return {0, 0};
        return WithSideSet(width <= height, rule.Edge, width, height);
    default:
        return {width, height};
    }
}

constexpr std::array<std::pair<TResizeFilter, std::string_view>, 4> FilterNames{{
    {TResizeFilter::Box, "box"},
    {TResizeFilter::Bilinear, "bilinear"},
    {TResizeFilter::Bicubic, "bicubic"},
    {TResizeFilter::Lanczos3, "lanczos3"},
}};

}  // namespace

TPixelSize ResizedSize(const TResizeRule& rule, int width, int height)
{
    if (rule.Mode == TResizeMode::None || width <= 0 || height <= 0) return {width, height};
    if (rule.Mode == TResizeMode::Percent)
        return {PercentOfSide(width, rule.WidthPercent, rule.NoEnlarge),
                PercentOfSide(height, rule.HeightPercent, rule.NoEnlarge)};
    const TPixelSize scaled = ScaledSize(rule, width, height);
    if (rule.NoEnlarge && (scaled.Width > width || scaled.Height > height)) return {width, height};
    return scaled;
}

std::optional<TResizeFilter> ResizeFilterNamed(std::string_view name)
{
    for (const auto& [filter, filterName] : FilterNames)
        if (filterName == name) return filter;
    return std::nullopt;
}

std::string_view ResizeFilterName(TResizeFilter filter)
{
    for (const auto& [known, name] : FilterNames)
        if (known == filter) return name;
    return {};
}
