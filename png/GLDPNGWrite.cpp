// The PNG encoder: chooses colour type and bit depth from the bitmap and the settings, writes the
// chunk sequence and the image data as IDAT chunks of a fixed size.
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "GLDPNG.h"
#include "GLDPNGFormat.h"
#include "GLDPNGMetadata.h"
#include "GLDZLIBSlices.h"
#include "PixelConvert.h"
#include "SFunc.h"

using GLDPNG::ctGray;
using GLDPNG::ctGrayAlpha;
using GLDPNG::ctPalette;
using GLDPNG::ctRGB;
using GLDPNG::ctRGBA;

namespace {

constexpr const char* WriteErrorText = "Write Image (PNG): Write Error";

// Returns the position after the bytes written, so that calls can be chained. Bits above the low
// 16 are dropped.
uint8_t* PutWordBE(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
    return p + 2;
}

// High byte first, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
uint8_t* PutLongBE(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
    return p + 4;
}

// Red, green and blue of a colour value as three 16-bit samples.
void PutColorSamples(uint8_t* p, TColor color)
{
    // Resolves special colour values to plain red, green and blue first. Each 8-bit component then
    // fills the low byte of its 16-bit sample: 200 is written as 0, 200.
    const COLORREF rgb = ColorToRGB(color);
    p = PutWordBE(p, GetRValue(rgb));
    p = PutWordBE(p, GetGValue(rgb));
    PutWordBE(p, GetBValue(rgb));
}

int DeflateLevel(TGLDPNGCompress choice)
{
    switch (choice) {
    case pcStore: return 0;
    case pcFastest: return 1;
    case pcMax: return 9;
    default: return 6;
    }
}

// The formats PackRow can take apart directly. A format added here needs a matching case there.
bool RowsReadableAsIs(TPixelFormat format)
{
    return format == pf1bit || format == pf4bit || format == pf8bit || format == pf24bit ||
           format == pf32bit;
}

// The palette entry a colour names: its index when the colour is in palette-index form, else
// the nearest entry. None for a palette without entries or an index beyond it.
std::optional<unsigned> PaletteIndexOf(const HPALETTE& palette, TColor color)
{
    // Called without a buffer, GetPaletteEntries only returns the number of entries.
    const unsigned count = GetPaletteEntries(palette, 0, 0, nullptr);
    if (count == 0) return std::nullopt;
    if ((color & 0xFF000000) == PaletteIndexColor) {
        const unsigned index = static_cast<unsigned>(color) & 0xFFFF;
        if (index >= count) return std::nullopt;
        return index;
    }
    return GetNearestPaletteIndex(palette, ColorToRGB(color));
}

// The weights add up to 1000, so the result stays within a byte: white gives 255, and pure red
// gives (76245 + 500) / 1000 = 76.
uint8_t Luminance(const PALETTEENTRY& entry)
{
    const int weighted = 299 * entry.peRed + 587 * entry.peGreen + 114 * entry.peBlue;
    return static_cast<uint8_t>((weighted + 500) / 1000);
}

}  // namespace

TGLDPNGWriteStream::TGLDPNGWriteStream()
{
    deflate_.Owner = this;
}

// A refused value leaves the former size in place. The size becomes the length of idatBuffer_ and
// so of the image data chunks, except the last, which may be shorter.
void TGLDPNGWriteStream::SetIDATSize(int32_t value)
{
    if (value < MinIDATSize || value > MaxIDATSize)
        throw EGLDPNG("Write PNG Param: Err IDAT Size(min:256  max:100000)");
    idatSize_ = value;
}

// The type must have four characters. The checksum covers the type and the data but not the
// length, as PNG defines it; a chunk without data, such as IEND, still carries one.
void TGLDPNGWriteStream::WriteChunk(const char* type, const uint8_t* data, uint32_t length)
{
    const auto* typeBytes = reinterpret_cast<const uint8_t*>(type);
    WriteLongBE(length);
    WriteBytes(typeBytes, 4);
    uLong crc = crc32(0, Z_NULL, 0);
    crc = crc32(crc, typeBytes, 4);
    if (data != nullptr && length > 0) {
        WriteBytes(data, length);
        crc = crc32_z(crc, data, length);
    }
    WriteLongBE(static_cast<uint32_t>(crc));
}

