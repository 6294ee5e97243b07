// The PNG decoder's image data: the bitmap and mask are shaped, the rows inflated, reconstructed,
// converted to bitmap pixels and stored, pass by pass; palette transparency is settled at the end.
#include <algorithm>
#include <cstring>
#include <new>

#include "GLDPNG.h"
#include "GLDPNGFormat.h"
#include "PixelConvert.h"
#include "SafeSize.h"
#include "SFunc.h"

using GLDPNG::ctGray;
using GLDPNG::ctPalette;
using GLDPNG::ctRGB;

namespace {

using GLDPNG::ImageDataReadErrorText;
using GLDPNG::ImageDataTruncatedText;
using GLDPNG::ImageTooLargeText;

// Deflate's best ratio: 258 bytes from 2 bits.
constexpr uint64_t MaxInflateRatio = 1032;

// Pixel converters. The bitmap takes the high byte of 16-bit samples, blue-green-red order and
// 2-bit samples as 4-bit values; alpha goes out as 255 - alpha.

template <int Bits>
void CopyPixels(const uint8_t* png, uint8_t* pixels, uint8_t*, int64_t width)
{
    std::memcpy(pixels, png, static_cast<size_t>((width * Bits + 7) / 8));
}

void Expand2To4(const uint8_t* png, uint8_t* pixels, uint8_t*, int64_t width)
{
    for (int64_t k = 0; k < width; ++k) {
        const auto value = static_cast<uint8_t>((png[k >> 2] >> (6 - 2 * (k & 3))) & 3);
        if ((k & 1) == 0)
            pixels[k >> 1] = static_cast<uint8_t>(value << 4);
        else
            pixels[k >> 1] |= value;
    }
}

void Gray16(const uint8_t* png, uint8_t* pixels, uint8_t*, int64_t width)
{
    for (int64_t k = 0; k < width; ++k) pixels[k] = png[2 * k];
}

template <int SampleBytes>
void GrayAlpha(const uint8_t* png, uint8_t* pixels, uint8_t* alpha, int64_t width)
{
    for (int64_t k = 0; k < width; ++k, png += 2 * SampleBytes) {
        pixels[k] = png[0];
        alpha[k] = static_cast<uint8_t>(255 - png[SampleBytes]);
    }
}

template <int SampleBytes>
void Color(const uint8_t* png, uint8_t* pixels, uint8_t*, int64_t width)
{
    for (int64_t k = 0; k < width; ++k, png += 3 * SampleBytes, pixels += 3) {
        pixels[0] = png[2 * SampleBytes];
        pixels[1] = png[SampleBytes];
        pixels[2] = png[0];
    }
}

template <int SampleBytes>
void ColorAlpha(const uint8_t* png, uint8_t* pixels, uint8_t* alpha, int64_t width)
{
    for (int64_t k = 0; k < width; ++k, png += 4 * SampleBytes, pixels += 3) {
        pixels[0] = png[2 * SampleBytes];
        pixels[1] = png[SampleBytes];
        pixels[2] = png[0];
        alpha[k] = static_cast<uint8_t>(255 - png[3 * SampleBytes]);
    }
}

// Row stores of interlaced passes: converted pixel k goes to column first + k * step, the other
// pixels of the row stay as they are.
template <int Bits>
void StorePixels(const uint8_t* pixels, uint8_t* row, int64_t width, int64_t first, int64_t step)
{
    for (int64_t k = 0; k < width; ++k) {
        const int64_t x = first + k * step;
        if constexpr (Bits == 24)
            std::memcpy(row + 3 * x, pixels + 3 * k, 3);
        else if constexpr (Bits == 8)
            row[x] = pixels[k];
        else
            WriteIndex(row, static_cast<int>(x), Bits,
                       ReadIndex(pixels, static_cast<int>(k), Bits));
    }
}

HPALETTE GrayRampPalette()
{
    RGBQUAD ramp[SFunc::MaxQuads];
    return SFunc::QuadsToPalette(ramp, SFunc::MakeGrayQuads(ramp, 8));
}

}  // namespace

