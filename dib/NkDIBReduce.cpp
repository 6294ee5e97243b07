// Palette-building reductions: true colour to 8 or 4 bits through colour cells (Low) or through
// every pixel (High), and 8 bits to 4 bits, all by the same variance split of a colour list.
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "NkDIBInternal.h"

namespace {

enum TChannelId : uint8_t { RedChannel = 0, GreenChannel = 1, BlueChannel = 2, LeafNode = 3 };

// A pixel of the High reduction: weight 1, its palette index found through the tree afterwards.
struct TPixelColor {
    uint8_t Blue;
    uint8_t Green;
    uint8_t Red;
};

// A colour standing for several pixels: a cell of the Low reduction or a colour entry of the
// 8-to-4 reduction, which records the palette index it falls to.
struct TWeightedColor {
    uint8_t Red;
    uint8_t Green;
    uint8_t Blue;
    uint8_t Index;
    uint32_t Weight;
    uint32_t Key;  // the cell number or the old colour index
};

inline uint8_t ChannelOf(const TPixelColor& c, unsigned channel)
{
    return channel == RedChannel ? c.Red : channel == GreenChannel ? c.Green : c.Blue;
}

inline uint8_t ChannelOf(const TWeightedColor& c, unsigned channel)
{
    return channel == RedChannel ? c.Red : channel == GreenChannel ? c.Green : c.Blue;
}

inline uint64_t WeightOf(const TPixelColor&) { return 1; }
inline uint64_t WeightOf(const TWeightedColor& c) { return c.Weight; }
inline void SetIndex(TPixelColor&, uint8_t) {}
inline void SetIndex(TWeightedColor& c, uint8_t index) { c.Index = index; }

// One decision of the split: the channel and the mean it split at, or a leaf and its index.
struct TDivideNode {
    uint8_t DivideID = LeafNode;
    long double Split = 0;
    int Threshold = 0;  // the largest channel value that goes to the lower child
    uint8_t Index = 0;
    int Lower = -1;
    int Upper = -1;
};

// The variance split (DivideColors): a range of colours at depth t becomes one palette entry
// when t reaches the target depth, and otherwise splits at the mean of the channel with the
// largest weighted variance, upper part first. Sums are exact integers, so the means and
// variances below are as precise as extended arithmetic makes them whatever the item order.
template <class TItem>
class TColorDivider {
public:
    TColorDivider(std::vector<TItem>& items, int depth, const TNkProgressStep& step)
        : items_(items), depth_(depth), step_(step)
    {
    }

    void Run() { Divide(0, items_.size(), 0); }

    const std::vector<RGBQUAD>& Palette() const { return palette_; }
    const std::vector<TDivideNode>& Tree() const { return tree_; }

private:
    struct TStatistics {
        long double Mean[3];
        long double Variance[3];
    };

    TStatistics Measure(size_t first, size_t last) const
    {
        uint64_t total = 0;
        uint64_t sums[3] = {0, 0, 0};
        uint64_t squares[3] = {0, 0, 0};
        for (size_t i = first; i < last; ++i) {
            const TItem& item = items_[i];
            const uint64_t weight = WeightOf(item);
            total += weight;
            for (unsigned c = 0; c < 3; ++c) {
                const uint64_t value = ChannelOf(item, c);
                sums[c] += weight * value;
                squares[c] += weight * value * value;
            }
        }
        TStatistics statistics;
        const auto n = static_cast<long double>(total);
        for (unsigned c = 0; c < 3; ++c) {
            statistics.Mean[c] = static_cast<long double>(sums[c]) / n;
            statistics.Variance[c] = static_cast<long double>(squares[c]) / n
                                   - statistics.Mean[c] * statistics.Mean[c];
        }
        return statistics;
    }

    // Green weighs most, then red, then blue.
    static unsigned SplitChannel(const long double* v)
    {
        const long double red = 3 * v[RedChannel], green = 4 * v[GreenChannel], blue = 2 * v[BlueChannel];
        if (red >= green && red >= blue) return RedChannel;
        if (green >= red && green >= blue) return GreenChannel;
        return BlueChannel;
    }

    // Items whose channel is at most threshold to the front; returns where the others begin.
    size_t Partition(size_t first, size_t last, unsigned channel, int threshold)
    {
        auto i = static_cast<ptrdiff_t>(first);
        auto j = static_cast<ptrdiff_t>(last) - 1;
        for (;;) {
            while (i <= j && ChannelOf(items_[static_cast<size_t>(i)], channel) <= threshold) ++i;
            while (i <= j && ChannelOf(items_[static_cast<size_t>(j)], channel) > threshold) --j;
            if (i >= j) break;
            std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
            ++i;
            --j;
        }
        return static_cast<size_t>(i);
    }

    void Steps(uint64_t count) const
    {
        for (uint64_t i = 0; i < count; ++i) step_();
    }

    int NewNode()
    {
        tree_.emplace_back();
        return static_cast<int>(tree_.size()) - 1;
    }

