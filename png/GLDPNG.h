// The PNG picture (ISO/IEC 15948): the graphic class TGLDPNG, which keeps its picture in a
// TBitmap and an alpha mask in a second, 8-bit TBitmap, and the encoder and decoder engines it
// runs for one save or load each.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Exceptions.h"
#include "GLDPNGFormat.h"
#include "GLDZLIB.h"
#include "GLDZLIBSlices.h"
#include "Graphic.h"
#include "RowSource.h"
#include "VEVStream.h"

VESK_DECLARE_EXCEPTION(EGLDPNG, EInvalidGraphic);

enum TGLDPNGCompress : uint8_t { pcStore, pcDefault, pcFastest, pcMax };
enum TGLDPNGFilter : uint8_t { fiAdaptive, fiNone, fiSub, fiUp, fiAverage, fiPaeth };
// puInch values are dots per inch, written as pixels per metre.
enum TGLDPNGPhysUnit : uint8_t { puNone, puMetre, puInch };

// A row of packed PNG pixels (size bytes) before filtering when writing and after reconstruction
// when reading; row counts from 0 across all interlace passes. The handler may change the bytes.
using TGLDPNGRowEvent = std::function<void(TObject* sender, uint8_t* buffer, int64_t size,
                                           int64_t row, const std::string& key)>;
// Asked when a file marks its rows as transformed; key comes in as RowKey.
using TGLDPNGKeyEvent = std::function<void(TObject* sender, std::string& key)>;

// Colour values with this high byte name a palette entry by its index in the low bits.
constexpr TColor PaletteIndexColor = 0x01000000;
constexpr TColor NoColor = -1;

class TGLDPNGWriteStream : public TGLDCustomWriteStream {
public:
    TGLDPNGWriteStream();
    const char* ClassName() const override { return "TGLDPNGWriteStream"; }

    static constexpr int32_t MinIDATSize = 256;
    static constexpr int32_t MaxIDATSize = 100000;
    // Raises EGLDPNG outside MinIDATSize .. MaxIDATSize and keeps the old value.
    void SetIDATSize(int32_t value);
    int32_t IDATSize() const { return idatSize_; }

    // Writes one chunk: length, type, data, CRC-32 of type and data.
    void WriteChunk(const char* type, const uint8_t* data, uint32_t length);

    // Encodes the picture rows gives (24 bits, or 32 with alpha, written as colour type 6) onto
    // stream with the settings as they stand, pulling the rows as the compression takes them;
    // MaskBitmap is not used.
    // Raises EGLDPNG, before writing, when Interlaced is set (the passes go over the whole picture
    // seven times) and for a picture without pixels.
    void WriteRows(TRowSource& rows, TStream& stream);

    TGLDPNGCompress CompressLevel = pcDefault;
    uint8_t Filter = fiNone;
    bool Interlaced = false;
    bool GrayScale = false;
    TColor BackgroundColor = NoColor;
    TColor TransColor = NoColor;
    std::string Comment;
    uint8_t PhysUnit = puNone;
    int32_t PhysX = 0;
    int32_t PhysY = 0;
    // Red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; 0 for none.
    int32_t SignificantBits = 0;
    std::string RowKey;
    TGLDPNGRowEvent OnEncodeRow;
    // An 8-bit bitmap of 255 - alpha, used when it fits the picture.
    TPersistent* MaskBitmap = nullptr;
    // Written as gAMA, cHRM, iCCP or sRGB (a profile outweighs an sRGB intent: never both), eXIf
    // and iTXt chunks; the resolution goes through PhysX and PhysY.
    TPictureMetadata Metadata;

protected:
    void EncodeImage() override;

private:
    // What the chunks before the image data need to know of the picture besides its rows.
    struct TPictureForm {
        int64_t Width = 0;
        int64_t Height = 0;
        TPixelFormat PixelFormat = pf24bit;
        HPALETTE Palette;
        bool Transparent = false;
        TColor TransparentColor = NoColor;
    };
    // Hands the filtered rows of the picture to the compression, in order.
    using TRowWriter = std::function<void(GLDZLIB::TSlicedDeflate& stream)>;

