// The raster picture that readers and writers exchange: rows of packed pixels, 4-byte aligned,
// row 0 at the top, in one of the pixel formats below. Copies of a bitmap share their pixels until
// one of them changes (ScanLine for writing, a size, format or palette change).
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Graphic.h"

// pf1bit: most significant bit first; pf4bit: high nibble first; pf15bit: 5-5-5; pf16bit: 5-6-5;
// pf24bit: blue, green, red; pf32bit: blue, green, red, alpha-or-unused. The display is true
// colour: pfDevice stores 32 bits per pixel like pf32bit and counts as 24 bits. pfCustom cannot be
// chosen; it names formats this bitmap does not hold.
enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

enum TTransparentMode { tmAuto, tmFixed };

// What the fourth byte of pf32bit pixels holds: nothing (afIgnored) or the pixel's straight,
// not premultiplied, opacity (afDefined).
enum TAlphaFormat { afIgnored, afDefined };

// Bits per pixel a format stands for: pfDevice counts as 24, pfCustom as 0.
int PixelFormatToBits(TPixelFormat format);
// Bits per pixel a format is stored with.
int PixelFormatStorageBits(TPixelFormat format);
bool IsIndexedFormat(TPixelFormat format);

// Pictures larger than this many bytes of pixels are refused as out of memory before any
// allocation, whatever a header claims.
constexpr uint64_t MaxBitmapBytes = uint64_t{1} << 31;

// The pixel storage a bitmap and its copies share. Indexed formats always carry a colour table
// of 1 to 2^bits entries; pixel values beyond it show as black. The rows may lie in memory the
// image does not allocate itself (a mapped device-independent bitmap, stored bottom-up): Row
// hides the order, Storage keeps the memory alive.
struct TBitmapImage {
    int Width = 0;
    int Height = 0;
    TPixelFormat PixelFormat = pfDevice;
    size_t Stride = 0;  // bytes per row, a multiple of 4
    HPALETTE Palette;
    std::shared_ptr<uint8_t[]> Storage;
    uint8_t* Top = nullptr;  // row 0
    ptrdiff_t Pitch = 0;     // from one row to the next: Stride, or -Stride for bottom-up memory

    uint8_t* Row(int y) { return Top + y * Pitch; }
    const uint8_t* Row(int y) const { return Top + y * Pitch; }
    const std::vector<PALETTEENTRY>& Colors() const;
};

// A new zero-filled image; raises EOutOfMemory when it is larger than MaxBitmapBytes or cannot be
// allocated, EInvalidGraphic for a negative size or pfCustom. Indexed formats get palette, or the
// format's default palette when it is null.
std::shared_ptr<TBitmapImage> NewBitmapImage(int width, int height, TPixelFormat format,
                                             HPALETTE palette = nullptr);

// An image over existing rows of 4-byte aligned stride, bottom row first when bottomUp. memory
// must hold height rows; the image keeps it alive.
std::shared_ptr<TBitmapImage> WrapBitmapImage(int width, int height, TPixelFormat format,
                                              HPALETTE palette, std::shared_ptr<uint8_t[]> memory,
                                              bool bottomUp);

// Bytes per 4-byte aligned row of a format, or none when it overflows.
std::optional<size_t> BitmapStride(int width, TPixelFormat format);

// The colour tables a new indexed bitmap gets: black and white, the 16 VGA colours, and 256
// colours (a 6 x 6 x 6 cube and a grey ramp).
HPALETTE DefaultPalette(TPixelFormat format);

class TBitmap : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()

    TBitmap();
    ~TBitmap() override;

    // Null: the bitmap becomes empty. A TBitmap: shares its pixels and copies its settings.
    // Anything else is asked to assign itself.
    void Assign(TPersistent* source) override;

    // BMP files: every standard header and encoding is read (see BmpFormat); the standard 14 + 40
    // byte layout is written, or, for pf32bit with afDefined, a version 5 header that declares the
    // alpha mask. A failed read leaves the bitmap as it was.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // Packed DIB blocks (CF_DIB): the BMP layout without its file header.
    void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                 const HPALETTE& palette) override;
    void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                               HPALETTE& palette) override;

    // Nearest-pixel stretch into rect; a transparent bitmap leaves its transparent colour out.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    void SetWidth(int value) override;
    void SetHeight(int value) override;
    // Keeps the picture in the overlapping part; new pixels are white.
    void SetSize(int width, int height);
    TPixelFormat PixelFormat() const { return image_->PixelFormat; }
    // Converts the pixels: widening is exact; reducing to an indexed format keeps the colours
    // when they fit the colour table and otherwise maps to the nearest colour of a fixed table.
    void SetPixelFormat(TPixelFormat value);
    // For indexed formats the palette is the colour table (at most 2^bits entries are used).
    void SetPalette(HPALETTE value) override;

    size_t Stride() const { return image_->Stride; }
    // Row y, 0 at the top. The writable form makes the pixels this bitmap's own first.
    uint8_t* ScanLine(int y);
    const uint8_t* ScanLine(int y) const;

    TColor TransparentColor() const;
    void SetTransparentColor(TColor value);
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode value);
    TAlphaFormat AlphaFormat() const { return alphaFormat_; }
    void SetAlphaFormat(TAlphaFormat value) { alphaFormat_ = value; }

    TCanvas& Canvas();

    // The colour of a pixel (0 outside the picture) and its setting (ignored outside).
    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor color);

    const TBitmapImage& Image() const { return *image_; }
    std::shared_ptr<const TBitmapImage> SharedImage() const { return image_; }
    // Installs a complete picture (as a reader builds it) and announces the change.
    void SetImage(std::shared_ptr<TBitmapImage> image);
    bool SharesPixelsWith(const TBitmap& other) const { return image_ == other.image_; }
    // The pixels for writing, made this bitmap's own first.
    TBitmapImage& UniqueImage();

protected:
    bool GetEmpty() const override;
    int GetWidth() const override { return image_->Width; }
    int GetHeight() const override { return image_->Height; }
    HPALETTE GetPalette() const override { return image_->Palette; }

private:
    std::shared_ptr<TBitmapImage> image_;
    TColor transparentColor_ = clDefault;
    TTransparentMode transparentMode_ = tmAuto;
    TAlphaFormat alphaFormat_ = afIgnored;
    std::unique_ptr<TCanvas> canvas_;
};
