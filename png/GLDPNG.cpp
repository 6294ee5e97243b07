// The PNG graphic class: the picture lives in a TBitmap; saving and loading run one encoder or
// decoder engine each.
#include "GLDPNG.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Canvas.h"
#include "Icon.h"
#include "Picture.h"
#include "PixelConvert.h"

const TGraphicClassInfo TGLDPNG::Class{"TGLDPNG", &TGraphic::Class, CreateGraphic<TGLDPNG>};

namespace {

constexpr int32_t SignificantBits555 = 0x05050505;
constexpr int32_t SignificantBits565 = 0x05050605;

// Progress of an engine arrives through the bitmap it works on, for the length of one operation.
class TProgressForwarding {
public:
    TProgressForwarding(TBitmap& bitmap, const TProgressEvent& handler) : bitmap_(bitmap)
    {
        if (handler) bitmap_.OnProgress = handler;
    }
    ~TProgressForwarding() { bitmap_.OnProgress = nullptr; }
    TProgressForwarding(const TProgressForwarding&) = delete;
    TProgressForwarding& operator=(const TProgressForwarding&) = delete;

private:
    TBitmap& bitmap_;
};

// PNG-compressed icon pictures: the colours as 32-bit pixels with the opacity from the mask.
std::shared_ptr<TBitmapImage> DecodeIconPng(const uint8_t* data, size_t size)
{
    TMemoryViewStream stream(data, static_cast<int64_t>(size));
    TGLDPNG png;
    png.LoadFromStream(stream);
    return PictureWithOpacity(png);
}

// The mask of a bitmap whose fourth byte is declared straight alpha, as the engines keep it
// (255 - alpha); none for any other bitmap.
std::shared_ptr<TBitmapImage> MaskOfDeclaredAlpha(const TBitmap* bitmap)
{
    if (bitmap == nullptr || bitmap->Empty() || bitmap->PixelFormat() != pf32bit ||
        bitmap->AlphaFormat() != afDefined)
        return nullptr;
    const TBitmapImage& colors = bitmap->Image();
    auto mask = NewBitmapImage(colors.Width, colors.Height, pf8bit);
    for (int y = 0; y < colors.Height; ++y) {
        const uint8_t* pixel = colors.Row(y);
        uint8_t* row = mask->Row(y);
        for (int x = 0; x < colors.Width; ++x) row[x] = static_cast<uint8_t>(255 - pixel[4 * x + 3]);
    }
    return mask;
}

}  // namespace

std::shared_ptr<TBitmapImage> PictureWithOpacity(const TGLDPNG& png)
{
    const TBitmapImage& colors = png.Bitmap().Image();
    auto image = NewBitmapImage(colors.Width, colors.Height, pf32bit);
    const bool hasAlpha = png.AlphaChannel() && !png.AlphaBitmap().Empty();
    for (int y = 0; y < colors.Height; ++y) {
        uint8_t* row = image->Row(y);
        RowToBGRA(colors, y, row);
        const uint8_t* transparency = hasAlpha ? png.AlphaBitmap().ScanLine(y) : nullptr;
        for (int x = 0; x < colors.Width; ++x)
            row[4 * x + 3] = transparency ? static_cast<uint8_t>(255 - transparency[x]) : 255;
    }
    return image;
}

TGLDPNG::TGLDPNG() : alphaBitmap_(std::make_unique<TBitmap>()), bitmap_(std::make_unique<TBitmap>())
{
}

TGLDPNG::~TGLDPNG() = default;

bool TGLDPNG::GetEmpty() const
{
    return bitmap_->Empty();
}

int TGLDPNG::GetWidth() const
{
    return bitmap_->Width();
}

int TGLDPNG::GetHeight() const
{
    return bitmap_->Height();
}

HPALETTE TGLDPNG::GetPalette() const
{
    return bitmap_->Palette();
}

void TGLDPNG::SetWidth(int value)
{
    bitmap_->SetWidth(value);
}

void TGLDPNG::SetHeight(int value)
{
    bitmap_->SetHeight(value);
}

void TGLDPNG::SetPalette(HPALETTE value)
{
    bitmap_->SetPalette(std::move(value));
}

void TGLDPNG::Draw(TCanvas& canvas, const TRect& rect)
{
    canvas.StretchDraw(rect, *bitmap_);
}

void TGLDPNG::AssignTo(TPersistent* dest)
{
    dest->Assign(bitmap_.get());
}

void TGLDPNG::Assign(TPersistent* source)
{
    bitmap_->Assign(source);
    if (auto mask = MaskOfDeclaredAlpha(dynamic_cast<const TBitmap*>(source))) {
        alphaBitmap_->SetImage(std::move(mask));
        alphaChannel_ = true;
    }
    PictureChanged();
}

void TGLDPNG::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                      const HPALETTE& palette)
{
    bitmap_->LoadFromClipboardFormat(format, data, palette);
    PictureChanged();
}

void TGLDPNG::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                                    HPALETTE& palette)
{
    bitmap_->SaveToClipboardFormat(format, data, palette);
}

void TGLDPNG::PictureChanged()
{
    SetPaletteModified(true);
    if (Transparent() != bitmap_->Transparent())
        SyncTransparency();
    else
        Changed(this);
}

void TGLDPNG::SetTransparent(bool value)
{
    if (!syncing_ && bitmap_->Transparent() != value) bitmap_->SetTransparent(value);
    TGraphic::SetTransparent(value);
}

// Copies the bitmap's transparency to the graphic without writing it back.
void TGLDPNG::SyncTransparency()
{
    syncing_ = true;
    try {
        SetTransparent(bitmap_->Transparent());
    } catch (...) {
        syncing_ = false;
        throw;
    }
    syncing_ = false;
}

