/*
 * Carries out the GDI bitmap transfers in plain memory. A DIB handed in by a caller becomes a
 * TBitmapImage, wrapped around the caller's own bytes where possible and decoded only for
 * run-length data, so the same row conversions serve both sides. StretchDIBits draws such an image
 * onto a canvas, GetDIBits wraps the caller's buffer as the target and fills it, and
 * CreateDIBSection wraps a mapped view that the new bitmap then keeps. Headers are validated
 * before sizes or pointers are derived from them, and a refused request yields 0 or null.
 */
#include "Gdi.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "BmpFormat.h"
#include "Exceptions.h"
#include "PixelConvert.h"
#include "SafeSize.h"

namespace {

// Depths without an entry here, 16 bits among them, are refused by the callers. UncompressedImage
// and CreateDIBSection turn away 32 bits as well; GetDIBits accepts it.
std::optional<TPixelFormat> FormatOfBits(unsigned bits)
{
    switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return std::nullopt;
    }
}

// The fields every transfer relies on before it looks at the pixels.
bool ValidShape(const BITMAPINFOHEADER& header)
{
    // A negative height marks a top-down DIB and is allowed. INT32_MIN is not, since it has no
    // positive counterpart and the later std::abs would overflow. The minimum biSize keeps the
    // colour table from overlapping the fields read here.
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biWidth > 0
        && header.biHeight != 0 && header.biHeight != INT32_MIN && header.biPlanes == 1;
}

// The colour table follows the header, whatever size the header declares.
const RGBQUAD* ColorTable(const BITMAPINFO* info)
{
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info)
                                            + info->bmiHeader.biSize);
}

RGBQUAD* ColorTable(BITMAPINFO* info)
{
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(info) + info->bmiHeader.biSize);
}

// Entries of the colour table that the pixels can use: biClrUsed, or all the depth can address
// when it is 0 or larger.
unsigned TableSize(const BITMAPINFOHEADER& header)
{
    if (header.biBitCount > 8) return 0;
    const unsigned depthSize = 1u << header.biBitCount;
    // For 8 bits, a biClrUsed of 16 gives 16 entries, while 0 or 300 gives 256.
    return header.biClrUsed == 0 || header.biClrUsed > depthSize ? depthSize : header.biClrUsed;
}

// Null for depths above 8 bits, which have no table. Otherwise the caller's block must hold
// TableSize entries behind the header, and each is turned from blue-first to red-first order.
HPALETTE DibPalette(const BITMAPINFO* info)
{
    const unsigned count = TableSize(info->bmiHeader);
    if (count == 0) return nullptr;
    TLogPalette description;
    const RGBQUAD* colors = ColorTable(info);
    for (unsigned i = 0; i < count; ++i)
        description.palPalEntry.push_back({colors[i].rgbRed, colors[i].rgbGreen, colors[i].rgbBlue, 0});
    return CreatePalette(description);
}

// Memory that an image reads but does not own.
std::shared_ptr<uint8_t[]> Borrowed(const void* memory)
{
    // The empty deleter leaves ownership with the caller, so the memory must outlive the image.
    // The const is cast away because the image type holds writable bytes; GetDIBits does write
    // through such an image.
    return std::shared_ptr<uint8_t[]>(const_cast<uint8_t*>(static_cast<const uint8_t*>(memory)),
                                      [](uint8_t*) {});
}

uint64_t DibStride(const BITMAPINFOHEADER& header)
{
    // Rows are padded to 32 bits: 5 pixels of 24 bits take 15 bytes and are stored in 16. The
    // header must have passed ValidShape, because a negative width would turn into a huge unsigned
    // one in the cast.
    return *RowBytes(static_cast<uint64_t>(header.biWidth), header.biBitCount, 32);
}