    int Leaf(size_t first, size_t last, const TStatistics& statistics)
    {
        const auto index = static_cast<uint8_t>(palette_.size());
        auto level = [&](unsigned c) { return static_cast<uint8_t>(std::llrint(statistics.Mean[c])); };
        palette_.push_back(RGBQUAD{level(BlueChannel), level(GreenChannel), level(RedChannel), 0});
        for (size_t i = first; i < last; ++i) SetIndex(items_[i], index);
        const int node = NewNode();
        tree_[static_cast<size_t>(node)].Index = index;
        step_();
        return node;
    }

    // An empty range settles no colour but still takes its share of the 2^depth steps.
    int Divide(size_t first, size_t last, int level)
    {
        if (first == last) {
            Steps(uint64_t{1} << (depth_ - level));
            return -1;
        }
        const TStatistics statistics = Measure(first, last);
        if (level == depth_) return Leaf(first, last, statistics);
        const unsigned channel = SplitChannel(statistics.Variance);
        const long double mean = statistics.Mean[channel];
        const int threshold = static_cast<int>(std::floor(mean));
        const size_t middle = Partition(first, last, channel, threshold);
        const int node = NewNode();
        tree_[static_cast<size_t>(node)].DivideID = static_cast<uint8_t>(channel);
        tree_[static_cast<size_t>(node)].Split = mean;
        tree_[static_cast<size_t>(node)].Threshold = threshold;
        const int upper = Divide(middle, last, level + 1);
        const int lower = Divide(first, middle, level + 1);
        tree_[static_cast<size_t>(node)].Upper = upper;
        tree_[static_cast<size_t>(node)].Lower = lower;
        return node;
    }

    std::vector<TItem>& items_;
    int depth_;
    const TNkProgressStep& step_;
    std::vector<RGBQUAD> palette_;
    std::vector<TDivideNode> tree_;
};

void CheckTrueColor(const TNkDIBRecord& input, const char* name)
{
    if (input.Header().biBitCount != 24)
        throw ENkDIBBadDIBType(std::string(name) + ": Invalid Bitcount");
}

// The reduced picture: the new palette as its colour table, the indices written by indexOf for
// each pixel of each input row.
template <class TIndexOf>
TNkDIBRecord ReducedOutput(const TNkDIBRecord& input, bool useFMO, uint32_t bits,
                           const std::vector<RGBQUAD>& palette, TIndexOf indexOf)
{
    TNkDIBRecord output = NewOutput(input, bits, useFMO);
    const int32_t width = input.Header().biWidth;
    const int32_t rows = AbsoluteHeight(input);
    BITMAPINFOHEADER& header = output.Header();
    header.biClrUsed = static_cast<uint32_t>(palette.size());
    std::memcpy(output.BitmapInfo.bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
    const size_t inStride = RowStride(width, input.Header().biBitCount);
    const size_t outStride = RowStride(width, bits);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* in = BufferRow(input, inStride, y);
        uint8_t* out = BufferRow(output, outStride, y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = indexOf(in, x);
            if (bits == 8)
                out[x] = index;
            else
                out[x / 2] |= static_cast<uint8_t>((x & 1) ? index : index << 4);
        }
    }
    return output;
}

// Low: every pixel falls into one of 32 x 64 x 32 cells by the top 5-6-5 bits of its colour;
// a cell stands for its pixels with the mean of their low bits added to its corner.
constexpr size_t CellCount = 65536;

inline uint32_t CellOf(const uint8_t* bgr)
{
    return (uint32_t{bgr[2]} >> 3) * 2048 + (uint32_t{bgr[1]} >> 2) * 32 + (uint32_t{bgr[0]} >> 3);
}

struct TCell {
    uint64_t Red = 0;
    uint64_t Green = 0;
    uint64_t Blue = 0;
    uint32_t Count = 0;
};

TNkDIBRecord ReduceLow(const TNkDIBRecord& input, bool useFMO, uint32_t bits, int depth,
                       const TNkProgressStep& step)
{
    const int32_t width = input.Header().biWidth;
    const int32_t rows = AbsoluteHeight(input);
    const size_t stride = RowStride(width, 24);
    std::vector<TCell> cells(CellCount);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = BufferRow(input, stride, y);
        for (int32_t x = 0; x < width; ++x, p += 3) {
            TCell& cell = cells[CellOf(p)];
            cell.Red += p[2] & 7;
            cell.Green += p[1] & 3;
            cell.Blue += p[0] & 7;
            ++cell.Count;
        }
    }
    std::vector<TWeightedColor> items;
    for (uint32_t number = 0; number < CellCount; ++number) {
        const TCell& cell = cells[number];
        if (cell.Count == 0) continue;
        items.push_back({static_cast<uint8_t>(cell.Red / cell.Count + 8 * (number >> 11)),
                         static_cast<uint8_t>(cell.Green / cell.Count + 4 * ((number >> 5) & 63)),
                         static_cast<uint8_t>(cell.Blue / cell.Count + 8 * (number & 31)), 0,
                         cell.Count, number});
    }
    TColorDivider<TWeightedColor> divider(items, depth, step);
    divider.Run();
    std::vector<uint8_t> map(CellCount);
    for (const TWeightedColor& item : items) map[item.Key] = item.Index;
    return ReducedOutput(input, useFMO, bits, divider.Palette(),
                         [&map](const uint8_t* row, int32_t x) { return map[CellOf(row + 3 * x)]; });
}

