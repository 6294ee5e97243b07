/*
 * Brings a quality into the JPEG range and builds the resize rule for a pair of side percentages.
 */
#include "ConversionRequest.h"

#include <algorithm>

int ClampJpegQuality(int quality)
{
    return std::clamp(quality, MinJpegQuality, MaxJpegQuality);
}

TResizeRule PercentResize(int widthPercent, int heightPercent)
{
    TResizeRule rule;
    rule.Mode = TResizeMode::Percent;
    rule.WidthPercent = widthPercent;
    rule.HeightPercent = heightPercent;
    return rule;
}