std::shared_ptr<const TBitmapImage> UncompressedImage(const BITMAPINFO* info, const void* bits,
                                                      size_t bitsSize)
{
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const auto format = FormatOfBits(header.biBitCount);
    if (!format || *format == pf32bit) return nullptr;
    const auto height = static_cast<uint64_t>(std::abs(header.biHeight));
    const auto total = CheckedMul(DibStride(header), height);
    // The image reads the caller's block in place, so every row has to lie inside it: 5 x 4 pixels
    // of 24 bits need 64 bytes.
    if (!total || *total > bitsSize) return nullptr;
    return WrapBitmapImage(header.biWidth, static_cast<int>(height), *format, DibPalette(info),
                           Borrowed(bits), header.biHeight > 0);
}

// Compressed rows are decoded by the platform's own DIB reader, from a packed copy of the DIB.
std::shared_ptr<const TBitmapImage> DecodedRleImage(const BITMAPINFO* info, const void* bits,
                                                    size_t bitsSize)
{
    BITMAPINFOHEADER header = info->bmiHeader;
    const unsigned tableSize = TableSize(header);
    // The source header may be longer than 40 bytes. The copy declares exactly the 40 that are
    // packed, so its colour table is found directly behind them.
    header.biSize = sizeof header;
    // Stating the count outright keeps the header in step with the table copied below: an 8-bit
    // DIB with biClrUsed 0 gets 256 entries, and its pixels start at 40 + 1024.
    header.biClrUsed = tableSize;
    header.biSizeImage = static_cast<uint32_t>(std::min<size_t>(bitsSize, UINT32_MAX));
    std::vector<uint8_t> packed(sizeof header + 4 * size_t{tableSize} + bitsSize);
    std::memcpy(packed.data(), &header, sizeof header);
    // The table is looked up through the original info, whose own biSize says where it starts.
    std::memcpy(packed.data() + sizeof header, ColorTable(info), 4 * size_t{tableSize});
    std::memcpy(packed.data() + sizeof header + 4 * size_t{tableSize}, bits, bitsSize);
    return ReadPackedDib(packed.data(), packed.size());
}

// The DIB as an image the canvas code can sample, or null when it cannot be drawn.
std::shared_ptr<const TBitmapImage> DibImage(const BITMAPINFO* info, const void* bits,
                                             size_t bitsSize)
{
    // The pointers are tested first because ValidShape reads through info.
    if (info == nullptr || bits == nullptr || !ValidShape(info->bmiHeader)) return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    // An Exception raised while wrapping or decoding means the same to the caller as an
    // unsupported DIB: null, and nothing is drawn.
    try {
        if (header.biCompression == BI_RGB) return UncompressedImage(info, bits, bitsSize);
        if ((header.biCompression == BI_RLE8 && header.biBitCount == 8)
            || (header.biCompression == BI_RLE4 && header.biBitCount == 4))
            return DecodedRleImage(info, bits, bitsSize);
    } catch (const Exception&) {
    }
    return nullptr;
}

// StretchDIBits asks this first, so SRCCOPY is the only code that could reach the default branch
// of Combine.
bool KnownRop(uint32_t rop)
{
    switch (rop) {
    case SRCCOPY:
    case SRCPAINT:
    case SRCAND:
    case SRCINVERT:
    case SRCERASE:
    case NOTSRCCOPY:
    case NOTSRCERASE:
    case MERGEPAINT:
    case DSTINVERT:
    case BLACKNESS:
    case WHITENESS: return true;
    default: return false;
    }
}

// The operations are purely bitwise, so each colour byte can be combined by itself; returning
// uint8_t drops the high bits that ~ sets after promotion to int. With s 0xF0 and d 0x3C, SRCAND
// gives 0x30, SRCERASE 0xC0 and MERGEPAINT 0x3F.
uint8_t Combine(uint32_t rop, uint8_t s, uint8_t d)
{
    switch (rop) {
    case SRCPAINT: return s | d;
    case SRCAND: return s & d;
    case SRCINVERT: return s ^ d;
    case SRCERASE: return s & ~d;
    case NOTSRCCOPY: return ~s;
    case NOTSRCERASE: return ~(s | d);
    case MERGEPAINT: return ~s | d;
    case DSTINVERT: return ~d;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFF;
    default: return s;
    }
}

