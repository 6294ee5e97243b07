/*
 * Holds a raster picture as a shared image and builds conversion, resizing, pixel access, drawing
 * and BMP or DIB exchange on it. Assigning one bitmap to another shares the image pointer; code
 * that writes in place first calls UniqueImage, which copies the rows if anyone else holds them,
 * while resizing and format changes build a new image and swap it in. New images, whether
 * allocated or wrapped around existing memory, get their size and format checked in ImageShape.
 * Conversions pass each row through 4-byte BGRA unless palette indices can be carried over as they
 * are. Changed is called last, once image_ is final.
 */
#include "Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>

#include "BmpFormat.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "PixelConvert.h"
#include "PixelMemory.h"
#include "SafeSize.h"
#include "Streams.h"

const TGraphicClassInfo TBitmap::Class{"TBitmap", &TGraphic::Class, CreateGraphic<TBitmap>};

int PixelFormatToBits(TPixelFormat format)
{
    return format == pfDevice ? 24 : PixelFormatStorageBits(format);
}

int PixelFormatStorageBits(TPixelFormat format)
{
    switch (format) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit:
    case pfDevice: return 32;
    case pfCustom: break;
    }
    // pfCustom has no storage size. ImageShape refuses it before a stride of zero bytes could be
    // worked out from this 0.
    return 0;
}

bool IsIndexedFormat(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit;
}

const std::vector<PALETTEENTRY>& TBitmapImage::Colors() const
{
    // A reference is returned, so the empty table has to outlive the call.
    static const std::vector<PALETTEENTRY> none;
    return Palette ? Palette->Entries : none;
}

namespace {

HPALETTE MakePalette(std::vector<PALETTEENTRY> entries)
{
    TLogPalette description;
    description.palPalEntry = std::move(entries);
    return CreatePalette(description);
}

HPALETTE BuildDefaultPalette(int bits)
{
    std::vector<PALETTEENTRY> entries;
    if (bits == 1) {
        entries = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    } else if (bits == 4) {
        entries = {{0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},   {128, 128, 0, 0},
                   {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0}, {192, 192, 192, 0},
                   {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},   {255, 255, 0, 0},
                   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0}, {255, 255, 255, 0}};
    } else {
        // Entry 36r + 6g + b of the cube holds the levels r, g and b times 51, which takes the
        // first 216 places.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    entries.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                       static_cast<uint8_t>(b * 51), 0});
        // The grey ramp fills the steps between the cube's greys.
        for (int i = 1; entries.size() < 256; ++i) {
            // Steps 1 to 40 give the levels 6, 12, 18 and so on up to 248. None is a multiple of
            // 51, so 40 greys join the 216 cube colours and the table ends at exactly 256 entries.
            const auto level = static_cast<uint8_t>(i * 255 / 41);
            if (level % 51 != 0) entries.push_back({level, level, level, 0});
        }
    }
    return MakePalette(std::move(entries));
}

// Copies the first count pixels of a row of the given depth.
void CopyPixels(const uint8_t* source, uint8_t* target, int count, int bits)
{
    // A negative count would turn into a huge length in the unsigned arithmetic below.
    if (count <= 0) return;
    const uint64_t totalBits = static_cast<uint64_t>(count) * static_cast<uint64_t>(bits);
    std::memcpy(target, source, static_cast<size_t>(totalBits / 8));
    const auto tail = static_cast<unsigned>(totalBits % 8);
    if (tail != 0) {
        // The last byte is shared with pixels that must stay as they are. Three 4-bit pixels make
        // 12 bits: one whole byte and a tail of 4, so the mask is 0xF0 and the low nibble of the
        // target survives.
        const auto mask = static_cast<uint8_t>(0xFF00 >> tail);
        const size_t last = static_cast<size_t>(totalBits / 8);
        target[last] = static_cast<uint8_t>((target[last] & ~mask) | (source[last] & mask));
    }
}

// The picture's distinct colours when there are at most limit of them.
std::optional<std::vector<PALETTEENTRY>> DistinctColors(const TBitmapImage& image, size_t limit)
{
    std::set<uint32_t> seen;
    std::vector<PALETTEENTRY> colors;
    std::vector<uint8_t> row(4 * static_cast<size_t>(image.Width));
    for (int y = 0; y < image.Height; ++y) {
        RowToBGRA(image, y, row.data());
        for (int x = 0; x < image.Width; ++x) {
            const uint8_t* p = &row[4 * static_cast<size_t>(x)];
            // The key leaves out the fourth byte, so pixels that differ only in opacity count as
            // one colour.
            if (!seen.insert(RGB(p[2], p[1], p[0])).second) continue;
            // Gives up at the first colour beyond the limit. Exactly limit colours still succeed,
            // and a picture without pixels gives an empty list, not nullopt.
            if (colors.size() == limit) return std::nullopt;
            colors.push_back({p[2], p[1], p[0], 0});
        }
    }
    return colors;
}

