// Pixel-format changes: widening of indexed pictures, conversion to 1 bit by a mask colour, and the
// dispatcher that chains the conversions from one pixel format to another.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "NkDIBInternal.h"

namespace {

// Runs before any output is allocated. plainOnly also refuses compressed input, because the row
// loops find a row by a fixed stride, which RLE data does not have.
void CheckInput(const TNkDIBRecord& input, uint32_t bits, bool plainOnly, const std::string& message)
{
    const BITMAPINFOHEADER& header = input.Header();
    if (header.biBitCount != bits || (plainOnly && header.biCompression != BI_RGB))
        throw ENkDIBBadDIBType(message);
}

// Indexed pixels: 1 bit most significant bit first, 4 bits high nibble first.
inline unsigned IndexAt(const uint8_t* row, uint32_t x, uint32_t bits)
{
    switch (bits) {
    // The leftmost pixel is the top bit: pixel 10 lies in byte 1, shifted right by 7 - 2 = 5.
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
    default: return row[x];
    }
}

// Into a zero-filled row: the bits of each pixel are or-ed into place.
inline void PutIndex(uint8_t* row, uint32_t x, uint32_t bits, unsigned index)
{
    // As the bits are only or-ed in, each pixel may be written once, and an index must fit its
    // depth or it spills into the neighbouring pixel. With 4 bits, index 9 adds 0x90 to byte 1 for
    // pixel 2 and 0x09 for pixel 3.
    switch (bits) {
    case 1: row[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8)); break;
    case 4: row[x / 2] |= static_cast<uint8_t>((x & 1) ? index : index << 4); break;
    default: row[x] = static_cast<uint8_t>(index);
    }
}

// Calls visit(inputRow, outputRow) for every row of both buffers, in buffer order.
template <class TVisit>
void ForEachRow(const TNkDIBRecord& input, TNkDIBRecord& output, TVisit visit)
{
    // The width is the same on both sides, but each depth has its own stride. Row y goes to row y,
    // so nothing is flipped: a top-down picture stays top-down because the output keeps the
    // input's header.
    const int32_t width = input.Header().biWidth;
    const size_t inStride = RowStride(width, input.Header().biBitCount);
    const size_t outStride = RowStride(width, output.Header().biBitCount);
    for (int32_t y = 0, rows = AbsoluteHeight(input); y < rows; ++y)
        visit(BufferRow(input, inStride, y), BufferRow(output, outStride, y));
}

// Only the cells grow. The index values stay, and the colour table is kept with them, so every
// pixel still names the same entry. From 1 to 4 bits, the pixels 1, 0, 1, 0 at the top of a byte
// 0xA0 become the two bytes 0x10 0x10.
TNkDIBRecord WidenIndices(const TNkDIBRecord& input, bool useFMO, uint32_t from, uint32_t to,
                          const char* name)
{
    CheckInput(input, from, true, std::string(name) + ": Invalid Bitcount & Compression Combination");
    TNkDIBRecord output = NewOutput(input, to, useFMO);
    const auto width = static_cast<uint32_t>(input.Header().biWidth);
    ForEachRow(input, output, [&](const uint8_t* in, uint8_t* out) {
        for (uint32_t x = 0; x < width; ++x) PutIndex(out, x, to, IndexAt(in, x, from));
    });
    return output;
}

// Replaces each index by the colour it names, written in the blue, green, red order of 24-bit DIB
// pixels. Padding at the end of a row is not written and stays zero from the allocation.
TNkDIBRecord IndicesToTrueColor(const TNkDIBRecord& input, bool useFMO, uint32_t from,
                                const char* name)
{
    CheckInput(input, from, true, std::string(name) + ": Invalid Bitcount & Compression Combination");
    TNkDIBRecord output = NewOutput(input, 24, useFMO);
    const RGBQUAD* colors = input.BitmapInfo.bmiColors;
    const auto width = static_cast<uint32_t>(input.Header().biWidth);
    ForEachRow(input, output, [&](const uint8_t* in, uint8_t* out) {
        for (uint32_t x = 0; x < width; ++x, out += 3) {
            // The colour area has room for 259 entries, so even index 255 in a picture with a
            // shorter table reads inside the array.
            const RGBQUAD& color = colors[IndexAt(in, x, from)];
            out[0] = color.rgbBlue;
            out[1] = color.rgbGreen;
            out[2] = color.rgbRed;
        }
    });
    return output;
}