void TGLDPNGWriteStream::WriteRows(TRowSource& rows, TStream& stream)
{
    // Interlacing visits the picture in several passes, while a row source hands its rows over
    // once, from top to bottom.
    if (Interlaced) throw EGLDPNG("Write Image (PNG): interlaced pictures need all their rows at once");
    if (rows.Width() <= 0 || rows.Height() <= 0)
        throw EGLDPNG("Write Image (PNG): a picture without pixels cannot be written");
    // EncodeImage takes the pulled rows only when rows_ is set. The mask has to go as well:
    // PullRows passes none to EncodeRow, so a leftover mask would make ChooseLayout announce an
    // alpha sample that PackRow does not write.
    bitmap_ = nullptr;
    MaskBitmap = nullptr;
    rows_ = &rows;
    Encode(stream);
}

void TGLDPNGWriteStream::EncodeImage()
{
    if (rows_ != nullptr) {
        TPictureForm form;
        form.Width = rows_->Width();
        form.Height = rows_->Height();
        form.PixelFormat = rows_->Channels() == 4 ? pf32bit : pf24bit;
        EncodePicture(form, [this](GLDZLIB::TSlicedDeflate& stream) { PullRows(stream); });
        return;
    }
    // Rows of 15- and 16-bit and device pictures are taken from a 24-bit copy.
    const TBitmap* source = bitmap_;
    // Declared outside the condition because source may point to it until EncodePicture returns.
    TBitmap converted;
    if (!RowsReadableAsIs(bitmap_->PixelFormat())) {
        converted.Assign(bitmap_);
        converted.SetPixelFormat(pf24bit);
        source = &converted;
    }
    // Taken from source, not bitmap_, so that format and palette describe the rows that are really
    // read.
    const TPictureForm form{source->Width(),  source->Height(),       source->PixelFormat(),
                            source->Palette(), source->Transparent(), source->TransparentColor()};
    EncodePicture(form,
                  [this, source](GLDZLIB::TSlicedDeflate& stream) { WritePasses(*source, stream); });
}

// Shared by both kinds of source; writeRows is the only part that differs. The layout is chosen
// first because the header, the buffers and the packing depend on it. After a stop no IEND is
// written, and the target is left with an incomplete file.
void TGLDPNGWriteStream::EncodePicture(const TPictureForm& form, const TRowWriter& writeRows)
{
    ChooseLayout(form);
    BeginProgress();
    StartStage(pkByCount, 10, 30);
    WriteBytes(GLDPNG::Signature, sizeof GLDPNG::Signature);
    WriteHeaderChunks(form);
    StepProgress(10);
    if (!Stopped()) WriteImageData(form, writeRows);
    if (!Stopped()) {
        WriteChunk("IEND", nullptr, 0);
        EndProgress();
    }
}