    void EncodePicture(const TPictureForm& form, const TRowWriter& writeRows);
    void ChooseLayout(const TPictureForm& form);
    void ChooseGraySamples(const TPictureForm& form);
    void WriteHeaderChunks(const TPictureForm& form);
    void WriteTextChunk();
    void WriteColourChunks();
    void WriteMetadataChunks();
    void WritePrivateChunk();
    void WriteSignificantBitsChunk();
    void WritePaletteChunk(const TPictureForm& form);
    void WriteBackgroundChunk(const TPictureForm& form);
    void WriteTransparencyChunk(const TPictureForm& form);
    void WritePhysicalSizeChunk();
    void WriteImageData(const TPictureForm& form, const TRowWriter& writeRows);
    void WritePasses(const TBitmap& source, GLDZLIB::TSlicedDeflate& stream);
    // Pulls the rows of a slice at a time from rows_.
    void PullRows(GLDZLIB::TSlicedDeflate& stream);
    // Packs, filters and compresses one row (PackRow's arguments) as row number rowNumber of
    // a picture height rows high.
    void EncodeRow(const uint8_t* source, const uint8_t* mask, int64_t width, int64_t first,
                   int64_t step, int64_t rowNumber, int64_t height, GLDZLIB::TSlicedDeflate& stream);
    // Collects the zlib stream into IDAT chunks of idatSize_ bytes.
    void AppendImageData(const uint8_t* data, size_t size);
    // Samples pixels first + k * step (k < width) of a bitmap row, with its mask row when the
    // mask is written, into CurRow as packed PNG pixels.
    void PackRow(const uint8_t* source, const uint8_t* mask, int64_t width, int64_t first,
                 int64_t step);
    bool RowsAreKeyed() const { return !RowKey.empty() && OnEncodeRow != nullptr; }
    bool RowsCarryAlpha() const { return rows_ != nullptr && rows_->Channels() == 4; }

    TGLDZDeflate deflate_;
    // The picture's rows during WriteRows.
    TRowSource* rows_ = nullptr;
    int32_t idatSize_ = 32768;
    const TBitmap* mask_ = nullptr;
    bool alphaWritten_ = false;
    bool grayWritten_ = false;
    int bitDepth_ = 8;
    int colorType_ = 2;
    int pngBitsPerPixel_ = 24;
    int sourceBits_ = 24;
    // Bytes per source pixel for 24- and 32-bit sources.
    int sourcePixelBytes_ = 3;
    // The grey sample each palette index stands for, when greyscale is written.
    std::array<uint8_t, 256> graySamples_{};
    bool graySamplesIdentity_ = true;
    std::unique_ptr<uint32_t[]> rowBlock_;
    std::vector<uint8_t> idatBuffer_;
    size_t idatFill_ = 0;
};

class TGLDPNGReadStream : public TGLDCustomReadStream {
public:
    TGLDPNGReadStream();
    const char* ClassName() const override { return "TGLDPNGReadStream"; }

    // Settings from the graphic.
    std::string RowKey;
    TGLDPNGKeyEvent OnRowKeyRequest;
    TGLDPNGRowEvent OnDecodeRow;
    // Receives the alpha channel (255 - alpha) when it is a TBitmap.
    TPersistent* MaskBitmap = nullptr;
    // The file's ICC profile, EXIF block, XMP packet, gamma, chromaticities and sRGB intent;
    // damaged blocks are named in its Warnings.
    TPictureMetadata Metadata;
    // Walks the chunks without decoding the image data: the first image data chunk is checked
    // against the data left as a decoding checks it, then passed over like any other chunk, and
    // the bitmap is left as it was. ImageDataOffset and ImageDataLength say where it lies.
    bool SkipImageData = false;

    // What the file said.
    bool AlphaChannel() const { return alpha_; }
    bool GrayScale() const { return gray_; }
    bool Interlaced() const { return interlace_ != 0; }
    double Gamma() const { return Metadata.Gamma.value_or(0); }
    int32_t SignificantBits() const { return significantBits_; }
    TColor BackgroundColor() const { return background_; }
    // A single transparent colour (red in the low byte), or NoColor.
    TColor TransColor() const { return reportedTransColor_; }
    // The first image data chunk's data: its offset from the start of the data read (a
    // MacBinary header counted) and its length; an offset of 0 when there was none.
    int64_t ImageDataOffset() const { return imageDataOffset_; }
    uint32_t ImageDataLength() const { return imageDataLength_; }
    // How a reconstructed row becomes bitmap pixels, and the bits of one of its pixels.
    int PngBitsPerPixel() const { return pngBitsPerPixel_; }

