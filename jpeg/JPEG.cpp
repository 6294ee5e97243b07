/*
 * Holds a JPEG picture as compressed bytes, as a decoded bitmap, or as both, and makes one from
 * the other when it is needed. Loading reads only the header and metadata; DIBNeeded decodes on
 * first use, and SaveToStream compresses only when no bytes are held. Decoder settings drop a
 * bitmap that the bytes can make again, while encoder settings decode first and then drop the
 * bytes. The size getters prefer the bitmap and otherwise calculate from the header sizes, the
 * scale and the orientation. data_ may hold an empty vector but is never null.
 */
#include "JPEG.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "BitmapRowSource.h"
#include "Canvas.h"
#include "JPEGCmyk.h"
#include "JPEGCodec.h"
#include "JPEGRowWriter.h"
#include "MetadataEdit.h"
#include "Orientation.h"
#include "PixelLimit.h"
#include "Streams.h"
#include "Translate.h"

const TGraphicClassInfo TJPEGImage::Class{"TJPEGImage", &TGraphic::Class, CreateGraphic<TJPEGImage>};

namespace {

unsigned ScaleDenominator(TJPEGScale scale)
{
    // The enum's value is the exponent: 0 gives 1 and 3 gives 8.
    return 1u << static_cast<unsigned>(scale);
}

HPALETTE ColorMapPalette(const jpeg_decompress_struct& info)
{
    TLogPalette description;
    const bool grey = info.out_color_components == 1;
    for (int i = 0; i < info.actual_number_of_colors; ++i) {
        // A BGR output keeps its colour map in output order: blue, green, red.
        const uint8_t first = info.colormap[0][i];
        const uint8_t second = info.colormap[grey ? 0 : 1][i];
        const uint8_t third = info.colormap[grey ? 0 : 2][i];
        // Palette entries start with red, so the order is turned round. A grey map has a single
        // component, which fills all three.
        description.palPalEntry.push_back({third, second, first, 0});
    }
    return CreatePalette(description);
}

void CmykRowsToBgr(const std::vector<uint8_t>& cmyk, const TCmykConversion& conversion, TBitmap& bitmap)
{
    const size_t width = static_cast<size_t>(bitmap.Width());
    // The CMYK rows lie without padding, 4 bytes per pixel: at a width of 100, row 2 starts at
    // byte 800. The bitmap's rows are found through ScanLine instead, as they may be padded.
    for (int y = 0; y < bitmap.Height(); ++y)
        conversion.Convert(&cmyk[4 * width * static_cast<size_t>(y)], bitmap.ScanLine(y), bitmap.Width());
}

[[noreturn]] void RaiseTooLarge(const TJpegDecodeJob& job)
{
    throw EJPEG(Format("JPEG picture of %d x %d pixels is too large to hold", job.Width, job.Height));
}

std::unique_ptr<TBitmap> Decode(const std::vector<uint8_t>& data, const TJpegDecodeSettings& settings,
                                int orientation, const std::string& cmykProfile)
{
    TJpegDecodeJob job;
    job.Settings = settings;
    job.Data = data.data();
    job.Size = data.size();
    // The header pass comes first because it settles the width, height and kind of output by which
    // the buffers below are sized.
    RaiseIfDecodingFailed(job, RunJpegDecodeHeader(&job));

    // The decoder fills every row, so the picture is not painted white first.
    auto bitmap = std::make_unique<TBitmap>();
    std::vector<uint8_t> cmyk;
    std::vector<uint8_t*> rows;
    try {
        const bool indexed = job.Output == TJpegOutput::Indexed;
        bitmap->SetImage(NewBitmapImage(job.Width, job.Height, indexed ? pf8bit : pf24bit,
                                        indexed ? ColorMapPalette(job.Info) : nullptr));
        // CMYK needs a buffer of its own: its pixels take 4 bytes, and the bitmap's take 3.
        if (job.Output == TJpegOutput::Cmyk)
            cmyk.resize(4 * static_cast<size_t>(job.Width) * static_cast<size_t>(job.Height));
        rows.resize(static_cast<size_t>(job.Height));
    } catch (const EOutOfMemory&) {
        RaiseTooLarge(job);
    } catch (const std::bad_alloc&) {
        RaiseTooLarge(job);
    }
    // These pointers lead into cmyk or the bitmap, so neither may be resized or replaced until
    // RunJpegDecodeRows has returned.
    for (int y = 0; y < job.Height; ++y) {
        rows[static_cast<size_t>(y)] =
            job.Output == TJpegOutput::Cmyk
                ? &cmyk[4 * static_cast<size_t>(job.Width) * static_cast<size_t>(y)]
                : bitmap->ScanLine(y);
    }
    job.Rows = rows.data();
    RaiseIfDecodingFailed(job, RunJpegDecodeRows(&job));
    // libjpeg stops early only when its source suspends, which ours never does.
    VESK_ASSERT(job.RowsDone == job.Height, "JPEG rows stopped early");
    // Conversion waits for the rows and writes them into the bitmap, so it has to precede the
    // turning.
    if (job.Output == TJpegOutput::Cmyk)
        CmykRowsToBgr(cmyk, TCmykConversion(cmykProfile, job.Info.saw_Adobe_marker != 0), *bitmap);
    TurnUpright(*bitmap, orientation);
    return bitmap;
}

}  // namespace

