#include "ResizedRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "Exceptions.h"
#include "Streams.h"

namespace {

// Source rows read in one call: enough to spare the source most of its per-call work, small
// beside the ring.
constexpr size_t StripBudget = 256 * 1024;

size_t CheckedProduct(size_t a, size_t b)
{
    size_t product;
    if (__builtin_mul_overflow(a, b, &product)) RaiseOutOfMemory();
    return product;
}

double BoxWeight(double x)
{
    return x >= -0.5 && x < 0.5 ? 1.0 : 0.0;
}

double TriangleWeight(double x)
{
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Keys' cubic with a = -0.5 (Catmull-Rom): it passes through the samples and keeps ramps straight.
double CubicWeight(double x)
{
    x = std::fabs(x);
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

double Lanczos3Weight(double x)
{
    if (x == 0.0) return 1.0;
    if (std::fabs(x) >= 3.0) return 0.0;
    const double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

struct TKernel {
    // Half the width of the kernel at the source's pixel spacing.
    double Support;
    double (*Weight)(double);
};

TKernel KernelOf(TResizeFilter filter)
{
    switch (filter) {
    case TResizeFilter::Box: return {0.5, BoxWeight};
    case TResizeFilter::Bilinear: return {1.0, TriangleWeight};
    case TResizeFilter::Bicubic: return {2.0, CubicWeight};
    default: return {3.0, Lanczos3Weight};
    }
}

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// Colours are filtered multiplied by their alpha, so that a transparent pixel's hidden colour
// weighs nothing.
template <int Channels>
void ToFloats(const uint8_t* bytes, float* floats, size_t pixels)
{
    if constexpr (Channels == 3) {
        for (size_t i = 0; i < 3 * pixels; ++i) floats[i] = bytes[i];
    } else {
        for (size_t i = 0; i < pixels; ++i, bytes += 4, floats += 4) {
            const float alpha = bytes[3];
            const float coverage = alpha * (1.0f / 255.0f);
            for (int c = 0; c < 3; ++c) floats[c] = bytes[c] * coverage;
            floats[3] = alpha;
        }
    }
}

template <int Channels>
void ToBytes(const float* floats, uint8_t* bytes, size_t pixels)
{
    if constexpr (Channels == 3) {
        for (size_t i = 0; i < 3 * pixels; ++i) bytes[i] = ToByte(floats[i]);
    } else {
        for (size_t i = 0; i < pixels; ++i, bytes += 4, floats += 4) {
            const float alpha = floats[3];
            // What rounds to no alpha at all has no colour either.
            if (alpha < 0.5f) {
                std::fill_n(bytes, 4, uint8_t{0});
                continue;
            }
            const float uncover = 255.0f / alpha;
            for (int c = 0; c < 3; ++c) bytes[c] = ToByte(floats[c] * uncover);
            bytes[3] = ToByte(alpha);
        }
    }
}

// Four floats in one register: a pixel's channels are summed together, a tap at a time.
using TFloat4 = float __attribute__((vector_size(16)));

TFloat4 Load4(const float* floats)
{
    TFloat4 vector;
    std::memcpy(&vector, floats, sizeof vector);
    return vector;
}

// With 3 channels the fourth lane carries the next pixel's blue, which is left out when stored;
// the row holds a float beyond its last pixel for it.
template <int Channels, typename TAxis>
void ResampleAcross(const TAxis& axis, const float* source, float* target)
{
    const size_t targets = axis.Start.size();
    const float* weights = axis.Weights.data();
    for (size_t i = 0; i < targets; ++i, target += Channels, weights += axis.Taps) {
        const float* pixel = source + static_cast<size_t>(axis.Start[i]) * Channels;
        // Two sums in turn, so that each addition need not wait for the one before.
        TFloat4 even = {}, odd = {};
        int k = 0;
        for (; k + 1 < axis.Count[i]; k += 2, pixel += 2 * Channels) {
            even += weights[k] * Load4(pixel);
            odd += weights[k + 1] * Load4(pixel + Channels);
        }
        if (k < axis.Count[i]) even += weights[k] * Load4(pixel);
        const TFloat4 sum = even + odd;
        std::memcpy(target, &sum, Channels * sizeof(float));
    }
}

}  // namespace

TResizedRows::TResizedRows(TRowSource& source, int width, int height, TResizeFilter filter)
    : source_(source), width_(width), height_(height), channels_(source.Channels()),
      passThrough_(width == source.Width() && height == source.Height())
{
    VESK_ASSERT(width > 0 && height > 0 && source.Width() > 0 && source.Height() > 0,
                "a resize needs pixels on both sides");
    VESK_ASSERT(channels_ == 3 || channels_ == 4, "rows hold 3 or 4 bytes a pixel");
    if (passThrough_) return;
    across_ = AxisWeights(source.Width(), width, filter);
    down_ = AxisWeights(source.Height(), height, filter);
    windowRows_ = *std::max_element(down_.Count.begin(), down_.Count.end());

    const size_t channels = static_cast<size_t>(channels_);
    const size_t sourceRowValues = CheckedProduct(static_cast<size_t>(source.Width()), channels);
    const size_t targetRowFloats = CheckedProduct(static_cast<size_t>(width), channels);
    stripRows_ = static_cast<int>(
        std::clamp<size_t>(StripBudget / sourceRowValues, 1, static_cast<size_t>(windowRows_)));
    sourceStrip_.resize(CheckedProduct(sourceRowValues, static_cast<size_t>(stripRows_)));
    // A float beyond the last pixel for ResampleAcross's four-float loads.
    if (!across_.Unchanged) wideRow_.resize(sourceRowValues + 1);
    window_.resize(CheckedProduct(targetRowFloats, static_cast<size_t>(windowRows_)));
    if (!down_.Unchanged) targetRow_.resize(targetRowFloats);
}

TResizedRows::TAxisWeights TResizedRows::AxisWeights(int sourceLength, int targetLength,
                                                     TResizeFilter filter)
{
    TAxisWeights axis;
    const auto targets = static_cast<size_t>(targetLength);
    axis.Start.resize(targets);
    axis.Count.resize(targets);
    if (sourceLength == targetLength) {
        for (int i = 0; i < targetLength; ++i) axis.Start[i] = i;
        std::fill(axis.Count.begin(), axis.Count.end(), 1);
        axis.Weights.assign(targets, 1.0f);
        axis.Taps = 1;
        axis.Unchanged = true;
        return axis;
    }

    // Pixel centres line up: target pixel i stands at (i + 0.5) * scale - 0.5 in the source. A
    // shrinking kernel is widened by the scale, so that it averages over the area the target
    // pixel covers rather than sampling it.
    const TKernel kernel = KernelOf(filter);
    const double scale = static_cast<double>(sourceLength) / targetLength;
    const double widening = std::max(1.0, scale);
    const double reach = kernel.Support * widening;
    const auto centreOf = [scale](int i) { return (i + 0.5) * scale - 0.5; };
    for (int i = 0; i < targetLength; ++i) {
        const double centre = centreOf(i);
        // Pixels beyond the edges are left out and the rest weigh more, so edges do not darken.
        // Clamped before becoming ints: a kernel shrinking a long side can reach beyond int.
        const double first = std::max(0.0, std::ceil(centre - reach));
        const double last = std::min(sourceLength - 1.0, std::floor(centre + reach));
        axis.Start[i] = static_cast<int>(first);
        axis.Count[i] = static_cast<int>(last - first) + 1;
    }
    axis.Taps = static_cast<size_t>(*std::max_element(axis.Count.begin(), axis.Count.end()));
    axis.Weights.assign(CheckedProduct(targets, axis.Taps), 0.0f);

    std::vector<double> weights(axis.Taps);
    for (int i = 0; i < targetLength; ++i) {
        const double centre = centreOf(i);
        double total = 0.0;
        for (int k = 0; k < axis.Count[i]; ++k) {
            weights[k] = kernel.Weight((axis.Start[i] + k - centre) / widening);
            total += weights[k];
        }
        VESK_ASSERT(total > 0.0, "a resampling kernel covers a source pixel");
        float* stored = axis.Weights.data() + static_cast<size_t>(i) * axis.Taps;
        for (int k = 0; k < axis.Count[i]; ++k) stored[k] = static_cast<float>(weights[k] / total);
    }
    return axis;
}

void TResizedRows::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    if (count < 0 || count > height_ - nextRow_) RaiseReadError();
    if (passThrough_) {
        source_.ReadRows(rows, count, stride);
        nextRow_ += count;
        return;
    }
    for (int i = 0; i < count; ++i, rows += stride) {
        ProduceRow(nextRow_, rows);
        ++nextRow_;
    }
}

void TResizedRows::ProduceRow(int y, uint8_t* target)
{
    FillWindow(down_.Start[y] + down_.Count[y]);
    const float* filtered = down_.Unchanged ? WindowRow(y) : FilterDown(y);
    if (channels_ == 4)
        ToBytes<4>(filtered, target, static_cast<size_t>(width_));
    else
        ToBytes<3>(filtered, target, static_cast<size_t>(width_));
}

void TResizedRows::FillWindow(int end)
{
    const size_t rowBytes = static_cast<size_t>(source_.Width()) * static_cast<size_t>(channels_);
    while (sourceRowsRead_ < end) {
        const int count = std::min(stripRows_, end - sourceRowsRead_);
        source_.ReadRows(sourceStrip_.data(), count, static_cast<ptrdiff_t>(rowBytes));
        for (int k = 0; k < count; ++k, ++sourceRowsRead_)
            FilterAcross(sourceStrip_.data() + static_cast<size_t>(k) * rowBytes, WindowRow(sourceRowsRead_));
    }
}

void TResizedRows::FilterAcross(const uint8_t* sourceRow, float* target)
{
    const auto pixels = static_cast<size_t>(source_.Width());
    float* floats = across_.Unchanged ? target : wideRow_.data();
    if (channels_ == 4)
        ToFloats<4>(sourceRow, floats, pixels);
    else
        ToFloats<3>(sourceRow, floats, pixels);
    if (across_.Unchanged) return;
    if (channels_ == 4)
        ResampleAcross<4>(across_, floats, target);
    else
        ResampleAcross<3>(across_, floats, target);
}

const float* TResizedRows::FilterDown(int y)
{
    const size_t floats = targetRow_.size();
    const float* weights = down_.Weights.data() + static_cast<size_t>(y) * down_.Taps;
    float* __restrict target = targetRow_.data();
    const float* __restrict first = WindowRow(down_.Start[y]);
    for (size_t x = 0; x < floats; ++x) target[x] = weights[0] * first[x];
    for (int k = 1; k < down_.Count[y]; ++k) {
        const float weight = weights[k];
        const float* __restrict row = WindowRow(down_.Start[y] + k);
        for (size_t x = 0; x < floats; ++x) target[x] += weight * row[x];
    }
    return target;
}

float* TResizedRows::WindowRow(int sourceRow)
{
    const size_t slot = static_cast<size_t>(sourceRow % windowRows_);
    return window_.data() + slot * static_cast<size_t>(width_) * static_cast<size_t>(channels_);
}