bool IsMaskColor(uint8_t red, uint8_t green, uint8_t blue, COLORREF maskColor)
{
    // A COLORREF keeps red in its lowest byte and may carry a palette flag in its highest. The
    // mask drops that flag, so 0x02FFFFFF matches white just as 0x00FFFFFF does.
    return RGB(red, green, blue) == (maskColor & 0xFFFFFF);
}

// A 1-bit output: black for entry 0, white for entry 1.
TNkDIBRecord BlackAndWhiteOutput(const TNkDIBRecord& input, bool useFMO)
{
    TNkDIBRecord output = NewOutput(input, 1, useFMO);
    output.Header().biClrUsed = 2;
    output.BitmapInfo.bmiColors[0] = RGBQUAD{0, 0, 0, 0};
    output.BitmapInfo.bmiColors[1] = RGBQUAD{255, 255, 255, 0};
    return output;
}

// Compares each colour entry with the mask colour once, then converts the pixels by table lookup.
// If several entries hold the mask colour, pixels of all of them become white. The depth and
// compression are not checked here, so callers run CheckInput first.
TNkDIBRecord IndicesTo1Bit(const TNkDIBRecord& input, bool useFMO, uint32_t from,
                           COLORREF maskColor)
{
    std::array<uint8_t, 256> white{};
    for (size_t i = 0; i < white.size(); ++i) {
        const RGBQUAD& color = input.BitmapInfo.bmiColors[i];
        // The comparison gives exactly 0 or 1, which PutIndex needs for a 1-bit cell.
        white[i] = IsMaskColor(color.rgbRed, color.rgbGreen, color.rgbBlue, maskColor);
    }
    TNkDIBRecord output = BlackAndWhiteOutput(input, useFMO);
    const auto width = static_cast<uint32_t>(input.Header().biWidth);
    ForEachRow(input, output, [&](const uint8_t* in, uint8_t* out) {
        for (uint32_t x = 0; x < width; ++x) PutIndex(out, x, 1, white[IndexAt(in, x, from)]);
    });
    return output;
}

}  // namespace

TNkDIBRecord Convert1BitRGBTo4BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return WidenIndices(input, useFMO, 1, 4, "Convert1BitRGBTo4BitRGB");
}

TNkDIBRecord Convert1BitRGBTo8BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return WidenIndices(input, useFMO, 1, 8, "Convert1BitRGBTo8BitRGB");
}

TNkDIBRecord Convert4BitRGBTo8BitRGB(const TNkDIBRecord& input, bool useFMO)
{
    return WidenIndices(input, useFMO, 4, 8, "Convert4BitRGBTo8BitRGB");
}

TNkDIBRecord Convert1BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO)
{
    return IndicesToTrueColor(input, useFMO, 1, "Convert1BitRGBToTrueColor");
}

TNkDIBRecord Convert4BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO)
{
    return IndicesToTrueColor(input, useFMO, 4, "Convert4BitRGBToTrueColor");
}

TNkDIBRecord Convert8BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO)
{
    return IndicesToTrueColor(input, useFMO, 8, "Convert8BitRGBToTrueColor");
}

TNkDIBRecord ConvertTrueColorTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor)
{
    CheckInput(input, 24, false, "ConvertTrueColorTo1BitRGB: Invalid Bitcount");
    TNkDIBRecord output = BlackAndWhiteOutput(input, useFMO);
    const auto width = static_cast<uint32_t>(input.Header().biWidth);
    ForEachRow(input, output, [&](const uint8_t* in, uint8_t* out) {
        // The pixel bytes run blue, green, red, so red is in[2]. The match is exact: with a white
        // mask, a pixel of 255, 255, 254 turns black.
        for (uint32_t x = 0; x < width; ++x, in += 3)
            PutIndex(out, x, 1, IsMaskColor(in[2], in[1], in[0], maskColor));
    });
    return output;
}