// Settles the colour type, bit depth and mask once for the whole picture. The chunk writers and
// PackRow read these fields and must agree on them, or the rows would not have the length the
// header implies.
void TGLDPNGWriteStream::ChooseLayout(const TPictureForm& form)
{
    alphaWritten_ = false;
    grayWritten_ = false;
    sourceBits_ = VEVStream::PixelFormatToBits(form.PixelFormat);
    sourcePixelBytes_ = sourceBits_ / 8;
    mask_ = dynamic_cast<const TBitmap*>(MaskBitmap);
    // PackRow reads one mask byte per picture pixel, so a mask of another size or depth is ignored
    // rather than refused.
    if (mask_ != nullptr && (mask_->Empty() || mask_->Width() != form.Width ||
                             mask_->Height() != form.Height || mask_->PixelFormat() != pf8bit))
        mask_ = nullptr;

    switch (sourceBits_) {
    case 1:
    case 4:
        bitDepth_ = sourceBits_;
        // PNG allows grey with alpha only at 8 and 16 bits, so a mask is not used at these depths.
        grayWritten_ = GrayScale;
        colorType_ = GrayScale ? ctGray : ctPalette;
        break;
    case 8:
        bitDepth_ = 8;
        grayWritten_ = GrayScale;
        alphaWritten_ = GrayScale && mask_ != nullptr;
        colorType_ = !GrayScale ? ctPalette : alphaWritten_ ? ctGrayAlpha : ctGray;
        break;
    default:
        bitDepth_ = 8;
        alphaWritten_ = mask_ != nullptr || RowsCarryAlpha();
        colorType_ = alphaWritten_ ? ctRGBA : ctRGB;
        break;
    }
    // PackRow adds an alpha byte whenever it is given a mask. An 8-bit palette picture with a mask
    // has no alpha sample, so the mask must be dropped here.
    if (!alphaWritten_) mask_ = nullptr;
    const int samples = colorType_ == ctRGBA  ? 4
                        : colorType_ == ctRGB ? 3
                        : alphaWritten_       ? 2
                                              : 1;
    // For example, 8-bit grey with a mask takes 8 * 2 = 16 bits, and truecolour with alpha 8 * 4 =
    // 32.
    pngBitsPerPixel_ = bitDepth_ * samples;
    if (grayWritten_) ChooseGraySamples(form);
}

// Builds the table that turns a palette index into the grey sample written for it. PackRow, the
// background chunk and the transparency chunk share the table, so that a colour named in a chunk
// equals the pixels it refers to.
void TGLDPNGWriteStream::ChooseGraySamples(const TPictureForm& form)
{
    // Grey samples are the grey levels of the palette entries, so a picture keeps its look
    // whatever order its palette has (the identity for the grey ramps the reader makes).
    static const std::vector<PALETTEENTRY> none;
    const std::vector<PALETTEENTRY>& colors = form.Palette ? form.Palette->Entries : none;
    const unsigned indices = 1u << bitDepth_;
    const unsigned maxSample = indices - 1;
    graySamplesIdentity_ = true;
    for (unsigned i = 0; i < indices; ++i) {
        // Indices beyond the palette's entries count as black.
        const uint8_t level = i < colors.size() ? Luminance(colors[i]) : 0;
        // Scales 0..255 to the sample range with rounding. At 4 bits level 128 gives (128 * 15 +
        // 127) / 255 = 8; at 1 bit level 127 gives 0 and level 128 gives 1.
        graySamples_[i] = static_cast<uint8_t>((level * maxSample + 127) / 255);
        // One differing entry clears the flag for good; while it holds, PackRow may copy packed
        // rows whole.
        graySamplesIdentity_ = graySamplesIdentity_ && graySamples_[i] == i;
    }
}

// The order matters to PNG: the header comes first, the colour description before the palette, the
// background and transparency after the palette, and all of these before the image data.
void TGLDPNGWriteStream::WriteHeaderChunks(const TPictureForm& form)
{
    uint8_t header[13];
    uint8_t* p = PutLongBE(header, static_cast<uint32_t>(form.Width));
    p = PutLongBE(p, static_cast<uint32_t>(form.Height));
    p[0] = static_cast<uint8_t>(bitDepth_);
    p[1] = static_cast<uint8_t>(colorType_);
    // Compression method and filter method; PNG defines only 0 for both.
    p[2] = 0;
    p[3] = 0;
    p[4] = Interlaced ? 1 : 0;
    WriteChunk("IHDR", header, sizeof header);
    WriteColourChunks();
    WriteMetadataChunks();
    WriteTextChunk();
    WritePrivateChunk();
    WriteSignificantBitsChunk();
    WritePaletteChunk(form);
    WriteBackgroundChunk(form);
    WriteTransparencyChunk(form);
    WritePhysicalSizeChunk();
}