    // Pixel converter: packed PNG row to bitmap pixels, with 255 - alpha into alpha when the
    // image has an alpha channel.
    using TPixelConverter = void (*)(const uint8_t* png, uint8_t* pixels, uint8_t* alpha,
                                     int64_t width);
    TPixelConverter PixelConverter() const { return convert_; }
    // Row store of an interlaced pass: pixels k = 0 .. width - 1 go to first + k * step.
    using TRowStore = void (*)(const uint8_t* pixels, uint8_t* row, int64_t width, int64_t first,
                               int64_t step);

protected:
    void DecodeImage() override;
    void PrepareBitmap() override;

private:
    void ResetState();
    void ReadSignature();
    void WalkChunks();
    void HandleChunk(uint32_t type);
    void HandleHeader();
    void CheckHeader(uint8_t colorType, uint8_t compression, uint8_t filter, uint8_t interlace);
    void ChooseRowProcedures();
    void HandlePalette();
    void HandleTransparency();
    void HandleBackground();
    void HandleGamma();
    void HandleChromaticities();
    void HandleSrgb();
    void HandleSignificantBits();
    void HandlePhysicalSize();
    void HandleText();
    void HandleIccProfile();
    void HandleExif();
    void HandleInternationalText();
    // The rest of the current chunk, or none when the file cannot hold that much.
    std::optional<std::string> ChunkRest();
    void HandlePrivate();
    void HandleImageData();
    void PassOverImageData();
    void RequireImageData() const;
    bool DecodeRows();
    bool DecodePass(const GLDPNG::TPassGeometry& pass, int64_t passWidth, int64_t passRows,
                    int64_t& rowNumber);
    void StoreRow(int64_t y, const uint8_t* png, int64_t passWidth, int64_t firstColumn,
                  int64_t columnStep);
    void AllocateRows();
    void CheckDataSuffices() const;
    void SettlePaletteAlpha();
    void ApplyTransparency();
    void FillMaskFromPalette();
    TColor TableColor(int index) const;
    // Chunk reads never go past the current chunk's data: what is not there reads as 0.
    bool ChunkHas(int64_t count) const { return bytesLeft_ >= count; }
    bool FitsBitDepth(uint16_t sample) const { return bitDepth_ == 16 || sample >> bitDepth_ == 0; }
    uint8_t ChunkByte();
    uint16_t ChunkWord();
    uint32_t ChunkLong();
    void ChunkBytes(void* destination, int64_t count);
    uint16_t ChunkSample();
    TColor ChunkColor();
    static int FillFromIDAT(TGLDZInflate& record);

    TGLDZInflate inflate_;
    std::unique_ptr<uint8_t[]> rowBlock_;
    uint8_t* convertedRow_ = nullptr;
    uint8_t* alphaRow_ = nullptr;
    int64_t bytesLeft_ = 0;
    int64_t imageDataOffset_ = 0;
    uint32_t imageDataLength_ = 0;
    bool headerSeen_ = false;
    bool dataDone_ = false;
    bool endSeen_ = false;
    bool paletteSeen_ = false;
    bool privateSeen_ = false;
    bool iccSeen_ = false;
    std::string activeKey_;
    bool alpha_ = false;
    bool gray_ = false;
    bool paletteAlpha_ = false;
    uint8_t interlace_ = 0;
    int colorType_ = -1;
    int bitDepth_ = 0;
    int pngBitsPerPixel_ = 0;
    TBitmap* mask_ = nullptr;
    int32_t significantBits_ = 0;
    TColor background_ = NoColor;
    // For palette images the bitmap's form: PaletteIndexColor + index.
    TColor transColor_ = NoColor;
    TColor reportedTransColor_ = NoColor;
    bool paletteAlphaRead_ = false;
    std::array<uint8_t, 256> paletteAlphaTable_{};
    TPixelConverter convert_ = nullptr;
    TRowStore storePixels_ = nullptr;
};