void TGLDPNGReadStream::ChooseRowProcedures()
{
    const int d = bitDepth_;
    switch (colorType_) {
    case ctGray:
        BitmapBits = d == 1 ? 1 : d <= 4 ? 4 : 8;
        pngBitsPerPixel_ = alpha_ ? 2 * d : d;
        SourceBits = d;
        if (alpha_)
            convert_ = d == 16 ? GrayAlpha<2> : GrayAlpha<1>;
        else
            convert_ = d == 1   ? CopyPixels<1>
                       : d == 2 ? Expand2To4
                       : d == 4 ? CopyPixels<4>
                       : d == 8 ? CopyPixels<8>
                                : Gray16;
        break;
    case ctRGB:
        BitmapBits = 24;
        pngBitsPerPixel_ = (alpha_ ? 4 : 3) * d;
        SourceBits = 3 * d;
        if (alpha_)
            convert_ = d == 16 ? ColorAlpha<2> : ColorAlpha<1>;
        else
            convert_ = d == 16 ? Color<2> : Color<1>;
        break;
    default:
        BitmapBits = d == 1 ? 1 : d <= 4 ? 4 : 8;
        pngBitsPerPixel_ = d;
        SourceBits = d;
        convert_ = d == 1   ? CopyPixels<1>
                   : d == 2 ? Expand2To4
                   : d == 4 ? CopyPixels<4>
                            : CopyPixels<8>;
        break;
    }
    switch (BitmapBits) {
    case 1: storePixels_ = StorePixels<1>; break;
    case 4: storePixels_ = StorePixels<4>; break;
    case 8: storePixels_ = StorePixels<8>; break;
    default: storePixels_ = StorePixels<24>; break;
    }
}

void TGLDPNGReadStream::PrepareBitmap()
{
    // A grey image reads its levels through a grey ramp, unless the file gave a palette.
    if (gray_ && !paletteSeen_) ColorCount = SFunc::MakeGrayQuads(colorTable_, bitDepth_);
    if (paletteAlphaRead_) SettlePaletteAlpha();
    try {
        TGLDCustomReadStream::PrepareBitmap();
    } catch (const EOutOfMemory&) {
        throw EGLDPNG(ImageTooLargeText);
    }
    if (colorType_ == ctPalette && (background_ & 0xFF000000) == PaletteIndexColor)
        background_ = TableColor(background_ & 0xFF);
    if (mask_ != nullptr && (alpha_ || paletteAlpha_)) {
        mask_->SetTransparent(false);
        try {
            mask_->SetImage(NewBitmapImage(Width, Height, pf8bit, GrayRampPalette()));
        } catch (const EOutOfMemory&) {
            throw EGLDPNG(ImageTooLargeText);
        }
    }
}

// One fully transparent entry among opaque ones is a transparent colour; any other alpha table
// needs the mask.
void TGLDPNGReadStream::SettlePaletteAlpha()
{
    int transparentIndex = -1;
    bool single = true;
    for (int i = 0; i < ColorCount && single; ++i) {
        if (paletteAlphaTable_[i] == 255) continue;
        single = paletteAlphaTable_[i] == 0 && transparentIndex < 0;
        transparentIndex = i;
    }
    if (single && transparentIndex >= 0) {
        transColor_ = PaletteIndexColor + transparentIndex;
        reportedTransColor_ = TableColor(transparentIndex);
        return;
    }
    transColor_ = NoColor;
    reportedTransColor_ = NoColor;
    paletteAlpha_ = mask_ != nullptr;
}

void TGLDPNGReadStream::HandleImageData()
{
    CheckDataSuffices();
    if (SkipImageData) {
        PassOverImageData();
        return;
    }
    PrepareBitmap();
    AllocateRows();
    StartStage(pkByCount, GLDPNG::TotalRows(Height, interlace_ != 0), 98);
    if (!DecodeRows()) throw EGLDPNG(ImageDataTruncatedText);
    dataDone_ = true;
    GLDZLIB::InflateReset(inflate_);
    GLDZLIB::InflateClose(inflate_);
    rowBlock_.reset();
    StartStage(pkByPosition, 0, 0);
}