void TGLDPNGWriteStream::WriteTextChunk()
{
    if (Comment.empty()) return;
    static constexpr char Keyword[] = "Comment";
    // The array's size includes the closing zero, which tEXt needs between keyword and text. With
    // the text "abc" the chunk holds 8 + 3 = 11 bytes.
    std::vector<uint8_t> data(Keyword, Keyword + sizeof Keyword);
    data.insert(data.end(), Comment.begin(), Comment.end());
    WriteChunk("tEXt", data.data(), static_cast<uint32_t>(data.size()));
}

namespace {

// A gAMA or cHRM value in hundred-thousandths, rounded (a value read from a file, n / 100000,
// gives n back) and held within the field's 32 bits.
uint8_t* PutHundredThousandths(uint8_t* p, double value)
{
    // NaN is tested first because clamp would let it through, and converting it to an integer is
    // undefined. A value of 0.45455 is written as 45455.
    const double scaled = std::isnan(value) ? 0 : std::clamp(std::round(value * 100000), 0.0, 4294967295.0);
    return PutLongBE(p, static_cast<uint32_t>(scaled));
}

// A chunk's length is at most 2^31 - 1.
bool FitsChunk(const std::string& data)
{
    return data.size() <= INT32_MAX;
}

}  // namespace

// gAMA, cHRM, iCCP and sRGB must come before PLTE and IDAT. A file describes its colours by one
// profile at most, and the ICC profile says more than the sRGB intent.
void TGLDPNGWriteStream::WriteColourChunks()
{
    // A gamma of zero or below is left out rather than written.
    if (Metadata.Gamma && *Metadata.Gamma > 0) {
        uint8_t data[4];
        PutHundredThousandths(data, *Metadata.Gamma);
        WriteChunk("gAMA", data, sizeof data);
    }
    if (const auto& c = Metadata.Chromaticities) {
        uint8_t data[32];
        uint8_t* p = data;
        for (const double value : {c->WhiteX, c->WhiteY, c->RedX, c->RedY, c->GreenX, c->GreenY, c->BlueX, c->BlueY})
            p = PutHundredThousandths(p, value);
        WriteChunk("cHRM", data, sizeof data);
    }
    if (!Metadata.Icc.empty()) {
        const std::string icc = GLDPNG::IccChunkOf(Metadata.Icc, "ICC Profile");
        // A profile too long for a chunk is left out, and the sRGB chunk does not take its place,
        // since that branch depends on there being no profile at all.
        if (FitsChunk(icc))
            WriteChunk("iCCP", reinterpret_cast<const uint8_t*>(icc.data()), static_cast<uint32_t>(icc.size()));
    } else if (Metadata.SrgbIntent && *Metadata.SrgbIntent >= 0 && *Metadata.SrgbIntent <= GLDPNG::MaxSrgbIntent) {
        const auto intent = static_cast<uint8_t>(*Metadata.SrgbIntent);
        WriteChunk("sRGB", &intent, 1);
    }
}

void TGLDPNGWriteStream::WriteMetadataChunks()
{
    const auto write = [this](const char* type, const std::string& data) {
        WriteChunk(type, reinterpret_cast<const uint8_t*>(data.data()), static_cast<uint32_t>(data.size()));
    };
    // Data too long for a chunk is dropped and the picture is still written.
    if (!Metadata.Exif.empty() && FitsChunk(Metadata.Exif)) write("eXIf", Metadata.Exif);
    if (!Metadata.Xmp.empty()) {
        const std::string data = GLDPNG::XmpTextChunkOf(Metadata.Xmp);
        if (FitsChunk(data)) write("iTXt", data);
    }
}

void TGLDPNGWriteStream::WritePrivateChunk()
{
    uint8_t data[GLDPNG::PrivateChunkSize] = {};
    PutLongBE(data, GLDPNG::PrivateMark);
    // Set by the same test that makes EncodeRow transform the rows, so the flag and the row data
    // agree.
    data[4] = RowsAreKeyed() ? 1 : 0;
    WriteChunk("tpNg", data, sizeof data);
}