// Combines four-byte source pixels into four-byte target pixels.
void CombineSpan(uint32_t rop, const uint8_t* source, uint8_t* target, size_t pixels)
{
    for (size_t i = 0; i < 4 * pixels; ++i) target[i] = Combine(rop, source[i], target[i]);
}

// For each of |targetLength| target positions, the source position within first .. first +
// length - 1 sampled at its centre; reversed when the target runs backwards.
std::vector<int> SampleMap(int length, int targetLength)
{
    const int count = std::abs(targetLength);
    std::vector<int> map(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Three source pixels onto 6 give 0, 0, 1, 1, 2, 2, and onto -6 the reverse. Positions
        // count from 0, so the caller adds the start of its source rectangle.
        const auto s = static_cast<int>((2 * static_cast<int64_t>(i) + 1) * length
                                        / (2 * static_cast<int64_t>(count)));
        map[static_cast<size_t>(i)] = targetLength < 0 ? length - 1 - s : s;
    }
    return map;
}

bool SameColors(const TBitmapImage& a, const TBitmapImage& b)
{
    const auto& x = a.Colors();
    const auto& y = b.Colors();
    // The byte comparison includes peFlags; a difference there only sends the copy through the
    // slower sampling route.
    return x.size() == y.size()
        && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof x[0]) == 0);
}

// A whole picture copied unchanged onto a bitmap of its own width and format: rows are copied.
bool IsPlainCopy(const TBitmapImage& source, const TBitmapImage& target, int xDest,
                 int destWidth, int destHeight, uint32_t rop)
{
    // Demanding the full width from column 0 keeps rows aligned on whole bytes, which matters at 1
    // and 4 bits, where a pixel is smaller than a byte. Mirrored targets have negative sizes and
    // fail. The caller has already checked that the whole source is wanted.
    return rop == SRCCOPY && xDest == 0 && destWidth == source.Width
        && destHeight == source.Height && target.Width == source.Width
        && target.PixelFormat == source.PixelFormat && SameColors(source, target);
}

void CopyRows(const TBitmapImage& source, TBitmapImage& target, int yDest)
{
    // Clips source rows to the target: 5 rows at yDest -2 on a 10-row target leave rows 2 to 4,
    // which land on 0 to 2.
    const int first = std::max(0, -yDest);
    const int last = std::min(source.Height, target.Height - yDest);
    for (int y = first; y < last; ++y)
        std::memcpy(target.Row(yDest + y), source.Row(y), source.Stride);
}

void StretchRows(const TBitmapImage& source, TBitmapImage& target, int xDest, int yDest,
                 int destWidth, int destHeight, const TRect& sourceRect, uint32_t rop)
{
    // A negative extent runs back from the given corner: xDest 10 with destWidth -4 covers columns
    // 6 to 9. The reversal itself is in the sample maps.
    const int originX = std::min(xDest, xDest + destWidth);
    const int originY = std::min(yDest, yDest + destHeight);
    const std::vector<int> columns = SampleMap(sourceRect.Width(), destWidth);
    const std::vector<int> rows = SampleMap(sourceRect.Height(), destHeight);
    const int x0 = std::max(0, originX);
    const int x1 = std::min(target.Width, originX + static_cast<int>(columns.size()));
    const int y0 = std::max(0, originY);
    const int y1 = std::min(target.Height, originY + static_cast<int>(rows.size()));
    if (x0 >= x1 || y0 >= y1) return;

    TColorMatcher matcher(target.Colors());
    std::vector<uint8_t> sourceRow(4 * static_cast<size_t>(sourceRect.Width()));
    std::vector<uint8_t> span(4 * static_cast<size_t>(x1 - x0));
    // Only operations other than a plain copy read the target, so the buffer stays empty for
    // SRCCOPY.
    std::vector<uint8_t> underneath(rop == SRCCOPY ? 0 : span.size());
    int loadedRow = -1;
    for (int y = y0; y < y1; ++y) {
        const int sy = sourceRect.Top + rows[static_cast<size_t>(y - originY)];
        if (sy != loadedRow) {
            // The row is loaded from sourceRect.Left on, so the column map indexes it without an
            // offset, whereas the row map needed Top added.
            RowToBGRA(source, sy, sourceRow.data(), sourceRect.Left, sourceRect.Width());
            loadedRow = sy;
        }
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &sourceRow[4 * static_cast<size_t>(columns[static_cast<size_t>(x - originX)])];
            std::copy(p, p + 4, &span[4 * static_cast<size_t>(x - x0)]);
        }
        if (rop == SRCCOPY) {
            BGRAToRow(span.data(), target, y, &matcher, x0, x1 - x0);
        } else {
            // The operation works on expanded colours, not on palette indexes, and the result is
            // matched to the target's colours again when stored.
            RowToBGRA(target, y, underneath.data(), x0, x1 - x0);
            CombineSpan(rop, span.data(), underneath.data(), static_cast<size_t>(x1 - x0));
            BGRAToRow(underneath.data(), target, y, &matcher, x0, x1 - x0);
        }
    }
}

}  // namespace