// The colour table a picture gets when reduced to an indexed format of the given depth.
HPALETTE ReductionPalette(const TBitmapImage& image, TPixelFormat target)
{
    const size_t limit = size_t{1} << PixelFormatStorageBits(target);
    // The empty list of a picture without pixels is turned down too, because an indexed image
    // needs at least one table entry.
    if (auto colors = DistinctColors(image, limit); colors && !colors->empty())
        return MakePalette(std::move(*colors));
    return DefaultPalette(target);
}

// Whether the indices of an indexed picture all fit a table of the given size.
bool IndicesFit(const TBitmapImage& image, unsigned tableSize)
{
    // The table is carried over whole, so it has to fit even if the pixels use few of its entries.
    if (image.Colors().size() > tableSize) return false;
    const int bits = PixelFormatStorageBits(image.PixelFormat);
    // Pixel values may lie beyond the colour table, so a short table proves nothing: an 8-bit
    // picture with 16 entries can still hold the index 200, which 4 bits cannot store.
    for (int y = 0; y < image.Height; ++y)
        for (int x = 0; x < image.Width; ++x)
            if (ReadIndex(image.Row(y), x, bits) >= tableSize) return false;
    return true;
}

std::shared_ptr<TBitmapImage> ReindexImage(const TBitmapImage& source, TPixelFormat target)
{
    // The source's table is passed on unchanged, which is what keeps the copied indices
    // meaningful.
    auto result = NewBitmapImage(source.Width, source.Height, target, source.Palette);
    const int from = PixelFormatStorageBits(source.PixelFormat);
    const int to = PixelFormatStorageBits(target);
    for (int y = 0; y < source.Height; ++y)
        for (int x = 0; x < source.Width; ++x)
            WriteIndex(result->Row(y), x, to, ReadIndex(source.Row(y), x, from));
    return result;
}

std::shared_ptr<TBitmapImage> RecolorImage(const TBitmapImage& source, TPixelFormat target,
                                           HPALETTE palette)
{
    auto result = NewBitmapImage(source.Width, source.Height, target, std::move(palette));
    // The matcher takes the table from the result, since palette has been moved away and a null
    // one was replaced by the format's default.
    TColorMatcher matcher(result->Colors());
    std::vector<uint8_t> row(4 * static_cast<size_t>(source.Width));
    for (int y = 0; y < source.Height; ++y) {
        RowToBGRA(source, y, row.data());
        BGRAToRow(row.data(), *result, y, &matcher);
    }
    return result;
}

// Picks the least lossy route. True-colour targets take the colours and keep the source's palette
// handle. Between indexed formats the indices are copied if they fit, which preserves table order
// and duplicate entries. Otherwise a table is made from the picture's own colours, or the default
// one is used if there are too many.
std::shared_ptr<TBitmapImage> ConvertImage(const TBitmapImage& source, TPixelFormat target)
{
    if (!IsIndexedFormat(target)) return RecolorImage(source, target, source.Palette);
    const unsigned tableSize = 1u << PixelFormatStorageBits(target);
    if (IsIndexedFormat(source.PixelFormat) && IndicesFit(source, tableSize))
        return ReindexImage(source, target);
    return RecolorImage(source, target, ReductionPalette(source, target));
}

void FillWhite(TBitmapImage& image)
{
    if (image.Width == 0 || image.Height == 0) return;
    std::vector<uint8_t> white(4 * static_cast<size_t>(image.Width), 0xFF);
    TColorMatcher matcher(image.Colors());
    // Only row 0 goes through the colour matcher; the other rows are byte copies of it, padding
    // included.
    BGRAToRow(white.data(), image, 0, &matcher);
    for (int y = 1; y < image.Height; ++y) std::memcpy(image.Row(y), image.Row(0), image.Stride);
}

TColor BGRAToColor(const uint8_t* p)
{
    return static_cast<TColor>(RGB(p[2], p[1], p[0]));
}

}  // namespace