void TGLDPNGWriteStream::WriteSignificantBitsChunk()
{
    // Grey is passed over: its chunk would take one or two bytes, while the value is written below
    // as three or four.
    if (SignificantBits <= 0 || grayWritten_) return;
    const auto bits = static_cast<uint32_t>(SignificantBits);
    // The lowest byte is the first channel: 0x050605 is written as 5, 6, 5, and the highest byte
    // is used only when alpha is written.
    const uint8_t data[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                             static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    WriteChunk("sBIT", data, alphaWritten_ ? 4 : 3);
}

void TGLDPNGWriteStream::WritePaletteChunk(const TPictureForm& form)
{
    RGBQUAD quads[SFunc::MaxQuads];
    int count = 0;
    // The grey ramp goes out for grey images too: this codec's reader takes it as their palette.
    if (grayWritten_)
        count = SFunc::MakeGrayQuads(quads, bitDepth_);
    else if (colorType_ == ctPalette)
        count = SFunc::PaletteToQuads(form.Palette, quads);
    // Truecolour leaves the count at zero and gets no palette chunk.
    if (count <= 0) return;
    uint8_t data[3 * SFunc::MaxQuads];
    for (int i = 0; i < count; ++i) {
        data[3 * i] = quads[i].rgbRed;
        data[3 * i + 1] = quads[i].rgbGreen;
        data[3 * i + 2] = quads[i].rgbBlue;
    }
    WriteChunk("PLTE", data, static_cast<uint32_t>(3 * count));
}

// The chunk's form follows the colour type: three 16-bit samples for truecolour, one 16-bit sample
// for grey, one index byte for a palette. A colour that cannot be matched to a palette entry gives
// no chunk.
void TGLDPNGWriteStream::WriteBackgroundChunk(const TPictureForm& form)
{
    if (BackgroundColor == NoColor) return;
    uint8_t data[6];
    if (colorType_ == ctRGB || colorType_ == ctRGBA) {
        PutColorSamples(data, BackgroundColor);
        WriteChunk("bKGD", data, 6);
        return;
    }
    const auto index = PaletteIndexOf(form.Palette, BackgroundColor);
    if (!index) return;
    if (grayWritten_) {
        // The sample as the pixels carry it, not the index, which may differ from it.
        PutWordBE(data, graySamples_[*index]);
        WriteChunk("bKGD", data, 2);
    } else {
        data[0] = static_cast<uint8_t>(*index);
        WriteChunk("bKGD", data, 1);
    }
}

void TGLDPNGWriteStream::WriteTransparencyChunk(const TPictureForm& form)
{
    // PNG does not allow this chunk beside an alpha channel.
    if (alphaWritten_) return;
    // The bitmap's own transparent colour goes before the TransColor setting.
    const TColor color = form.Transparent ? form.TransparentColor : TransColor;
    if (color == NoColor) return;
    uint8_t data[SFunc::MaxQuads];
    if (colorType_ == ctRGB) {
        PutColorSamples(data, color);
        WriteChunk("tRNS", data, 6);
        return;
    }
    const auto index = PaletteIndexOf(form.Palette, color);
    if (!index) return;
    if (grayWritten_) {
        PutWordBE(data, graySamples_[*index]);
        WriteChunk("tRNS", data, 2);
    } else {
        // Every entry up to the transparent one is opaque.
        std::memset(data, 255, *index);
        // Index 3 gives 255, 255, 255, 0. The chunk may end there, because PNG takes entries it
        // does not list as opaque.
        data[*index] = 0;
        WriteChunk("tRNS", data, *index + 1);
    }
}

namespace {

// Divides by 0.0254 in effect: 150 gives 5905. The arithmetic is done in double so that a large
// density cannot overflow before it is capped.
uint32_t InchesToMetres(int32_t perInch)
{
    constexpr double Largest = 2147483647.0;
    return static_cast<uint32_t>(std::min(std::trunc(perInch * 100.0 / 254 * 100), Largest));
}

}  // namespace

void TGLDPNGWriteStream::WritePhysicalSizeChunk()
{
    // Both directions are needed; a density known for one alone is not written.
    if (PhysX <= 0 || PhysY <= 0) return;
    uint32_t x = static_cast<uint32_t>(PhysX);
    uint32_t y = static_cast<uint32_t>(PhysY);
    // Unit 0 tells readers that the two numbers give only the pixel's proportions.
    uint8_t unit = PhysUnit == puMetre ? 1 : 0;
    if (PhysUnit == puInch) {
        // Dots per inch to pixels per metre: 72 -> 2834, 96 -> 3779, 300 -> 11811. A density
        // read from a file may not fit once converted; PNG allows at most 2^31 - 1.
        x = InchesToMetres(PhysX);
        y = InchesToMetres(PhysY);
        unit = 1;
    }
    uint8_t data[9];
    // The two numbers fill bytes 0 to 7, and the returned position is that of the unit byte.
    PutLongBE(PutLongBE(data, x), y)[0] = unit;
    WriteChunk("pHYs", data, sizeof data);
}

// Sets up the buffers, lets writeRows push the filtered rows through the compressor, and writes
// out what remains. The buffers live only for this call, and the pointers set in deflate_ are of
// use only until rowBlock_ is released.
void TGLDPNGWriteStream::WriteImageData(const TPictureForm& form, const TRowWriter& writeRows)
{
    // A picture without rows needs no room for its width.
    const auto width = static_cast<uint64_t>(form.Height > 0 ? form.Width : 0);
    // The spare bytes leave room for the filter byte that goes out in front of a row.
    const uint64_t rowBytes = SFunc::RowBytes(width, pngBitsPerPixel_) + 4;
    constexpr uint64_t HistogramWords = 256;
    // Four rows of rowBytes bytes (a multiple of 4) take rowBytes words.
    rowBlock_.reset(new (std::nothrow) uint32_t[HistogramWords + rowBytes]);
    if (!rowBlock_) RaiseOutOfMemory();
    // The histogram comes first and the four row buffers follow it in the same block, so one
    // release frees them all.
    auto* rows = reinterpret_cast<uint8_t*>(rowBlock_.get() + HistogramWords);
    deflate_.Histogram = rowBlock_.get();
    deflate_.CurRow = rows;
    deflate_.PrevRow = rows + rowBytes;
    deflate_.BestRow = rows + 2 * rowBytes;
    deflate_.TryRow = rows + 3 * rowBytes;
    deflate_.FilterMode = Filter;
    deflate_.SourceBits = sourceBits_;
    deflate_.BitsPerPixel = pngBitsPerPixel_;

    // The buffer's size is the chunk size: AppendImageData writes a chunk when the buffer is full.
    idatBuffer_.resize(static_cast<size_t>(idatSize_));
    idatFill_ = 0;
    // This thread filters the rows and compresses slices too; cores no other file claims help.
    const TCoreClaim claim;
    // Compressed bytes come back through this callback, in pieces whose size has nothing to do
    // with the chunk size.
    GLDZLIB::TSlicedDeflate stream(DeflateLevel(CompressLevel),
                                   [this](const uint8_t* data, size_t size) {
                                       AppendImageData(data, size);
                                   });
    writeRows(stream);
    if (stream.Finish() != 0) throw EGLDPNG(WriteErrorText);
    // Only after Finish has the last compressed data arrived, so the partly filled chunk must wait
    // until here. An empty buffer writes nothing.
    if (idatFill_ > 0) WriteChunk("IDAT", idatBuffer_.data(), static_cast<uint32_t>(idatFill_));
    rowBlock_.reset();
    // Swapping with an empty vector gives the memory back, which clear alone need not do.
    std::vector<uint8_t>().swap(idatBuffer_);
}

// Cuts the compressed stream into chunks of the set size. With a size of 256 and 200 bytes
// waiting, 400 new bytes are taken as 56, 256 and 88: two chunks leave and 88 bytes stay for the
// next call.
void TGLDPNGWriteStream::AppendImageData(const uint8_t* data, size_t size)
{
    while (size > 0) {
        const size_t piece = std::min(size, idatBuffer_.size() - idatFill_);
        std::memcpy(idatBuffer_.data() + idatFill_, data, piece);
        idatFill_ += piece;
        data += piece;
        size -= piece;
        if (idatFill_ == idatBuffer_.size()) {
            WriteChunk("IDAT", idatBuffer_.data(), static_cast<uint32_t>(idatFill_));
            idatFill_ = 0;
        }
    }
}

void TGLDPNGWriteStream::WritePasses(const TBitmap& source, GLDZLIB::TSlicedDeflate& stream)
{
    const int64_t width = source.Width();
    const int64_t height = source.Height();
    StartStage(pkByCount, GLDPNG::TotalRows(height, Interlaced), 0);
    // Runs on across the passes, so it counts rows as written, not picture rows; the row event and
    // the progress use it.
    int64_t rowNumber = 0;
    for (const GLDPNG::TPassGeometry& pass : GLDPNG::Passes(Interlaced)) {
        const int64_t passWidth = GLDPNG::PassExtent(width, pass.FirstColumn, pass.ColumnStep);
        const int64_t passRows = GLDPNG::PassExtent(height, pass.FirstRow, pass.RowStep);
        // A pass without pixels adds nothing to the stream, not even filter bytes. In a picture 4
        // pixels wide the second interlace pass, which starts at column 4, is such a pass.
        if (passWidth == 0 || passRows == 0) continue;
        deflate_.RowLength = GLDPNG::FilteredRowLength(passWidth, pngBitsPerPixel_);
        // PNG filters each pass as a picture of its own, so the row above its first row is zeros
        // and not the last row of the pass before.
        std::memset(deflate_.PrevRow, 0, static_cast<size_t>(deflate_.RowLength));
        for (int64_t r = 0; r < passRows; ++r, ++rowNumber) {
            const int64_t y = pass.FirstRow + r * pass.RowStep;
            EncodeRow(source.ScanLine(static_cast<int>(y)),
                      mask_ != nullptr ? mask_->ScanLine(static_cast<int>(y)) : nullptr, passWidth,
                      pass.FirstColumn, pass.ColumnStep, rowNumber, height, stream);
            if (Stopped()) return;
        }
    }
}

// Pulls strips of rows in order and encodes them one by one. Relies on WriteRows having refused
// pictures without pixels: a zero stride would divide by zero below.
void TGLDPNGWriteStream::PullRows(GLDZLIB::TSlicedDeflate& stream)
{
    const int64_t width = rows_->Width();
    const int64_t height = rows_->Height();
    StartStage(pkByCount, height, 0);
    deflate_.RowLength = GLDPNG::FilteredRowLength(width, pngBitsPerPixel_);
    std::memset(deflate_.PrevRow, 0, static_cast<size_t>(deflate_.RowLength));
    // A slice's worth of rows at a time: what one helper compresses.
    const auto stride = static_cast<size_t>(rows_->Channels() * width);
    // At least one row, even when a row is longer than a slice, and no more than the picture has.
    const int64_t stripRows = std::clamp<int64_t>(
        static_cast<int64_t>(GLDZLIB::SliceBytes / stride), 1, height);
    std::vector<uint8_t> strip;
    try {
        strip.resize(stride * static_cast<size_t>(stripRows));
    } catch (const std::bad_alloc&) {
        RaiseOutOfMemory();
    }
    for (int64_t top = 0; top < height; top += stripRows) {
        // The last strip may be shorter: 10 rows in strips of 4 are read as 4, 4 and 2.
        const int64_t count = std::min(stripRows, height - top);
        rows_->ReadRows(strip.data(), static_cast<int>(count), static_cast<ptrdiff_t>(stride));
        for (int64_t r = 0; r < count; ++r) {
            EncodeRow(strip.data() + static_cast<size_t>(r) * stride, nullptr, width, 0, 1, top + r,
                      height, stream);
            if (Stopped()) return;
        }
    }
}

// Takes one row through packing, the optional row event, filtering and compression. The order is
// fixed: the event must see the packed bytes before the filter is chosen, as filters work on the
// bytes the event leaves behind.
void TGLDPNGWriteStream::EncodeRow(const uint8_t* source, const uint8_t* mask, int64_t width,
                                   int64_t first, int64_t step, int64_t rowNumber, int64_t height,
                                   GLDZLIB::TSlicedDeflate& stream)
{
    PackRow(source, mask, width, first, step);
    // CurRow holds pixel bytes from its start, so the length passed leaves out the filter byte
    // that RowLength counts.
    if (RowsAreKeyed()) OnEncodeRow(this, deflate_.CurRow, deflate_.RowLength - 1, rowNumber, RowKey);
    GLDZLIB::ChooseFilter(deflate_);
    if (stream.Write(deflate_.BestRow, static_cast<size_t>(deflate_.RowLength)) != 0)
        throw EGLDPNG(WriteErrorText);
    // The next row is filtered against this one, with the event's changes in it, which is also
    // what a decoder has at that point. The older buffer is free for PackRow to overwrite.
    std::swap(deflate_.CurRow, deflate_.PrevRow);
    const int64_t done = rowNumber + 1;
    // Reports after rows 2, 6, 10 and so on; pictures under four rows report every row.
    if (done % 4 == 2 || height < 4) StepProgress(done);
}

// Turns one source row into PNG pixels without a filter byte. Output pixel k comes from column
// first + k * step, so first 4 and step 8 take columns 4, 12, 20. The bytes written per pixel must
// match pngBitsPerPixel_.
void TGLDPNGWriteStream::PackRow(const uint8_t* source, const uint8_t* mask, int64_t width,
                                 int64_t first, int64_t step)
{
    uint8_t* out = deflate_.CurRow;
    switch (sourceBits_) {
    case 1:
    case 4:
        if (step == 1 && graySamplesIdentity_) {
            // The bitmap's bit order (leftmost pixel in the high bits) is PNG's.
            std::memcpy(out, source, static_cast<size_t>((width * sourceBits_ + 7) / 8));
            break;
        }
        // Clears the padding bits that no pixel covers: 3 pixels of 4 bits take 2 bytes, and the
        // last 4 bits are padding.
        std::memset(out, 0, static_cast<size_t>((width * sourceBits_ + 7) / 8));
        for (int64_t k = 0; k < width; ++k) {
            unsigned index = ReadIndex(source, static_cast<int>(first + k * step), sourceBits_);
            if (grayWritten_) index = graySamples_[index];
            WriteIndex(out, static_cast<int>(k), sourceBits_, index);
        }
        break;
    case 8:
        for (int64_t k = 0; k < width; ++k) {
            const int64_t x = first + k * step;
            *out++ = grayWritten_ ? graySamples_[source[x]] : source[x];
            // Masks hold 255 - alpha, so a mask byte of 0 is written as fully opaque 255.
            if (mask != nullptr) *out++ = static_cast<uint8_t>(255 - mask[x]);
        }
        break;
    default: {
        // Blue, green, red become red, green, blue; a 32-bit source's fourth byte is not used.
        const int64_t pixelStep = step * sourcePixelBytes_;
        const uint8_t* pixel = source + first * sourcePixelBytes_;
        // The fourth byte is already alpha here and is copied as it is, unlike a mask value, which
        // is inverted.
        if (RowsCarryAlpha()) {
            for (int64_t k = 0; k < width; ++k, pixel += pixelStep, out += 4) {
                out[0] = pixel[2];
                out[1] = pixel[1];
                out[2] = pixel[0];
                out[3] = pixel[3];
            }
            break;
        }
        if (mask == nullptr) {
            for (int64_t k = 0; k < width; ++k, pixel += pixelStep, out += 3) {
                out[0] = pixel[2];
                out[1] = pixel[1];
                out[2] = pixel[0];
            }
            break;
        }
        for (int64_t k = 0; k < width; ++k, pixel += pixelStep, out += 4) {
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
            // The mask is indexed by column, while pixel moves on by whole pixels in bytes; both
            // reach the same column.
            out[3] = static_cast<uint8_t>(255 - mask[first + k * step]);
        }
        break;
    }
    }
}