void RaiseJpegError(int code)
{
    throw EJPEG(Format(Tr("TJPEGImage", "JPEG エラー #%d"), code));
}

TJPEGImage::TJPEGImage() : data_(std::make_shared<const std::vector<uint8_t>>())
{
}

TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Assign(TPersistent* source)
{
    if (source == nullptr) {
        DropData();
        bitmap_.reset();
        Changed(this);
    } else if (auto* jpeg = dynamic_cast<TJPEGImage*>(source)) {
        // Without this, resetting bitmap_ below would destroy the picture that is about to be
        // copied.
        if (jpeg == this) return;
        // The const bytes are shared, with the header sizes, orientation and profile that belong
        // to them; a decoded bitmap is assigned to a new TBitmap, so each picture owns its own.
        data_ = jpeg->data_;
        headerWidth_ = jpeg->headerWidth_;
        headerHeight_ = jpeg->headerHeight_;
        orientation_ = jpeg->orientation_;
        cmykProfile_ = jpeg->cmykProfile_;
        bitmap_.reset();
        if (jpeg->bitmap_) {
            bitmap_ = std::make_unique<TBitmap>();
            bitmap_->Assign(jpeg->bitmap_.get());
        }
        quality_ = jpeg->quality_;
        progressiveEncoding_ = jpeg->progressiveEncoding_;
        grayscale_ = jpeg->grayscale_;
        performance_ = jpeg->performance_;
        pixelFormat_ = jpeg->pixelFormat_;
        progressiveDisplay_ = jpeg->progressiveDisplay_;
        scale_ = jpeg->scale_;
        smoothing_ = jpeg->smoothing_;
        Changed(this);
    } else if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        // The old bytes show another picture. Without them, SaveToStream compresses the new bitmap
        // instead of writing them back.
        DropData();
        bitmap_ = std::make_unique<TBitmap>();
        bitmap_->Assign(bitmap);
        Changed(this);
    } else {
        TGraphic::Assign(source);
    }
}