void TGLDPNGReadStream::PassOverImageData()
{
    imageDataOffset_ = Consumed();
    imageDataLength_ = static_cast<uint32_t>(bytesLeft_);
    dataDone_ = true;
}

// Rows that the rest of the data cannot inflate to never come: the data is cut short, whatever
// it holds, and no memory is taken for the rows.
void TGLDPNGReadStream::CheckDataSuffices() const
{
    std::optional<uint64_t> needed = 0;
    for (const GLDPNG::TPassGeometry& pass : GLDPNG::Passes(interlace_ != 0)) {
        const int64_t passWidth = GLDPNG::PassExtent(Width, pass.FirstColumn, pass.ColumnStep);
        const int64_t passRows = GLDPNG::PassExtent(Height, pass.FirstRow, pass.RowStep);
        if (passWidth == 0 || passRows == 0) continue;
        const auto passBytes = CheckedMul(
            static_cast<uint64_t>(passRows),
            static_cast<uint64_t>(GLDPNG::FilteredRowLength(passWidth, pngBitsPerPixel_)));
        needed = needed && passBytes ? CheckedAdd(*needed, *passBytes) : std::nullopt;
    }
    const auto remaining = static_cast<uint64_t>(DataSize() - Consumed());
    if (!needed || *needed > (remaining + 1) * MaxInflateRatio) throw EGLDPNG(ImageDataTruncatedText);
}

void TGLDPNGReadStream::AllocateRows()
{
    // The data bounds the width only of a picture that has rows.
    const auto width = static_cast<uint64_t>(Height > 0 ? Width : 0);
    const uint64_t pngRow = SFunc::RowBytes(width, pngBitsPerPixel_) + 4;
    const uint64_t convertedRow = SFunc::RowBytes(width, BitmapBits) + 4;
    const uint64_t alphaRow = SFunc::RowBytes(width, 8);
    rowBlock_.reset(new (std::nothrow) uint8_t[2 * pngRow + convertedRow + alphaRow]);
    if (!rowBlock_) throw EGLDPNG(ImageTooLargeText);
    inflate_.CurRow = rowBlock_.get();
    inflate_.PrevRow = inflate_.CurRow + pngRow;
    convertedRow_ = inflate_.PrevRow + pngRow;
    alphaRow_ = convertedRow_ + convertedRow;
    inflate_.BitsPerPixel = pngBitsPerPixel_;
}

// False when the data stopped before the last row of the last pass.
bool TGLDPNGReadStream::DecodeRows()
{
    int64_t rowNumber = 0;
    for (const GLDPNG::TPassGeometry& pass : GLDPNG::Passes(interlace_ != 0)) {
        const int64_t passWidth = GLDPNG::PassExtent(Width, pass.FirstColumn, pass.ColumnStep);
        const int64_t passRows = GLDPNG::PassExtent(Height, pass.FirstRow, pass.RowStep);
        if (passWidth == 0 || passRows == 0) continue;
        if (!DecodePass(pass, passWidth, passRows, rowNumber)) return false;
    }
    return true;
}