// The palette index of a pixel, walking the tree from the root.
uint8_t Lookup(const std::vector<TDivideNode>& tree, const uint8_t* bgr)
{
    const TDivideNode* node = &tree[0];
    for (;;) {
        switch (node->DivideID) {
        case RedChannel:
            node = &tree[static_cast<size_t>(bgr[2] <= node->Threshold ? node->Lower : node->Upper)];
            break;
        case GreenChannel:
            node = &tree[static_cast<size_t>(bgr[1] <= node->Threshold ? node->Lower : node->Upper)];
            break;
        case BlueChannel:
            node = &tree[static_cast<size_t>(bgr[0] <= node->Threshold ? node->Lower : node->Upper)];
            break;
        case LeafNode: return node->Index;
        default: RaiseAssertion("ConvertTrueColorTo8BitRGBHigh: Invalid DivideID", __FILE__, __LINE__);
        }
    }
}

// High: every pixel is an item of the split, which leaves its decisions in a tree.
TNkDIBRecord ReduceHigh(const TNkDIBRecord& input, bool useFMO, uint32_t bits, int depth,
                        const TNkProgressStep& step)
{
    const int32_t width = input.Header().biWidth;
    const int32_t rows = AbsoluteHeight(input);
    const size_t stride = RowStride(width, 24);
    std::vector<TPixelColor> pixels;
    pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = BufferRow(input, stride, y);
        for (int32_t x = 0; x < width; ++x, p += 3) pixels.push_back({p[0], p[1], p[2]});
    }
    TColorDivider<TPixelColor> divider(pixels, depth, step);
    divider.Run();
    pixels = std::vector<TPixelColor>();
    const std::vector<TDivideNode>& tree = divider.Tree();
    uint32_t lastColor = UINT32_MAX;
    uint8_t lastIndex = 0;
    return ReducedOutput(input, useFMO, bits, divider.Palette(),
                         [&](const uint8_t* row, int32_t x) {
                             const uint8_t* p = row + 3 * x;
                             const uint32_t color = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
                             if (color != lastColor) {
                                 lastColor = color;
                                 lastIndex = Lookup(tree, p);
                             }
                             return lastIndex;
                         });
}

}  // namespace

TNkDIBRecord ConvertTrueColorTo8BitRGBLow(const TNkDIBRecord& input, bool useFMO,
                                          const TNkProgressStep& step)
{
    CheckTrueColor(input, "ConvertTrueColorTo8BitRGBLow");
    return ReduceLow(input, useFMO, 8, 8, step);
}

TNkDIBRecord ConvertTrueColorTo4BitRGBLow(const TNkDIBRecord& input, bool useFMO,
                                          const TNkProgressStep& step)
{
    CheckTrueColor(input, "ConvertTrueColorTo4BitRGBLow");
    return ReduceLow(input, useFMO, 4, 4, step);
}

TNkDIBRecord ConvertTrueColorTo8BitRGBHigh(const TNkDIBRecord& input, bool useFMO,
                                           const TNkProgressStep& step)
{
    CheckTrueColor(input, "ConvertTrueColorTo8BitRGBHigh");
    return ReduceHigh(input, useFMO, 8, 8, step);
}

TNkDIBRecord ConvertTrueColorTo4BitRGBHigh(const TNkDIBRecord& input, bool useFMO,
                                           const TNkProgressStep& step)
{
    CheckTrueColor(input, "ConvertTrueColorTo4BitRGBHigh");
    return ReduceHigh(input, useFMO, 4, 4, step);
}

TNkDIBRecord Convert8BitRGBTo4BitRGB(const TNkDIBRecord& input, bool useFMO,
                                     const TNkProgressStep& step)
{
    if (input.Header().biBitCount != 8 || input.Header().biCompression != BI_RGB)
        throw ENkDIBBadDIBType("Convert8BitRGBTo4BitRGB: Invalid Bitcount or Compression");
    const int32_t width = input.Header().biWidth;
    const int32_t rows = AbsoluteHeight(input);
    const size_t stride = RowStride(width, 8);
    std::array<uint32_t, 256> uses{};
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = BufferRow(input, stride, y);
        for (int32_t x = 0; x < width; ++x) ++uses[row[x]];
    }
    std::vector<TWeightedColor> items;
    for (uint32_t i = 0; i < 256; ++i) {
        if (uses[i] == 0) continue;
        const RGBQUAD& color = input.BitmapInfo.bmiColors[i];
        items.push_back({color.rgbRed, color.rgbGreen, color.rgbBlue, 0, uses[i], i});
    }
    TColorDivider<TWeightedColor> divider(items, 4, step);
    divider.Run();
    std::array<uint8_t, 256> map{};
    for (const TWeightedColor& item : items) map[item.Key] = item.Index;
    return ReducedOutput(input, useFMO, 4, divider.Palette(),
                         [&map](const uint8_t* row, int32_t x) { return map[row[x]]; });
}