HPALETTE DefaultPalette(TPixelFormat format)
{
    // All three tables are built on the first call, whichever format is asked for, and reused
    // afterwards.
    static const HPALETTE monochrome = BuildDefaultPalette(1);
    static const HPALETTE sixteen = BuildDefaultPalette(4);
    static const HPALETTE full = BuildDefaultPalette(8);
    switch (format) {
    case pf1bit: return monochrome;
    case pf4bit: return sixteen;
    case pf8bit: return full;
    default: return nullptr;
    }
}

std::optional<size_t> BitmapStride(int width, TPixelFormat format)
{
    if (width < 0) return std::nullopt;
    const auto stride = RowBytes(static_cast<uint64_t>(width),
                                 static_cast<uint64_t>(PixelFormatStorageBits(format)), 32);
    // The limit is applied while the value is still 64 bits wide, before the cast to size_t. Five
    // pf24bit pixels take 15 bytes and give a stride of 16.
    if (!stride || *stride > MaxBitmapBytes) return std::nullopt;
    return static_cast<size_t>(*stride);
}

namespace {

// Checks the request and fills in all fields except Storage, Top and Pitch, which the two callers
// set to suit their memory.
std::shared_ptr<TBitmapImage> ImageShape(int width, int height, TPixelFormat format,
                                         HPALETTE palette)
{
    if (width < 0 || height < 0) throw EInvalidGraphic("Bitmap size must not be negative");
    if (format == pfCustom) throw EInvalidGraphic("A custom pixel format cannot be chosen");
    const auto stride = BitmapStride(width, format);
    // Both the row and the whole picture must stay within MaxBitmapBytes. A 30000 x 30000 pfDevice
    // picture needs 3.6 billion bytes and is refused here, before anything is allocated.
    const auto total = stride ? CheckedMul(*stride, static_cast<uint64_t>(height)) : std::nullopt;
    if (!total || *total > MaxBitmapBytes) RaiseOutOfMemory();
    auto image = std::make_shared<TBitmapImage>();
    image->Width = width;
    image->Height = height;
    image->PixelFormat = format;
    image->Stride = *stride;
    // Only a null palette is replaced. The size of a given one is not checked, so callers pass a
    // table that suits the format.
    image->Palette = IsIndexedFormat(format) && !palette ? DefaultPalette(format) : std::move(palette);
    return image;
}

}  // namespace

std::shared_ptr<TBitmapImage> NewBitmapImage(int width, int height, TPixelFormat format,
                                             HPALETTE palette)
{
    auto image = ImageShape(width, height, format, std::move(palette));
    // This product cannot overflow, as ImageShape has already held it to MaxBitmapBytes.
    const size_t total = image->Stride * static_cast<size_t>(height);
    // A picture with no rows or no columns keeps a null Storage and Top, so Row must not be used
    // on it.
    if (total != 0) {
        image->Storage = AllocatePixelMemory(total);
        if (!image->Storage) RaiseOutOfMemory();
    }
    image->Top = image->Storage.get();
    image->Pitch = static_cast<ptrdiff_t>(image->Stride);
    return image;
}

std::shared_ptr<TBitmapImage> WrapBitmapImage(int width, int height, TPixelFormat format,
                                              HPALETTE palette, std::shared_ptr<uint8_t[]> memory,
                                              bool bottomUp)
{
    auto image = ImageShape(width, height, format, std::move(palette));
    image->Storage = std::move(memory);
    const auto stride = static_cast<ptrdiff_t>(image->Stride);
    // Row 0 of bottom-up memory is the last one stored. With 3 rows of 8 bytes, Top is 16 bytes in
    // and Pitch is -8, so Row(2) is the start of the memory. Without rows, Top stays at the start
    // instead of pointing before it.
    image->Top = image->Storage.get() + (bottomUp && height > 0 ? (height - 1) * stride : 0);
    image->Pitch = bottomUp ? -stride : stride;
    return image;
}

// Starts with an empty image, not a null pointer, because the accessors dereference image_ without
// a check.
TBitmap::TBitmap() : image_(NewBitmapImage(0, 0, pfDevice))
{
}

TBitmap::~TBitmap() = default;

bool TBitmap::GetEmpty() const
{
    return image_->Width == 0 || image_->Height == 0;
}

