// jpeg/: the JPEG format, a graphic class of the graphics core with the libjpeg codec under it.
//
// JPEG pictures through libjpeg. The graphic holds the compressed bytes and, once decoded or
// assigned, a bitmap; loading stores the bytes (and reads the header for the size), decoding
// waits until the picture is drawn or turned into a bitmap, saving compresses the bitmap when no
// bytes are held.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Exceptions.h"

// libjpeg's errors, with its message code: "JPEG エラー #%d".
VESK_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic);
[[noreturn]] void RaiseJpegError(int code);

enum TJPEGPerformance { jpBestQuality, jpBestSpeed };
enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// Colours a quantised decoding uses at most.
constexpr int JPEGQuantizedColors = 236;

class TJPEGImage : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()

    TJPEGImage();
    ~TJPEGImage() override;

    // A TJPEGImage: shares its bytes, bitmap and settings. A TBitmap: drops the bytes and keeps a
    // copy of the bitmap. Null: empty. Anything else is asked to assign itself.
    void Assign(TPersistent* source) override;
    // A TBitmap receives the decoded picture.
    void AssignTo(TPersistent* dest) override;

    // Stores the rest of the stream after checking its header; EJPEG when it is not a JPEG file.
    // Metadata receives the file's EXIF, XMP, ICC profile and density; with AutoOrient the
    // picture is decoded upright as its EXIF orientation says. A CMYK file's profile does not
    // stay in Metadata: the picture decodes to sRGB through it.
    void LoadFromStream(TStream& stream) override;
    // Writes the compressed bytes, compressing the bitmap first when none are held. A picture
    // without pixels writes nothing. A compression writes Metadata as it stands (EXIF, XMP, ICC
    // profile and density); a block too large for JPEG markers is left out with a warning added
    // to Metadata.Warnings.
    void SaveToStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // JPEG pictures are not resized in place: EInvalidGraphic.
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    // The quality keeps the low 8 bits of the value, as stored in a byte.
    int CompressionQuality() const { return quality_; }
    void SetCompressionQuality(int value);
    bool ProgressiveEncoding() const { return progressiveEncoding_; }
    void SetProgressiveEncoding(bool value);
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool value);
    TJPEGPerformance Performance() const { return performance_; }
    void SetPerformance(TJPEGPerformance value);
    TJPEGPixelFormat PixelFormat() const { return pixelFormat_; }
    void SetPixelFormat(TJPEGPixelFormat value);
    bool ProgressiveDisplay() const { return progressiveDisplay_; }
    void SetProgressiveDisplay(bool value) { progressiveDisplay_ = value; }
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale value);
    bool Smoothing() const { return smoothing_; }
    void SetSmoothing(bool value);

    // Compresses the held bitmap now (the bytes are kept until the picture changes).
    void Compress();
    // Decodes the held bytes now, when no bitmap is held.
    void DIBNeeded();
    // The decoded (or assigned) picture; decodes first when needed.
    TBitmap& Bitmap();
    const std::vector<uint8_t>& Data() const { return *data_; }

protected:
    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    HPALETTE GetPalette() const override;

private:
    void FreeBitmap();
    void RecompressLater();
    void DropData();

    std::shared_ptr<const std::vector<uint8_t>> data_;
    std::unique_ptr<TBitmap> bitmap_;
    int headerWidth_ = 0;
    int headerHeight_ = 0;
    // The EXIF orientation the held bytes decode with: 1 keeps the stored pixels.
    int orientation_ = 1;
    // The CMYK profile the held bytes decode through; "" for other files and unusable profiles.
    std::string cmykProfile_;
    uint8_t quality_ = 90;
    bool progressiveEncoding_ = false;
    bool grayscale_ = false;
    TJPEGPerformance performance_ = jpBestQuality;
    TJPEGPixelFormat pixelFormat_ = jf24Bit;
    bool progressiveDisplay_ = false;
    TJPEGScale scale_ = jsFullSize;
    bool smoothing_ = true;
};