BITMAP GetObject(const TBitmap& bitmap)
{
    return BITMAP{bitmap.Width(), bitmap.Height(), 1,
                  static_cast<uint16_t>(PixelFormatStorageBits(bitmap.PixelFormat()))};
}

int SetStretchBltMode(TCanvas& dc, int mode)
{
    // The previous mode is returned so that a caller can put it back; SelectPalette does the same
    // with palettes.
    return std::exchange(dc.StretchBltMode, mode);
}

HPALETTE SelectPalette(TCanvas& dc, HPALETTE palette, bool)
{
    return std::exchange(dc.SelectedPalette, std::move(palette));
}

unsigned RealizePalette(TCanvas&)
{
    // No palette entries are remapped here, since drawing matches colours against the target
    // bitmap itself.
    return 0;
}

int GetDIBits(const TBitmap& bitmap, unsigned startScan, unsigned scanLines, void* bits,
              BITMAPINFO* info, unsigned usage)
{
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS) return 0;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const auto format = FormatOfBits(header.biBitCount);
    // No scaling takes place: the header must state the bitmap's exact width and, in either row
    // order, its height.
    if (!ValidShape(header) || !format || header.biCompression != BI_RGB
        || header.biWidth != bitmap.Width() || std::abs(header.biHeight) != bitmap.Height())
        return 0;
    const TBitmapImage& image = bitmap.Image();
    HPALETTE colors;
    if (IsIndexedFormat(*format)) {
        // With equal formats the pixel indexes are copied as they are and need the image's own
        // palette. Otherwise the pixels are matched against the default palette of the requested
        // depth.
        colors = image.PixelFormat == *format ? image.Palette : DefaultPalette(*format);
        RGBQUAD* table = ColorTable(info);
        // The whole table the depth can address is cleared, 1024 bytes at 8 bits, whatever
        // biClrUsed says, so info must have room for it. Entries beyond a shorter palette stay
        // black.
        std::memset(table, 0, sizeof(RGBQUAD) << header.biBitCount);
        const auto& entries = colors->Entries;
        for (size_t i = 0; i < entries.size() && i < (size_t{1} << header.biBitCount); ++i)
            table[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
    const int height = bitmap.Height();
    // Limiting scanLines first keeps the sum from wrapping: a start of 10 with UINT_MAX lines
    // becomes UINT_MAX, which the height then cuts down.
    const unsigned last = std::min<unsigned>(static_cast<unsigned>(height),
                                             startScan + std::min(scanLines, UINT_MAX - startScan));
    if (startScan >= last) return 0;
    const int count = static_cast<int>(last - startScan);
    // The DIB rows startScan .. last - 1 as an image of their own, in the DIB's row order.
    const bool bottomUp = header.biHeight > 0;
    // The caller's buffer begins with row startScan, not with the first row of the DIB.
    auto target = WrapBitmapImage(header.biWidth, count, *format, colors, Borrowed(bits), bottomUp);
    std::vector<uint8_t> row(4 * static_cast<size_t>(image.Width));
    TColorMatcher matcher(target->Colors());
    for (int i = 0; i < count; ++i) {
        const int dibRow = static_cast<int>(startScan) + i;
        // In a bottom-up DIB of height 10 with startScan 2 and 3 rows, i = 0 is DIB row 2. That is
        // image row 7, stored in row 2 of the wrapped image, the first one in memory.
        const int y = bottomUp ? height - 1 - dibRow : dibRow;
        const int targetY = bottomUp ? count - 1 - i : i;
        if (image.PixelFormat == *format) {
            std::memcpy(target->Row(targetY), image.Row(y), target->Stride);
        } else {
            RowToBGRA(image, y, row.data());
            BGRAToRow(row.data(), *target, targetY, &matcher);
        }
    }
    return count;
}

int StretchDIBits(TCanvas& dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc,
                  int ySrc, int srcWidth, int srcHeight, const void* bits, size_t bitsSize,
                  const BITMAPINFO* info, unsigned usage, uint32_t rop)
{
    if (usage != DIB_RGB_COLORS || !KnownRop(rop) || srcWidth <= 0 || srcHeight <= 0) return 0;
    const auto source = DibImage(info, bits, bitsSize);
    if (!source) return 0;
    // Clips the source rectangle to the picture: xSrc -2 with srcWidth 5 leaves columns 0 to 2.
    const TRect sourceRect = Rect(std::max(0, xSrc), std::max(0, ySrc),
                                  std::min(source->Width, xSrc + srcWidth),
                                  std::min(source->Height, ySrc + srcHeight));
    if (sourceRect.Width() <= 0 || sourceRect.Height() <= 0) return 0;
    // An empty destination counts as success with nothing drawn, and leaves before UniqueImage is
    // called.
    if (destWidth == 0 || destHeight == 0) return srcHeight;
    TBitmapImage& target = dc.Bitmap().UniqueImage();
    const bool wholeSource = sourceRect == Rect(0, 0, source->Width, source->Height);
    if (wholeSource && IsPlainCopy(*source, target, xDest, destWidth, destHeight, rop))
        CopyRows(*source, target, yDest);
    else
        StretchRows(*source, target, xDest, yDest, destWidth, destHeight, sourceRect, rop);
    return srcHeight;
}

std::unique_ptr<TBitmap> CreateDIBSection(const BITMAPINFO* info, unsigned usage, uint8_t** bits,
                                          HFILEMAPPING section, uint64_t offset)
{
    if (info == nullptr || bits == nullptr || usage != DIB_RGB_COLORS || section == nullptr
        || !ValidShape(info->bmiHeader) || info->bmiHeader.biCompression != BI_RGB)
        return nullptr;
    const BITMAPINFOHEADER& header = info->bmiHeader;
    const auto format = FormatOfBits(header.biBitCount);
    if (!format || *format == pf32bit) return nullptr;
    const auto height = static_cast<uint64_t>(std::abs(header.biHeight));
    const auto size = CheckedMul(DibStride(header), height);
    // The size is computed in 64 bits, and where size_t is narrower it could be cut short by the
    // cast below.
    if (!size || *size > SIZE_MAX) return nullptr;
    const auto length = static_cast<size_t>(*size);
    uint8_t* view = MapViewOfFile(section, offset, length);
    if (view == nullptr) return nullptr;
    // Ownership starts right after mapping, so every later exit unmaps the view. The deleter
    // carries the length because unmapping needs it.
    std::shared_ptr<uint8_t[]> memory(view, [length](uint8_t* p) { UnmapViewOfFile(p, length); });
    auto bitmap = std::make_unique<TBitmap>();
    try {
        bitmap->SetImage(WrapBitmapImage(header.biWidth, static_cast<int>(height), *format,
                                         DibPalette(info), std::move(memory), header.biHeight > 0));
    } catch (const Exception&) {
        // The bitmap and the view are released on this path, and the caller's bits pointer is left
        // untouched; it is set only on success and stays valid only while the view is mapped.
        return nullptr;
    }
    *bits = view;
    return bitmap;
}