void TGLDPNG::SaveToStream(TStream& stream)
{
    TGLDPNGWriteStream encoder;
    TBitmap* written = bitmap_.get();
    int32_t significantBits = significantBits_;
    // Formats the encoder cannot take row by row go out as 24 bits, with the precision they had.
    TBitmap converted;
    switch (bitmap_->PixelFormat()) {
    case pf1bit:
    case pf4bit:
    case pf8bit:
    case pf24bit:
    case pf32bit:
        break;
    default:
        if (bitmap_->PixelFormat() == pf15bit) significantBits = SignificantBits555;
        if (bitmap_->PixelFormat() == pf16bit) significantBits = SignificantBits565;
        converted.Assign(bitmap_.get());
        converted.SetPixelFormat(pf24bit);
        written = &converted;
        break;
    }
    HandOverSettings(encoder, significantBits);
    TProgressForwarding forwarding(*written, OnProgress);
    encoder.WriteImage(written, stream);
}

void TGLDPNG::SaveRowsToStream(TRowSource& rows, TStream& stream)
{
    TGLDPNGWriteStream encoder;
    HandOverSettings(encoder, significantBits_);
    encoder.WriteRows(rows, stream);
}

void TGLDPNG::HandOverSettings(TGLDPNGWriteStream& encoder, int32_t significantBits) const
{
    encoder.CompressLevel = compressLevel_;
    encoder.Filter = filter_;
    encoder.SetIDATSize(idatSize_);
    encoder.Interlaced = interlaced_;
    encoder.GrayScale = grayScale_;
    encoder.Comment = comment_;
    encoder.BackgroundColor = backgroundColor_;
    encoder.TransColor = transColor_;
    encoder.SignificantBits = significantBits;
    encoder.PhysUnit = physUnit_;
    encoder.PhysX = physX_;
    encoder.PhysY = physY_;
    // A picture without a density of its own takes the one its metadata carries.
    if ((physX_ <= 0 || physY_ <= 0) && Metadata.Resolution) {
        const auto field = [](double value) {
            return static_cast<int32_t>(std::clamp(std::lround(value), 1L, long{INT32_MAX}));
        };
        encoder.PhysUnit = puMetre;
        encoder.PhysX = field(Metadata.Resolution->X);
        encoder.PhysY = field(Metadata.Resolution->Y);
    }
    encoder.Metadata = Metadata;
    encoder.OnEncodeRow = OnEncodeRow;
    encoder.RowKey = rowKey_;
    if (alphaChannel_ && !alphaBitmap_->Empty()) encoder.MaskBitmap = alphaBitmap_.get();
}

void TGLDPNG::LoadFromStream(TStream& stream)
{
    // The engine reads nothing from no data and would leave the old picture as the result.
    if (stream.Position() >= stream.Size()) throw EGLDPNG("PNG LoadStream: no data");
    TGLDPNGReadStream decoder;
    decoder.OnDecodeRow = OnDecodeRow;
    decoder.OnRowKeyRequest = OnRowKeyRequest;
    decoder.RowKey = rowKey_;
    decoder.MacBinaryCheck = macBinaryCheck_;
    decoder.MaskBitmap = alphaBitmap_.get();
    // The previous picture comes back when the file cannot be read; copies share their pixels.
    TBitmap previousPicture;
    TBitmap previousMask;
    previousPicture.Assign(bitmap_.get());
    previousMask.Assign(alphaBitmap_.get());
    try {
        TProgressForwarding forwarding(*bitmap_, OnProgress);
        decoder.ReadImage(bitmap_.get(), stream, 0);
    } catch (...) {
        bitmap_->Assign(&previousPicture);
        alphaBitmap_->Assign(&previousMask);
        throw;
    }
    TakeOverSettings(decoder);
    SetPaletteModified(true);
    if (Transparent() != bitmap_->Transparent()) SyncTransparency();
}

void TGLDPNG::TakeOverSettings(const TGLDPNGReadStream& decoder)
{
    alphaChannel_ = decoder.AlphaChannel();
    comment_ = decoder.Comment;
    backgroundColor_ = decoder.BackgroundColor();
    transColor_ = decoder.TransColor();
    interlaced_ = decoder.Interlaced();
    physUnit_ = static_cast<TGLDPNGPhysUnit>(decoder.PhysUnit);
    physX_ = decoder.PhysX;
    physY_ = decoder.PhysY;
    significantBits_ = decoder.SignificantBits();
    sourceBits_ = decoder.SourceBits;
    grayScale_ = decoder.GrayScale();
    Metadata = MetadataOfDecoding(decoder);
}

TPictureMetadata MetadataOfDecoding(const TGLDPNGReadStream& decoder)
{
    TPictureMetadata metadata = decoder.Metadata;
    // PNG pictures are shown as stored: an orientation in their eXIf stays as it is.
    metadata.StoredOrientationKept = true;
    // Only a unit of metres says how large the pixels are; no unit gives just their aspect.
    if (decoder.PhysUnit == puMetre && decoder.PhysX > 0 && decoder.PhysY > 0)
        metadata.Resolution = TPictureResolution{static_cast<double>(decoder.PhysX),
                                                 static_cast<double>(decoder.PhysY)};
    return metadata;
}

void StartGLDPNG()
{
    TPicture::RegisterFormat("PNG", "PNG Format", &TGLDPNG::Class);
    SetIconPngDecoder(DecodeIconPng);
}

void FinishGLDPNG()
{
    TPicture::UnregisterGraphicClass(&TGLDPNG::Class);
    SetIconPngDecoder(nullptr);
}
