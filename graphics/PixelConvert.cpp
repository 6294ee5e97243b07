/*
 * Converts runs of pixels between a bitmap's own row layout and four-byte pixels. RowToBGRA and
 * BGRAToRow pick a path by pixel format; indexed pixels pass through ReadIndex and WriteIndex, and
 * 16-bit words through their own pair of helpers. On the way back to an indexed format, a
 * TColorMatcher turns each colour into a table index and caches the answer, as neighbouring pixels
 * often repeat colours.
 */
#include "PixelConvert.h"

#include <cstring>

#include "Palette.h"

// Keeps a reference, so the table must outlive the matcher and stay unchanged, or cached answers
// go stale.
TColorMatcher::TColorMatcher(const std::vector<PALETTEENTRY>& colors) : colors_(colors)
{
    // Real keys use 24 bits, so this value matches no colour and the first lookup in a slot is a
    // miss.
    keys_.fill(UINT32_MAX);
}

// A lookup may rewrite the cache, so threads must not share one matcher without a lock.
uint8_t TColorMatcher::Index(uint8_t blue, uint8_t green, uint8_t red)
{
    const uint32_t key = static_cast<uint32_t>(blue) << 16 | static_cast<uint32_t>(green) << 8 | red;
    // The top four bits of each channel pick the slot: blue 0x12, green 0x34, red 0x56 give slot
    // 0x135. Colours that share a slot overwrite each other, which is why the full key is
    // compared.
    const size_t slot = (blue >> 4) << 8 | (green >> 4) << 4 | (red >> 4);
    if (keys_[slot] != key) {
        keys_[slot] = key;
        values_[slot] = static_cast<uint8_t>(NearestColorIndex(colors_, red, green, blue));
    }
    return values_[slot];
}

unsigned ReadIndex(const uint8_t* row, int x, int bits)
{
    switch (bits) {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default: return row[x];
    }
}

void WriteIndex(uint8_t* row, int x, int bits, unsigned index)
{
    switch (bits) {
    case 1: {
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
        // Changes one bit and keeps the other seven pixels of the byte.
        row[x >> 3] = static_cast<uint8_t>(index & 1 ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4:
        row[x >> 1] = static_cast<uint8_t>(
            (x & 1) ? (row[x >> 1] & 0xF0) | (index & 0x0F) : (row[x >> 1] & 0x0F) | (index << 4));
        break;
    default: row[x] = static_cast<uint8_t>(index);
    }
}

namespace {

// Widens an n-bit channel to 8 bits so that full scale stays full scale.
inline uint8_t Widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }
// 63 becomes 252 | 3 = 255, where a shift alone would stop at 252.
inline uint8_t Widen6(unsigned c) { return static_cast<uint8_t>((c << 2) | (c >> 4)); }

void IndexedToBGRA(const TBitmapImage& image, const uint8_t* row, int bits, int x0, int count,
                   uint8_t* out)
{
    const auto& colors = image.Colors();
    for (int i = 0; i < count; ++i, out += 4) {
        const unsigned index = ReadIndex(row, x0 + i, bits);
        // A stored index can exceed a short colour table, and reading it unchecked would run past
        // the vector.
        if (index < colors.size()) {
            out[0] = colors[index].peBlue;
            out[1] = colors[index].peGreen;
            out[2] = colors[index].peRed;
        } else {
            out[0] = out[1] = out[2] = 0;
        }
        out[3] = 0;
    }
}

void Words16ToBGRA(const uint8_t* row, bool sixBitGreen, int x0, int count, uint8_t* out)
{
    for (int i = 0; i < count; ++i, out += 4) {
        // The word is put together low byte first, whatever the machine's byte order.
        const unsigned v = row[2 * (x0 + i)] | row[2 * (x0 + i) + 1] << 8;
        if (sixBitGreen) {
            out[2] = Widen5((v >> 11) & 31);
            out[1] = Widen6((v >> 5) & 63);
        } else {
            out[2] = Widen5((v >> 10) & 31);
            out[1] = Widen5((v >> 5) & 31);
        }
        out[0] = Widen5(v & 31);
        out[3] = 0;
    }
}

void BGRAToWords16(const uint8_t* in, bool sixBitGreen, int x0, int count, uint8_t* row)
{
    for (int i = 0; i < count; ++i, in += 4) {
        // The low bits are cut off, not rounded: with six-bit green, blue 255, green 128, red 0
        // give 31 | 32 << 5 = 0x041F, stored as 1F 04. Widened values return to the same word.
        const unsigned v = sixBitGreen ? (in[2] >> 3) << 11 | (in[1] >> 2) << 5 | in[0] >> 3
                                       : (in[2] >> 3) << 10 | (in[1] >> 3) << 5 | in[0] >> 3;
        row[2 * (x0 + i)] = static_cast<uint8_t>(v);
        row[2 * (x0 + i) + 1] = static_cast<uint8_t>(v >> 8);
    }
}

}  // namespace

void RowToBGRA(const TBitmapImage& image, int y, uint8_t* bgra, int x0, int count)
{
    // x0 and count are not checked against the width; the caller keeps them inside the row and
    // gives bgra room for 4 * count bytes.
    if (count < 0) count = image.Width - x0;
    const uint8_t* row = image.Row(y);
    switch (image.PixelFormat) {
    case pf1bit: IndexedToBGRA(image, row, 1, x0, count, bgra); break;
    case pf4bit: IndexedToBGRA(image, row, 4, x0, count, bgra); break;
    case pf8bit: IndexedToBGRA(image, row, 8, x0, count, bgra); break;
    case pf15bit: Words16ToBGRA(row, false, x0, count, bgra); break;
    case pf16bit: Words16ToBGRA(row, true, x0, count, bgra); break;
    case pf24bit:
        for (int i = 0; i < count; ++i, bgra += 4) {
            const uint8_t* p = row + 3 * (x0 + i);
            bgra[0] = p[0];
            bgra[1] = p[1];
            bgra[2] = p[2];
            bgra[3] = 0;
        }
        break;
    case pf32bit:
    case pfDevice: std::memcpy(bgra, row + 4 * x0, 4 * static_cast<size_t>(count)); break;
    // Leaves the output buffer as it was.
    case pfCustom: break;
    }
}

void BGRAToRow(const uint8_t* bgra, TBitmapImage& image, int y, TColorMatcher* matcher, int x0,
               int count)
{
    if (count < 0) count = image.Width - x0;
    uint8_t* row = image.Row(y);
    const int bits = PixelFormatStorageBits(image.PixelFormat);
    switch (image.PixelFormat) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
        // matcher is dereferenced here, so it may be null only for formats without a colour table.
        for (int i = 0; i < count; ++i, bgra += 4)
            WriteIndex(row, x0 + i, bits, matcher->Index(bgra[0], bgra[1], bgra[2]));
        break;
    case pf15bit: BGRAToWords16(bgra, false, x0, count, row); break;
    case pf16bit: BGRAToWords16(bgra, true, x0, count, row); break;
    case pf24bit:
        for (int i = 0; i < count; ++i, bgra += 4) {
            uint8_t* p = row + 3 * (x0 + i);
            p[0] = bgra[0];
            p[1] = bgra[1];
            p[2] = bgra[2];
        }
        break;
    case pf32bit:
    case pfDevice: std::memcpy(row + 4 * x0, bgra, 4 * static_cast<size_t>(count)); break;
    case pfCustom: break;
    }
}
