/*
 * Checks the arithmetic that turns a resize rule and a source size into a target size, and the
 * names of the resize filters. Small builders fill in a rule for each mode, a table pairs rules
 * with source sizes and expected results, and one loop runs them all. Nothing here touches pixels.
 */
#include <gtest/gtest.h>

#include "ResizeRule.h"

namespace {

// Sets just the fields its mode is meant to use and leaves the others at their defaults, as the
// two builders below do.
TResizeRule PercentRule(int width, int height, bool noEnlarge = false)
{
    TResizeRule rule;
    rule.Mode = TResizeMode::Percent;
    rule.WidthPercent = width;
    rule.HeightPercent = height;
    rule.NoEnlarge = noEnlarge;
    return rule;
}

TResizeRule FitRule(int width, int height, bool noEnlarge = false)
{
    TResizeRule rule;
    rule.Mode = TResizeMode::Fit;
    rule.BoxWidth = width;
    rule.BoxHeight = height;
    rule.NoEnlarge = noEnlarge;
    return rule;
}

TResizeRule EdgeRule(TResizeMode mode, int edge, bool noEnlarge = false)
{
    TResizeRule rule;
    rule.Mode = mode;
    rule.Edge = edge;
    rule.NoEnlarge = noEnlarge;
    return rule;
}

// Width and Height are the source's. The expected size must hold more than 32 bits, since some
// cases reach 4000000000000.
struct TSizeCase {
    const char* Name;
    TResizeRule Rule;
    int Width;
    int Height;
    TPixelSize Expected;
};

TEST(ResizeRuleTest, GivesTheSizeEachRuleAsksFor)
{
    using enum TResizeMode;
    // Percent cuts fractions off, 333 at 50 percent giving 166, while fit rounds, 33.5 giving 34.
    // Fit takes the smaller scale: 4000 x 3000 in 1000 x 300 allows 0.25 and 0.1, so 400 x 300. A
    // side that would shrink below one pixel stays at 1, but a 0 in the rule gives 0. Without
    // enlarging, percent caps each side alone; the other modes keep the whole source size.
    const TSizeCase cases[] = {
        {"no resize", TResizeRule{}, 640, 480, {640, 480}},
        {"percent truncates", PercentRule(50, 50), 333, 201, {166, 100}},
        {"percent per side", PercentRule(10, 200), 1000, 500, {100, 1000}},
        {"percent 0 leaves no pixels", PercentRule(0, 50), 640, 480, {0, 240}},
        {"percent above 100", PercentRule(250, 250), 640, 480, {1600, 1200}},
        {"percent keeps a pixel", PercentRule(10, 10), 3, 1000, {1, 100}},
        {"percent past 32 bits", PercentRule(300, 300), 2000000000, 1, {6000000000, 3}},
        {"percent no enlarge caps each side", PercentRule(50, 150, true), 640, 480, {320, 480}},
        {"fit landscape", FitRule(800, 800), 4000, 3000, {800, 600}},
        {"fit portrait", FitRule(800, 800), 3000, 4000, {600, 800}},
        {"fit height decides in a wide box", FitRule(1000, 300), 4000, 3000, {400, 300}},
        {"fit rounds to nearest", FitRule(100, 100), 1000, 335, {100, 34}},
        {"fit keeps a pixel", FitRule(100, 100), 10000, 10, {100, 1}},
        {"fit enlarges", FitRule(800, 800), 400, 300, {800, 600}},
        {"fit no enlarge keeps the source", FitRule(800, 800, true), 400, 300, {400, 300}},
        {"fit no enlarge still shrinks", FitRule(800, 800, true), 4000, 3000, {800, 600}},
        {"fit empty box", FitRule(0, 800), 400, 300, {0, 0}},
        {"long edge landscape", EdgeRule(LongEdge, 1000), 4000, 3000, {1000, 750}},
        {"long edge portrait", EdgeRule(LongEdge, 1000), 3000, 4000, {750, 1000}},
        {"long edge square", EdgeRule(LongEdge, 100), 500, 500, {100, 100}},
        {"long edge no enlarge", EdgeRule(LongEdge, 1000, true), 400, 300, {400, 300}},
        {"short edge landscape", EdgeRule(ShortEdge, 1000), 4000, 3000, {1333, 1000}},
        {"short edge portrait", EdgeRule(ShortEdge, 1000), 3000, 4000, {1000, 1333}},
        {"short edge past 32 bits", EdgeRule(ShortEdge, 2000), 1, 2000000000, {2000, 4000000000000}},
        {"short edge no enlarge", EdgeRule(ShortEdge, 500, true), 4000, 300, {4000, 300}},
        {"edge 0 leaves no pixels", EdgeRule(ShortEdge, 0), 400, 300, {0, 0}},
    };
    for (const TSizeCase& c : cases) {
        const TPixelSize size = ResizedSize(c.Rule, c.Width, c.Height);
        EXPECT_EQ(size, c.Expected) << c.Name << ": got " << size.Width << " x " << size.Height;
    }
}

TEST(ResizeRuleTest, FilterNamesReadBackAndOtherTextsAreRefused)
{
    for (const TResizeFilter filter :
         {TResizeFilter::Box, TResizeFilter::Bilinear, TResizeFilter::Bicubic, TResizeFilter::Lanczos3})
        EXPECT_EQ(ResizeFilterNamed(ResizeFilterName(filter)), filter) << ResizeFilterName(filter);
    // The round trip above would pass with any consistent spelling; this pins the actual text.
    EXPECT_EQ(ResizeFilterNamed("lanczos3"), TResizeFilter::Lanczos3);
    // Matching is exact: a capital letter, a trailing space or a shortened name is refused.
    for (const char* text : {"", "lanczos", "Lanczos3", "box ", "nearest"})
        EXPECT_EQ(ResizeFilterNamed(text), std::nullopt) << "'" << text << "'";
}

}  // namespace