TNkDIBRecord Convert8BitTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor)
{
    CheckInput(input, 8, true, "Convert8BitTo1BitRGB: Invalid Bitcount or Compression");
    return IndicesTo1Bit(input, useFMO, 8, maskColor);
}

TNkDIBRecord Convert4BitRGBTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor)
{
    CheckInput(input, 4, true, "Convert4BitRGBTo1BitRGB: Invalid Bitcount");
    return IndicesTo1Bit(input, useFMO, 4, maskColor);
}

namespace {

using TConversion = std::function<TNkDIBRecord(const TNkDIBRecord&)>;

// For a format or mode that no chain exists for, which is an error of the calling code and not of
// the picture. Being noreturn, it lets callers go on without a return value.
[[noreturn]] void PixelFormatError()
{
    RaiseAssertion("TNkIntenalDIB.SetPixelsFormat: PixelFormat Error", __FILE__, __LINE__);
}

// What a chain needs besides the record it converts.
struct TChainSettings {
    bool UseFMO;
    TNkConvertMode Mode;
    // Held by reference, and the conversions refer to the same function object, so it must live
    // until the chain has run. SetPixelsFormat runs the whole chain before it returns, which keeps
    // this true.
    const TNkProgressStep& Step;
    COLORREF MaskColor;
};

// The depth a format has once it is decompressed. The default stands for nk24Bit; the halftone
// formats would land there too, but ChainOf deals with them before it asks.
uint32_t PlainBits(TNkPixelFormat format)
{
    switch (format) {
    case nk1Bit: return 1;
    case nk4Bit:
    case nk4BitRLE: return 4;
    case nk8Bit:
    case nk8BitRLE: return 8;
    default: return 24;
    }
}

bool IsRle(TNkPixelFormat format)
{
    return format == nk4BitRLE || format == nk8BitRLE;
}

// Handles a target of 8 or 4 bits only; PlainConversion has already taken the 1-bit case, which
// needs a mask colour instead of a mode. The mode is checked while the chain is being built, so a
// bad value fails before any pixel is converted.
TConversion TrueColorReduction(uint32_t bits, const TChainSettings& s)
{
    if (s.Mode != cmLow && s.Mode != cmHigh) PixelFormatError();
    const bool high = s.Mode == cmHigh;
    const bool useFMO = s.UseFMO;
    const TNkProgressStep& step = s.Step;
    if (bits == 8)
        return [=, &step](const TNkDIBRecord& in) {
            return high ? ConvertTrueColorTo8BitRGBHigh(in, useFMO, step)
                        : ConvertTrueColorTo8BitRGBLow(in, useFMO, step);
        };
    return [=, &step](const TNkDIBRecord& in) {
        return high ? ConvertTrueColorTo4BitRGBHigh(in, useFMO, step)
                    : ConvertTrueColorTo4BitRGBLow(in, useFMO, step);
    };
}

// Between two different plain depths.
TConversion PlainConversion(uint32_t from, uint32_t to, const TChainSettings& s)
{
    // The settings are a temporary that is gone by the time the chain runs, so the functions below
    // capture copies of these values and never s itself. step is captured by reference and leads
    // to the caller's function object, not to the settings.
    const bool useFMO = s.UseFMO;
    const COLORREF mask = s.MaskColor;
    const TNkProgressStep& step = s.Step;
    if (from == 24) {
        if (to == 1) return [=](const TNkDIBRecord& in) { return ConvertTrueColorTo1BitRGB(in, useFMO, mask); };
        return TrueColorReduction(to, s);
    }
    if (to == 24) {
        if (from == 1) return [=](const TNkDIBRecord& in) { return Convert1BitRGBToTrueColor(in, useFMO); };
        if (from == 4) return [=](const TNkDIBRecord& in) { return Convert4BitRGBToTrueColor(in, useFMO); };
        return [=](const TNkDIBRecord& in) { return Convert8BitRGBToTrueColor(in, useFMO); };
    }
    if (to == 1) {
        if (from == 4) return [=](const TNkDIBRecord& in) { return Convert4BitRGBTo1BitRGB(in, useFMO, mask); };
        return [=](const TNkDIBRecord& in) { return Convert8BitTo1BitRGB(in, useFMO, mask); };
    }
    // With 24 bits and the 1-bit target handled above, 8 bits can only go to 4 and 4 bits only to
    // 8, while 1 bit may go to either. This relies on from and to being different.
    if (from == 8) return [=, &step](const TNkDIBRecord& in) { return Convert8BitRGBTo4BitRGB(in, useFMO, step); };
    if (from == 4) return [=](const TNkDIBRecord& in) { return Convert4BitRGBTo8BitRGB(in, useFMO); };
    if (to == 4) return [=](const TNkDIBRecord& in) { return Convert1BitRGBTo4BitRGB(in, useFMO); };
    return [=](const TNkDIBRecord& in) { return Convert1BitRGBTo8BitRGB(in, useFMO); };
}

TConversion RleDecoding(TNkPixelFormat format, bool useFMO)
{
    if (format == nk4BitRLE) return [=](const TNkDIBRecord& in) { return Convert4BitRLETo4BitRGB(in, useFMO); };
    return [=](const TNkDIBRecord& in) { return Convert8BitRLETo8BitRGB(in, useFMO); };
}

TConversion RleEncoding(TNkPixelFormat format, bool useFMO)
{
    if (format == nk4BitRLE) return [=](const TNkDIBRecord& in) { return Convert4BitRGBTo4BitRLE(in, useFMO); };
    return [=](const TNkDIBRecord& in) { return Convert8BitRGBTo8BitRLE(in, useFMO); };
}

// Every chain decodes a compressed picture first, then changes the depth, then compresses for an
// RLE target; the halftones start from the plain picture.
std::vector<TConversion> ChainOf(TNkPixelFormat from, TNkPixelFormat to, const TChainSettings& s)
{
    // The comparisons depend on the order of the enum: the halftones follow nk24Bit and can be
    // targets but not sources. Equal formats are refused, so the caller has to filter out a change
    // that changes nothing.
    if (from == to || from > nk24Bit || to > nkHalfToneBW) PixelFormatError();
    std::vector<TConversion> chain;
    if (IsRle(from)) chain.push_back(RleDecoding(from, s.UseFMO));
    const bool useFMO = s.UseFMO;
    if (to == nkHalfTone) {
        chain.push_back([=](const TNkDIBRecord& in) { return ConvertToHalfTone(in, useFMO); });
        return chain;
    }
    if (to == nkHalfToneBW) {
        chain.push_back([=](const TNkDIBRecord& in) { return ConvertToHalfToneBW(in, useFMO); });
        return chain;
    }
    // Skipped when only the compression differs. nk8Bit to nk8BitRLE just encodes, while nk8BitRLE
    // to nk4BitRLE takes three steps: decode, reduce 8 bits to 4, encode.
    if (PlainBits(from) != PlainBits(to)) chain.push_back(PlainConversion(PlainBits(from), PlainBits(to), s));
    if (IsRle(to)) chain.push_back(RleEncoding(to, s.UseFMO));
    // Not empty for two different formats: they differ either in depth or in compression, and each
    // difference has added a step.
    return chain;
}

}  // namespace

void SetPixelsFormat(TNkInternalDIB& body, TNkPixelFormat target, TNkConvertMode mode,
                     const TNkProgressStep& step, COLORREF maskColor)
{
    const TNkPixelFormat current = body.GetPixelFormat();
    // Built in full before the first conversion, so an impossible request raises with the body
    // untouched.
    const std::vector<TConversion> chain = ChainOf(current, target, {body.UseFMO, mode, step, maskColor});
    TNkDIBRecord result;
    const TNkDIBRecord* input = &body.DIB;
    for (const TConversion& conversion : chain) {
        // From the second round on, input points at result itself. The new record is complete
        // before the assignment releases the old buffer, so the source lives as long as it is
        // read, and no more than one intermediate picture is kept between steps.
        result = conversion(*input);
        input = &result;
    }
    // The body is changed only here. If a conversion throws, for example because RLE would not
    // make the picture smaller, result frees its buffer and the body still has its old record.
    body.InstallDIB(std::move(result));
}