void TBitmap::Assign(TPersistent* source)
{
    if (source == nullptr) {
        // The pixel format outlives the clearing, and so do the transparency settings.
        image_ = NewBitmapImage(0, 0, image_->PixelFormat);
        Changed(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        if (bitmap == this) return;
        image_ = bitmap->image_;
        transparentColor_ = bitmap->transparentColor_;
        transparentMode_ = bitmap->transparentMode_;
        alphaFormat_ = bitmap->alphaFormat_;
        SetPaletteModified(true);
        // The image and the transparency fields are copied by now, so whatever reacts to either
        // call finds the complete new state.
        if (Transparent() != bitmap->Transparent())
            SetTransparent(bitmap->Transparent());
        else
            Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

TBitmapImage& TBitmap::UniqueImage()
{
    // Holders obtained through SharedImage count as well as other bitmaps, and they keep the old
    // pixels.
    if (image_.use_count() > 1) {
        auto copy = NewBitmapImage(image_->Width, image_->Height, image_->PixelFormat,
                                   image_->Palette);
        // Copied row by row because a wrapped image may run bottom-up, while the new one runs
        // top-down. Equal width and format make the strides equal.
        for (int y = 0; y < image_->Height; ++y)
            std::memcpy(copy->Row(y), image_->Row(y), image_->Stride);
        image_ = std::move(copy);
    }
    return *image_;
}

// Takes the image as it is, without a copy or a check. It must not be null.
void TBitmap::SetImage(std::shared_ptr<TBitmapImage> image)
{
    image_ = std::move(image);
    SetPaletteModified(true);
    Changed(this);
}

void TBitmap::LoadFromStream(TStream& stream)
{
    const int64_t start = stream.Position();
    size_t consumed = 0;
    std::shared_ptr<TBitmapImage> image;
    TPictureMetadata metadata;
    // Everything is read into locals, so an exception from the parser leaves the bitmap's picture
    // and metadata untouched.
    const auto read = [&](const uint8_t* data, size_t size) {
        image = ReadBmpFile(data, size, consumed);
        metadata.Resolution = ReadBmpResolution(data, size);
        const TBmpProfilePlace profile = BmpProfilePlace(data, size, size);
        // The profile's offset is used only if the profile fits the data; otherwise the pointer
        // stays at the start of the block.
        TakeBmpProfile(profile, data + (profile.Fits ? profile.Offset : 0), metadata);
    };
    if (auto* memory = dynamic_cast<TCustomMemoryStream*>(&stream)) {
        // A memory stream is parsed in place. Its position may lie beyond the end: at 120 of 100
        // bytes, the available size becomes 0 and the pointer stops at the end.
        const int64_t available = std::max<int64_t>(0, memory->Size() - start);
        read(memory->Memory() + std::min(start, memory->Size()), static_cast<size_t>(available));
    } else {
        const std::vector<uint8_t> data = ReadToEnd(stream);
        read(data.data(), data.size());
    }
    // Leaves the stream just behind the picture, even though ReadToEnd may have gone further, so
    // that data following it can be read next.
    stream.SetPosition(start + static_cast<int64_t>(consumed));
    // Set before SetImage, whose Changed call should find metadata that belongs to the new
    // picture.
    Metadata = std::move(metadata);
    SetImage(std::move(image));
}

void TBitmap::SaveToStream(TStream& stream)
{
    WriteBmpFile(*image_, stream, alphaFormat_, Metadata.Resolution);
}

void TBitmap::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                      const HPALETTE&)
{
    if (format != CF_DIB || data.empty())
        throw EInvalidGraphic("Unsupported clipboard format or no data");
    SetImage(ReadPackedDib(data.data(), data.size()));
}

void TBitmap::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                                    HPALETTE& palette)
{
    data = WritePackedDib(*image_);
    format = CF_DIB;
    palette = CopyPalette(image_->Palette);
}

void TBitmap::SetWidth(int value)
{
    SetSize(value, image_->Height);
}

void TBitmap::SetHeight(int value)
{
    SetSize(image_->Width, value);
}

void TBitmap::SetSize(int width, int height)
{
    if (width == image_->Width && height == image_->Height) return;
    auto resized = NewBitmapImage(width, height, image_->PixelFormat, image_->Palette);
    // White goes in first and the old pixels over it. Widening a pf1bit picture from 10 to 13
    // pixels copies one byte and two bits, and pixels 10 to 12 remain white.
    FillWhite(*resized);
    const int bits = PixelFormatStorageBits(image_->PixelFormat);
    const int commonWidth = std::min(width, image_->Width);
    for (int y = 0; y < std::min(height, image_->Height); ++y)
        CopyPixels(image_->Row(y), resized->Row(y), commonWidth, bits);
    image_ = std::move(resized);
    Changed(this);
}

void TBitmap::SetPixelFormat(TPixelFormat value)
{
    if (value == image_->PixelFormat) return;
    if (value == pfCustom) throw EInvalidGraphic("A custom pixel format cannot be chosen");
    // The converted picture is a separate image, so bitmaps that shared the old one keep their
    // format.
    image_ = ConvertImage(*image_, value);
    SetPaletteModified(true);
    Changed(this);
}

void TBitmap::SetPalette(HPALETTE value)
{
    // The colour table belongs to the shared image, so it is made this bitmap's own before the
    // change; otherwise the copies would change colour too.
    TBitmapImage& image = UniqueImage();
    if (IsIndexedFormat(image.PixelFormat)) {
        const size_t tableSize = size_t{1} << PixelFormatStorageBits(image.PixelFormat);
        if (!value || value->Entries.empty()) {
            value = DefaultPalette(image.PixelFormat);
        } else if (value->Entries.size() > tableSize) {
            // The table is cut in a new palette, which leaves the caller's as it was. Pixel
            // indices are not remapped, so the picture takes on the new colours.
            value = MakePalette({value->Entries.begin(), value->Entries.begin() + tableSize});
        }
    }
    image.Palette = std::move(value);
    SetPaletteModified(true);
    Changed(this);
}

uint8_t* TBitmap::ScanLine(int y)
{
    // Checked before UniqueImage, so that a bad index does not cost a copy of the pixels.
    if (y < 0 || y >= image_->Height) throw EInvalidGraphic("Scan line index out of range");
    // Fetch the pointer again after the bitmap has been assigned, resized or converted: it may
    // then lead to shared or released pixels. Writes through it are not announced by Changed.
    return UniqueImage().Row(y);
}

const uint8_t* TBitmap::ScanLine(int y) const
{
    if (y < 0 || y >= image_->Height) throw EInvalidGraphic("Scan line index out of range");
    return image_->Row(y);
}

TColor TBitmap::TransparentColor() const
{
    if (transparentMode_ == tmFixed) return transparentColor_;
    // In automatic mode the bottom left pixel decides, so the answer follows the picture as it
    // changes.
    return Empty() ? clDefault : Pixel(0, image_->Height - 1);
}

void TBitmap::SetTransparentColor(TColor value)
{
    transparentColor_ = value;
    // clDefault serves as the request for automatic mode, so it cannot be a fixed transparent
    // colour.
    transparentMode_ = value == clDefault ? tmAuto : tmFixed;
    Changed(this);
}

void TBitmap::SetTransparentMode(TTransparentMode value)
{
    if (value == transparentMode_) return;
    if (value == tmAuto)
        SetTransparentColor(clDefault);
    else
        SetTransparentColor(TransparentColor());
}

TCanvas& TBitmap::Canvas()
{
    // Created on first use and bound to the bitmap, not to its image, so it remains in place when
    // image_ is replaced.
    if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= image_->Width || y >= image_->Height) return clBlack;
    uint8_t bgra[4];
    RowToBGRA(*image_, y, bgra, x, 1);
    return BGRAToColor(bgra);
}