void TJPEGImage::AssignTo(TPersistent* dest)
{
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        if (Empty()) {
            bitmap->Assign(nullptr);
            return;
        }
        // Bitmap() decodes if need be, so the target receives the scaled and upright picture.
        bitmap->Assign(&Bitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

void TJPEGImage::LoadFromStream(TStream& stream)
{
    auto data = std::make_shared<const std::vector<uint8_t>>(ReadToEnd(stream));
    if (data->empty()) throw EJPEG("JPEG data missing: the file is empty");
    TJpegDecodeJob job;
    job.Data = data->data();
    job.Size = data->size();
    // ReadJpegMetadata and TakeCmykProfile work from the markers kept in job.Info, so they have to
    // be saved during this pass.
    job.SaveMarkers = true;
    RaiseIfDecodingFailed(job, RunJpegReadSize(&job));
    CheckPicturePixels(static_cast<uint64_t>(job.Width), static_cast<uint64_t>(job.Height));
    TPictureMetadata metadata = ReadJpegMetadata(job.Info);
    std::string cmykProfile = TakeCmykProfile(job.Info, metadata);
    // 1 means stored upright. It also stands in when the metadata names no orientation or turning
    // is switched off.
    const int orientation = AutoOrient ? PictureOrientation(metadata).value_or(1) : 1;
    metadata.StoredOrientationKept = !AutoOrient;
    // Reading and checking are finished, so a file refused above leaves the old picture in place.
    data_ = std::move(data);
    headerWidth_ = job.Width;
    headerHeight_ = job.Height;
    orientation_ = orientation;
    cmykProfile_ = std::move(cmykProfile);
    Metadata = std::move(metadata);
    // Has to follow the new data_: FreeBitmap keeps the bitmap while no bytes are held, and a
    // bitmap assigned earlier would then hide the loaded picture.
    FreeBitmap();
    Changed(this);
}

void TJPEGImage::SaveToStream(TStream& stream)
{
    // Bytes already held are written unchanged, so loading and saving loses no quality. Compress
    // stores its result in data_, and a second save reuses it. For an empty picture data_ stays
    // empty and the size written is 0.
    if (data_->empty()) Compress();
    stream.WriteBuffer(data_->data(), static_cast<int64_t>(data_->size()));
}

void TJPEGImage::Compress()
{
    if (!bitmap_ || bitmap_->Empty()) {
        DropData();
        return;
    }
    TBitmap working;
    // The change to 24 bits is made on a copy, so bitmap_ keeps its own pixel format.
    working.Assign(bitmap_.get());
    working.SetPixelFormat(pf24bit);
    TBitmapRowSource rows(working.Image());
    TMemoryStream compressed;
    EncodeJpegRows(rows, compressed, {quality_, progressiveEncoding_, grayscale_}, Metadata);
    data_ = std::make_shared<const std::vector<uint8_t>>(compressed.Memory(),
                                                         compressed.Memory() + compressed.Size());
    // The header sizes must describe the new bytes, because GetWidth and GetHeight use them once
    // the bitmap is dropped.
    headerWidth_ = working.Width();
    headerHeight_ = working.Height();
    // The rows came from an upright bitmap, so decoding these bytes must not turn them again.
    orientation_ = 1;
}

void TJPEGImage::DIBNeeded()
{
    if (bitmap_ || data_->empty()) return;
    const TJpegDecodeSettings settings{grayscale_, pixelFormat_ == jf8Bit,
                                       performance_ == jpBestSpeed, smoothing_,
                                       ScaleDenominator(scale_)};
    // The bytes stay beside the bitmap, which is why later decoder settings can drop it. If
    // decoding raises, bitmap_ remains null and the next call tries again.
    bitmap_ = Decode(*data_, settings, orientation_, cmykProfile_);
}

TBitmap& TJPEGImage::Bitmap()
{
    DIBNeeded();
    // An empty picture gets a blank bitmap so that there is something to refer to. The reference
    // ends when the bitmap is dropped or replaced, as by a load or a changed decoder setting.
    if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
    return *bitmap_;
}

void TJPEGImage::Draw(TCanvas& canvas, const TRect& rect)
{
    if (Empty()) return;
    canvas.StretchDraw(rect, Bitmap());
}

void TJPEGImage::SetWidth(int)
{
    throw EInvalidGraphic("JPEG pictures cannot be resized");
}

void TJPEGImage::SetHeight(int)
{
    throw EInvalidGraphic("JPEG pictures cannot be resized");
}

void TJPEGImage::SetCompressionQuality(int value)
{
    const auto stored = static_cast<uint8_t>(value);
    // The test is made on the narrowed value, the form that is stored. An unchanged quality keeps
    // the bytes and spares a lossy compression.
    if (stored == quality_) return;
    quality_ = stored;
    RecompressLater();
}

void TJPEGImage::SetProgressiveEncoding(bool value)
{
    if (value == progressiveEncoding_) return;
    progressiveEncoding_ = value;
    RecompressLater();
}

void TJPEGImage::SetGrayscale(bool value)
{
    if (value == grayscale_) return;
    grayscale_ = value;
    // Grey applies in both directions: DIBNeeded passes it to the decoder and Compress to the
    // encoder. Without bytes the bitmap stays as it is, and the setting takes effect at the next
    // compression.
    FreeBitmap();
}

void TJPEGImage::SetPerformance(TJPEGPerformance value)
{
    if (value == performance_) return;
    performance_ = value;
    FreeBitmap();
}

void TJPEGImage::SetPixelFormat(TJPEGPixelFormat value)
{
    if (value == pixelFormat_) return;
    pixelFormat_ = value;
    FreeBitmap();
}

void TJPEGImage::SetScale(TJPEGScale value)
{
    if (value == scale_) return;
    scale_ = value;
    FreeBitmap();
}

void TJPEGImage::SetSmoothing(bool value)
{
    if (value == smoothing_) return;
    smoothing_ = value;
    FreeBitmap();
}

bool TJPEGImage::GetEmpty() const
{
    return data_->empty() && (!bitmap_ || bitmap_->Empty());
}

// The decoder rounds scaled sizes up; an orientation of 5 to 8 turns the picture a quarter round.
int TJPEGImage::GetWidth() const
{
    // A held bitmap is already scaled and turned, so its width is final.
    if (bitmap_) return bitmap_->Width();
    const int denominator = static_cast<int>(ScaleDenominator(scale_));
    const int side = OrientationSwapsSides(orientation_) ? headerHeight_ : headerWidth_;
    // Rounds up: 1001 at a denominator of 8 gives 1008 / 8 = 126. A stored 4000 x 3000 with
    // orientation 6 and denominator 2 reports a width of 1500 and a height of 2000, without
    // decoding.
    return (side + denominator - 1) / denominator;
}

int TJPEGImage::GetHeight() const
{
    if (bitmap_) return bitmap_->Height();
    const int denominator = static_cast<int>(ScaleDenominator(scale_));
    const int side = OrientationSwapsSides(orientation_) ? headerWidth_ : headerHeight_;
    return (side + denominator - 1) / denominator;
}

HPALETTE TJPEGImage::GetPalette() const
{
    // Asking does not decode, so the answer is null until a bitmap is held.
    return bitmap_ ? bitmap_->Palette() : nullptr;
}

// Settings that change how the bytes decode drop the decoded picture, but only when the bytes
// can make it again.
void TJPEGImage::FreeBitmap()
{
    if (!data_->empty()) bitmap_.reset();
}

// Encoder settings apply to the next compression; a picture held only as bytes is decoded first
// so that it can be compressed again.
void TJPEGImage::RecompressLater()
{
    // The order matters: the bytes may be the only copy of the picture, and dropping them first
    // would leave nothing to compress.
    DIBNeeded();
    DropData();
}

// Without bytes, a held bitmap is already upright.
void TJPEGImage::DropData()
{
    // A new empty vector replaces the pointer, so another picture sharing the old bytes keeps
    // them.
    data_ = std::make_shared<const std::vector<uint8_t>>();
    orientation_ = 1;
    cmykProfile_.clear();
}