// The compressed data ending (the file cut, the image data chunks over, the zlib stream's end)
// before the last row is a truncation; anything else that stops a row is a read error.
bool TGLDPNGReadStream::DecodePass(const GLDPNG::TPassGeometry& pass, int64_t passWidth,
                                   int64_t passRows, int64_t& rowNumber)
{
    inflate_.RowLength = GLDPNG::FilteredRowLength(passWidth, pngBitsPerPixel_);
    std::memset(inflate_.PrevRow, 0, static_cast<size_t>(inflate_.RowLength));
    const bool keyed = !activeKey_.empty() && OnDecodeRow != nullptr;
    for (int64_t r = 0; r < passRows; ++r) {
        const int result = GLDZLIB::InflateRow(inflate_);
        if (result == GLDZLIB::InflateEnded) return false;
        if (result != 0) throw EGLDPNG(ImageDataReadErrorText);
        if (keyed) {
            // The next row is reconstructed against the bytes as stored, not as transformed.
            std::memcpy(inflate_.PrevRow, inflate_.CurRow, static_cast<size_t>(inflate_.RowLength));
            OnDecodeRow(this, inflate_.CurRow + 1, inflate_.RowLength - 1, rowNumber, activeKey_);
        }
        StoreRow(pass.FirstRow + r * pass.RowStep, inflate_.CurRow + 1, passWidth,
                 pass.FirstColumn, pass.ColumnStep);
        if (!keyed) std::swap(inflate_.CurRow, inflate_.PrevRow);
        ++rowNumber;
        if (rowNumber % 4 == 2 || Height < 4) StepProgress(rowNumber);
        if (Stopped() && r + 1 < passRows) return false;
    }
    return true;
}

void TGLDPNGReadStream::StoreRow(int64_t y, const uint8_t* png, int64_t passWidth,
                                 int64_t firstColumn, int64_t columnStep)
{
    uint8_t* row = bitmap_->ScanLine(static_cast<int>(y));
    uint8_t* maskRow = mask_ != nullptr && alpha_ ? mask_->ScanLine(static_cast<int>(y)) : nullptr;
    if (columnStep == 1) {
        convert_(png, row, maskRow != nullptr ? maskRow : alphaRow_, passWidth);
        return;
    }
    convert_(png, convertedRow_, alphaRow_, passWidth);
    storePixels_(convertedRow_, row, passWidth, firstColumn, columnStep);
    if (maskRow != nullptr) StorePixels<8>(alphaRow_, maskRow, passWidth, firstColumn, columnStep);
}

// Consecutive IDAT chunks form one compressed stream; empty ones carry nothing and are passed
// over, any other chunk type ends the data.
int TGLDPNGReadStream::FillFromIDAT(TGLDZInflate& record)
{
    auto& engine = static_cast<TGLDPNGReadStream&>(*record.Owner);
    while (engine.bytesLeft_ == 0) {
        engine.SkipBytes(4);
        const uint32_t length = engine.ReadLongBE();
        const uint32_t type = engine.ReadLongBE();
        if (engine.EndOfData() || engine.Stopped() || type != GLDPNG::ChunkType("IDAT"))
            return GLDZLIB::InflateEnded;
        engine.bytesLeft_ = length;
    }
    // A file cut inside a chunk still gives what it holds: the rows it completes are not lost.
    const int64_t count = std::min<int64_t>({engine.bytesLeft_, int64_t{record.InSize},
                                             engine.DataSize() - engine.Consumed()});
    if (count <= 0) return GLDZLIB::InflateEnded;
    engine.ChunkBytes(record.InBuffer.get(), count);
    if (engine.EndOfData() || engine.Stopped()) return GLDZLIB::InflateEnded;
    record.ZStream.next_in = record.InBuffer.get();
    record.ZStream.avail_in = static_cast<uInt>(count);
    return 0;
}

void TGLDPNGReadStream::ApplyTransparency()
{
    if (transColor_ != NoColor) {
        bitmap_->SetTransparent(true);
        bitmap_->SetTransparentColor(transColor_);
    }
    if (paletteAlpha_ && mask_ != nullptr) {
        FillMaskFromPalette();
        alpha_ = true;
    }
}

void TGLDPNGReadStream::FillMaskFromPalette()
{
    // A picture without columns has nothing to mask, however many rows it claims.
    if (Width == 0) return;
    const TBitmap& picture = *bitmap_;
    for (int y = 0; y < Height; ++y) {
        const uint8_t* indices = picture.ScanLine(y);
        uint8_t* mask = mask_->ScanLine(y);
        for (int x = 0; x < Width; ++x) {
            const unsigned index = ReadIndex(indices, x, BitmapBits);
            mask[x] = static_cast<uint8_t>(255 - paletteAlphaTable_[index]);
        }
    }
}