void TBitmap::SetPixel(int x, int y, TColor color)
{
    if (x < 0 || y < 0 || x >= image_->Width || y >= image_->Height) return;
    const COLORREF rgb = ColorToRGB(color);
    const uint8_t bgra[4] = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb), 0};
    TBitmapImage& image = UniqueImage();
    // A matcher is built on each call, so loops over many pixels are cheaper through ScanLine.
    TColorMatcher matcher(image.Colors());
    BGRAToRow(bgra, image, y, &matcher, x, 1);
    Changed(this);
}

namespace {

// A colour with the high byte 1 names the colour-table entry whose index is in its low bits
// (readers of indexed files mark a transparent entry so).
COLORREF ResolveColor(const TBitmapImage& image, TColor color)
{
    // The value 0x01000005 names entry 5. An index beyond the table is handed to ColorToRGB like
    // an ordinary colour.
    const auto index = static_cast<size_t>(color & 0xFFFF);
    if ((color & 0xFF000000) == 0x01000000 && index < image.Colors().size()) {
        const PALETTEENTRY& entry = image.Colors()[index];
        return RGB(entry.peRed, entry.peGreen, entry.peBlue);
    }
    return ColorToRGB(color);
}

}  // namespace

void TBitmap::Draw(TCanvas& canvas, const TRect& rect)
{
    std::optional<COLORREF> transparent;
    // Resolved against this picture's table, because the drawing compares plain colours and the
    // target knows nothing of these indices.
    if (Transparent()) transparent = ResolveColor(*image_, TransparentColor());
    StretchImage(image_, canvas.Bitmap(), rect, transparent);
    // The pixels that changed are the target's, so its canvas announces it, not this bitmap.
    canvas.Changed();
}