class TGLDPNG : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()

    TGLDPNG();
    ~TGLDPNG() override;

    // Copies the picture only; the settings stay. A bitmap that declares straight alpha brings it
    // as the alpha channel.
    void Assign(TPersistent* source) override;
    void AssignTo(TPersistent* dest) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    void SetPalette(HPALETTE value) override;
    void SetTransparent(bool value) override;
    // A failed load leaves the picture, the mask and the settings as they were.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    // Writes the picture rows gives instead of the held one, as SaveToStream writes a 24-bit
    // bitmap of those pixels, with these settings and metadata; the alpha channel is left out.
    void SaveRowsToStream(TRowSource& rows, TStream& stream);
    void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                 const HPALETTE& palette) override;
    void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                               HPALETTE& palette) override;

    TBitmap& Bitmap() { return *bitmap_; }
    const TBitmap& Bitmap() const { return *bitmap_; }
    // 255 - alpha per pixel, 8 bits; part of the picture when AlphaChannel is true.
    TBitmap& AlphaBitmap() { return *alphaBitmap_; }
    const TBitmap& AlphaBitmap() const { return *alphaBitmap_; }

    // Checked against 256 .. 100000 when saving.
    int32_t IDATSize() const { return idatSize_; }
    void SetIDATSize(int32_t value) { idatSize_ = value; }
    TGLDPNGCompress CompressLevel() const { return compressLevel_; }
    void SetCompressLevel(TGLDPNGCompress value) { compressLevel_ = value; }
    TGLDPNGFilter Filter() const { return filter_; }
    void SetFilter(TGLDPNGFilter value) { filter_ = value; }
    bool Interlaced() const { return interlaced_; }
    void SetInterlaced(bool value) { interlaced_ = value; }
    bool GrayScale() const { return grayScale_; }
    void SetGrayScale(bool value) { grayScale_ = value; }
    bool AlphaChannel() const { return alphaChannel_; }
    void SetAlphaChannel(bool value) { alphaChannel_ = value; }
    int32_t SourceBits() const { return sourceBits_; }
    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor value) { backgroundColor_ = value; }
    TColor TransColor() const { return transColor_; }
    void SetTransColor(TColor value) { transColor_ = value; }
    const std::string& Comment() const { return comment_; }
    void SetComment(std::string value) { comment_ = std::move(value); }
    // The gAMA value, kept in Metadata.Gamma; 0 for none.
    double Gamma() const { return Metadata.Gamma.value_or(0); }
    void SetGamma(double value) { Metadata.Gamma = value > 0 ? std::optional<double>(value) : std::nullopt; }
    const std::string& RowKey() const { return rowKey_; }
    void SetRowKey(std::string value) { rowKey_ = std::move(value); }
    int32_t SignificantBits() const { return significantBits_; }
    void SetSignificantBits(int32_t value) { significantBits_ = value; }
    TGLDPNGPhysUnit PhysUnit() const { return physUnit_; }
    void SetPhysUnit(TGLDPNGPhysUnit value) { physUnit_ = value; }
    int32_t PhysX() const { return physX_; }
    void SetPhysX(int32_t value) { physX_ = value; }
    int32_t PhysY() const { return physY_; }
    void SetPhysY(int32_t value) { physY_ = value; }
    bool MacBinaryCheck() const { return macBinaryCheck_; }
    void SetMacBinaryCheck(bool value) { macBinaryCheck_ = value; }

    TGLDPNGKeyEvent OnRowKeyRequest;
    TGLDPNGRowEvent OnEncodeRow;
    TGLDPNGRowEvent OnDecodeRow;

protected:
    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    HPALETTE GetPalette() const override;

private:
    void PictureChanged();
    void SyncTransparency();
    void HandOverSettings(TGLDPNGWriteStream& encoder, int32_t significantBits) const;
    void TakeOverSettings(const TGLDPNGReadStream& decoder);

    bool syncing_ = false;
    int32_t idatSize_ = 32768;
    TGLDPNGCompress compressLevel_ = pcDefault;
    TGLDPNGFilter filter_ = fiNone;
    bool interlaced_ = false;
    bool grayScale_ = false;
    std::unique_ptr<TBitmap> alphaBitmap_;
    std::unique_ptr<TBitmap> bitmap_;
    bool alphaChannel_ = false;
    int32_t sourceBits_ = 0;
    TColor backgroundColor_ = NoColor;
    TColor transColor_ = NoColor;
    std::string comment_;
    std::string rowKey_;
    int32_t significantBits_ = 0;
    TGLDPNGPhysUnit physUnit_ = puNone;
    int32_t physX_ = 0;
    int32_t physY_ = 0;
    bool macBinaryCheck_ = true;
};

// The metadata a decoding found, as TGLDPNG keeps it: the blocks, and the density when the
// physical size chunk gives one in metres.
TPictureMetadata MetadataOfDecoding(const TGLDPNGReadStream& decoder);

// The picture as pf32bit pixels whose fourth byte is the straight opacity: from the alpha channel
// when the picture has one, else fully opaque (a transparent colour is not applied).
std::shared_ptr<TBitmapImage> PictureWithOpacity(const TGLDPNG& png);

// The unit's start and end: register "PNG" ("PNG Format") with TGLDPNG, and remove it.
void StartGLDPNG();
void FinishGLDPNG();
