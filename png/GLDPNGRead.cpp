// The PNG decoder's chunk walk: signature, header validation and the ancillary chunks. The image
// data itself is decoded in GLDPNGReadRows.cpp.
#include <algorithm>
#include <climits>
#include <cstring>

#include "GLDPNG.h"
#include "GLDPNGFormat.h"
#include "GLDPNGMetadata.h"
#include "MetadataEdit.h"
#include "PixelLimit.h"
#include "SFunc.h"
#include "Translate.h"

using GLDPNG::ctGray;
using GLDPNG::ctPalette;
using GLDPNG::ctRGB;

using GLDPNG::ChunkType;

namespace {

// Copies one level into red, green and blue by multiplication: 0x80 * 0x010101 gives 0x808080. The
// level must be at most 255, or it carries over into the next colour's byte.
TColor GrayColor(uint32_t level)
{
    return static_cast<TColor>(level * 0x010101u);
}

}  // namespace

TGLDPNGReadStream::TGLDPNGReadStream()
{
    // FillFromIDAT is static and receives just the inflate record, so Owner carries this stream
    // along in it.
    inflate_.Owner = this;
    inflate_.Fill = FillFromIDAT;
}

// Runs one decoding: old state is cleared, the signature checked, the inflater opened, and then
// the chunk walk does the rest, image data included. The inflater has to be open before the walk
// because the first IDAT is handled in the middle of it.
void TGLDPNGReadStream::DecodeImage()
{
    // Stays null when MaskBitmap is unset or is some other kind of TPersistent.
    mask_ = dynamic_cast<TBitmap*>(MaskBitmap);
    BeginProgress();
    StartStage(pkByPosition, 0, 30);
    ResetState();
    ReadSignature();
    if (GLDZLIB::InflateOpen(inflate_) != 0) throw EGLDPNG("PNG LoadStream: Error ZLIB");
    WalkChunks();
    RequireImageData();
    // A file may end without IEND; what it held still counts.
    if (!Stopped() && !alpha_) {
        // Waits for the end of the walk, when the transparency and the pixels have both been read.
        // Pictures with an alpha channel are left out, since HandleChunk ignores tRNS for them.
        ApplyTransparency();
        EndProgress();
    }
    GLDZLIB::InflateClose(inflate_);
}

// Must run before the first chunk is read: the handlers test these flags to refuse repeated or
// misplaced chunks, and CheckHeader sets gray_ to true but does not set it back to false.
void TGLDPNGReadStream::ResetState()
{
    alpha_ = false;
    gray_ = false;
    paletteAlpha_ = false;
    interlace_ = 0;
    colorType_ = -1;
    activeKey_.clear();
    background_ = NoColor;
    transColor_ = NoColor;
    reportedTransColor_ = NoColor;
    paletteAlphaRead_ = false;
    significantBits_ = 0;
    imageDataOffset_ = 0;
    imageDataLength_ = 0;
    // 255 is opaque. A tRNS chunk may list fewer entries than the palette has, and the entries it
    // leaves out keep this value.
    paletteAlphaTable_.fill(255);
    headerSeen_ = dataDone_ = endSeen_ = paletteSeen_ = privateSeen_ = iccSeen_ = false;
    Metadata = TPictureMetadata{};
}

// A load that yields no picture is a failure, whether the file ended early or simply held no
// image data.
void TGLDPNGReadStream::RequireImageData() const
{
    if (dataDone_) return;
    if (EndOfData()) throw EGLDPNG("Read Image (PNG): file truncated before the image data");
    throw EGLDPNG("Read Image (PNG): no image data");
}

void TGLDPNGReadStream::ReadSignature()
{
    // Starts as zeros so that bytes a short file does not supply cannot match; the signature
    // contains no zero byte.
    uint8_t signature[sizeof GLDPNG::Signature] = {};
    ReadBytes(signature, sizeof signature);
    if (std::memcmp(signature, GLDPNG::Signature, sizeof signature) != 0)
        throw EGLDPNG("PNG LoadStream: Not PNG Format");
}

// Each round takes length, type, data and CRC. The handlers may stop anywhere inside the data,
// because bytesLeft_ records what they have not taken and the loop skips it.
void TGLDPNGReadStream::WalkChunks()
{
    while (!endSeen_ && !EndOfData() && !Stopped()) {
        const uint32_t length = ReadLongBE();
        const uint32_t type = ReadLongBE();
        // A chunk whose length and type run into the end of the data is not handled.
        if (EndOfData()) break;
        // bytesLeft_ has 64 bits, so even a length of 0xFFFFFFFF stays positive.
        bytesLeft_ = length;
        HandleChunk(type);
        // Brings the stream to the CRC whatever the handler did. A pHYs chunk of 12 bytes has 9
        // read by its handler and 3 skipped here; a refused chunk is skipped whole.
        if (bytesLeft_ > 0) SkipBytes(bytesLeft_);
        // The CRC is not checked.
        SkipBytes(4);
    }
}

// Chunks that come too early or too late for the standard's order are passed over.
void TGLDPNGReadStream::HandleChunk(uint32_t type)
{
    // ChunkType packs the four letters with the first in the high byte, the order ReadLongBE
    // delivers. A case that breaks goes on to the progress step at the end, while one that returns
    // leaves it out.
    switch (type) {
    case ChunkType("IHDR"):
        HandleHeader();
        break;
    case ChunkType("PLTE"):
        if (!headerSeen_ || paletteSeen_ || dataDone_) return;
        HandlePalette();
        break;
    case ChunkType("tRNS"):
        if (!headerSeen_ || dataDone_ || alpha_) return;
        HandleTransparency();
        break;
    case ChunkType("bKGD"):
        // Allowed after the image data too; HandleBackground then resolves a palette index at
        // once.
        if (!headerSeen_) return;
        HandleBackground();
        break;
    case ChunkType("gAMA"):
        if (!headerSeen_ || dataDone_ || paletteSeen_) return;
        HandleGamma();
        break;
    case ChunkType("cHRM"):
        if (!headerSeen_ || dataDone_ || paletteSeen_) return;
        HandleChromaticities();
        break;
    case ChunkType("sRGB"):
        if (!headerSeen_ || dataDone_ || paletteSeen_) return;
        HandleSrgb();
        break;
    case ChunkType("sBIT"):
        if (!headerSeen_ || dataDone_ || paletteSeen_) return;
        // colorType_ has lost its alpha bit, so ctRGB covers RGB with alpha as well. Grey images
        // are passed over here.
        if (colorType_ != ctRGB && colorType_ != ctPalette) return;
        HandleSignificantBits();
        break;
    case ChunkType("pHYs"):
        if (!headerSeen_ || dataDone_) return;
        HandlePhysicalSize();
        break;
    case ChunkType("tEXt"):
        if (bytesLeft_ == 0) return;
        HandleText();
        break;
    case ChunkType("iCCP"):
        if (!headerSeen_ || iccSeen_ || paletteSeen_ || dataDone_) return;
        HandleIccProfile();
        break;
    case ChunkType("eXIf"):
        // Tests the stored block and not a flag, so after a damaged eXIf chunk a later one still
        // gets its chance. iCCP differs: iccSeen_ lets the first chunk alone count.
        if (!headerSeen_ || !Metadata.Exif.empty()) return;
        HandleExif();
        break;
    case ChunkType("iTXt"):
        if (!Metadata.Xmp.empty()) return;
        HandleInternationalText();
        break;
    case ChunkType("tpNg"):
        if (!headerSeen_ || privateSeen_ || dataDone_) return;
        HandlePrivate();
        break;
    case ChunkType("IDAT"):
        if (!headerSeen_) throw EGLDPNG("Read Image (PNG): image data before IHDR");
        // The first IDAT starts the image data; once dataDone_ is set, further ones are skipped
        // like unknown chunks.
        if (!dataDone_) HandleImageData();
        return;
    case ChunkType("IEND"):
        endSeen_ = true;
        return;
    default:
        return;
    }
    StepProgress(0);
}

uint8_t TGLDPNGReadStream::ChunkByte()
{
    // When too little is left, this and the two readers below return 0 and consume nothing, so a
    // read cannot run on into the CRC or the next chunk.
    if (!ChunkHas(1)) return 0;
    bytesLeft_ -= 1;
    return ReadByte();
}

uint16_t TGLDPNGReadStream::ChunkWord()
{
    if (!ChunkHas(2)) return 0;
    bytesLeft_ -= 2;
    return ReadWordBE();
}

uint32_t TGLDPNGReadStream::ChunkLong()
{
    if (!ChunkHas(4)) return 0;
    bytesLeft_ -= 4;
    return ReadLongBE();
}

void TGLDPNGReadStream::ChunkBytes(void* destination, int64_t count)
{
    // The stream takes a read of nothing for a stop, which would end the chunk walk at an empty
    // chunk.
    if (count == 0) return;
    // Unlike the single-value readers this does not check count. Callers must keep it within
    // bytesLeft_, or the count turns negative and the walk loses its place.
    bytesLeft_ -= count;
    ReadBytes(destination, count);
}

// A grey level or colour sample of tRNS and bKGD, reduced to 8 bits for 16-bit images.
uint16_t TGLDPNGReadStream::ChunkSample()
{
    const uint16_t sample = ChunkWord();
    // For a 16-bit image 0x1234 becomes 0x12; at smaller depths the sample is returned as it
    // stands.
    return bitDepth_ == 16 ? sample >> 8 : sample;
}

// Red, green and blue samples of tRNS and bKGD as a colour value.
TColor TGLDPNGReadStream::ChunkColor()
{
    // Three separate statements fix the reading order; calls placed inside RGB's argument list
    // could be evaluated in another order.
    const auto red = static_cast<uint8_t>(ChunkSample());
    const auto green = static_cast<uint8_t>(ChunkSample());
    const auto blue = static_cast<uint8_t>(ChunkSample());
    return static_cast<TColor>(RGB(red, green, blue));
}

// Reads the fields in file order, checks them, and sets headerSeen_ last, so the other handlers
// can rely on a complete and accepted header.
void TGLDPNGReadStream::HandleHeader()
{
    if (headerSeen_) throw EGLDPNG("Read Header(PNG): appear two IHDR");
    const uint32_t width = ChunkLong();
    const uint32_t height = ChunkLong();
    bitDepth_ = ChunkByte();
    const uint8_t colorType = ChunkByte();
    const uint8_t compression = ChunkByte();
    const uint8_t filter = ChunkByte();
    const uint8_t interlace = ChunkByte();
    // Tested before the values are judged, so that a cut file is reported as truncated and not as
    // having a bad field.
    if (EndOfData()) throw EGLDPNG("Read Header(PNG): file truncated inside IHDR");
    CheckHeader(colorType, compression, filter, interlace);
    if (width == 0 || height == 0) throw EGLDPNG("Read Header(PNG): width or height is 0");
    // The picture's sides are 32-bit signed values everywhere else.
    if (width > INT32_MAX || height > INT32_MAX) throw EGLDPNG("Read Header(PNG): Error ImageSize");
    // Has to follow the INT32_MAX test and precede the assignments, so a picture over the limit is
    // refused before its size is taken over.
    CheckPicturePixels(width, height);
    Width = static_cast<int32_t>(width);
    Height = static_cast<int32_t>(height);
    interlace_ = interlace;
    ChooseRowProcedures();
    headerSeen_ = true;
}

// Besides checking, this sets alpha_, colorType_ and gray_. bitDepth_ must already hold the
// header's value.
void TGLDPNGReadStream::CheckHeader(uint8_t colorType, uint8_t compression, uint8_t filter,
                                    uint8_t interlace)
{
    const int kind = colorType % 8;
    if (kind == 1 || kind == 5 || kind == 7) throw EGLDPNG("Read Header(PNG): Error ColorType");
    // Splits the alpha bit from the base type: 6 becomes alpha_ with colorType_ 2 (RGB), and 4
    // becomes alpha_ with 0 (grey). Palette with alpha would be 7, which is refused above, so the
    // default case below means a palette without an alpha channel.
    alpha_ = (colorType & 4) != 0;
    colorType_ = colorType & 3;
    const int d = bitDepth_;
    switch (colorType_) {
    case ctGray:
        if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16)
            throw EGLDPNG("Read Header(PNG): Error Bitdepth");
        if (alpha_ && d < 8) throw EGLDPNG("Read Header(PNG): not Use AlphaChannel");
        gray_ = true;
        break;
    case ctRGB:
        if (d != 8 && d != 16) throw EGLDPNG("Read Header(PNG): Error BitDepth");
        break;
    default:
        if (d != 1 && d != 2 && d != 4 && d != 8) throw EGLDPNG("Read Header(PNG): Error BitDepth");
        break;
    }
    if (compression > 1) throw EGLDPNG("Read Header(PNG): not support Compression");
    if (filter > 1) throw EGLDPNG("Read Header(PNG): not supprt Filter");
    if (interlace > 1) throw EGLDPNG("Read Header(PNG): not interlace type");
}

void TGLDPNGReadStream::HandlePalette()
{
    // Whole entries count, up to the table's size: a chunk of 10 bytes gives 3 colours, and
    // WalkChunks skips the last byte.
    const int count = static_cast<int>(std::min<int64_t>(bytesLeft_ / 3, SFunc::MaxQuads));
    uint8_t entries[3 * SFunc::MaxQuads];
    if (count > 0) ChunkBytes(entries, 3 * count);
    // The file stores red, green, blue, while RGBQUAD begins with blue, hence the reversed
    // indices.
    for (int i = 0; i < count; ++i)
        colorTable_[i] = RGBQUAD{entries[3 * i + 2], entries[3 * i + 1], entries[3 * i], 0};
    // Also the upper limit for the tRNS entries read later.
    ColorCount = count;
    paletteSeen_ = true;
}

// A grey level or colour sample wider than the bit depth matches no pixel; it is ignored, as other
// decoders do, instead of being cut down to a stray transparent colour.
void TGLDPNGReadStream::HandleTransparency()
{
    switch (colorType_) {
    case ctGray: {
        if (!ChunkHas(2)) return;
        const uint16_t level = ChunkWord();
        // With 4 bits, level 15 passes and becomes 0x0F0F0F, while 16 leaves a bit after the shift
        // and is ignored.
        if (!FitsBitDepth(level)) return;
        // Levels of 1-, 2- and 4-bit images are taken unscaled.
        transColor_ = GrayColor(bitDepth_ == 16 ? level >> 8 : level);
        reportedTransColor_ = transColor_;
        break;
    }
    case ctRGB: {
        if (!ChunkHas(6)) return;
        const uint16_t red = ChunkWord();
        const uint16_t green = ChunkWord();
        const uint16_t blue = ChunkWord();
        if (!FitsBitDepth(red) || !FitsBitDepth(green) || !FitsBitDepth(blue)) return;
        // 16-bit samples keep their high byte, in line with the 8 bits per colour of a TColor.
        const int shift = bitDepth_ == 16 ? 8 : 0;
        transColor_ = static_cast<TColor>(RGB(static_cast<uint8_t>(red >> shift),
                                              static_cast<uint8_t>(green >> shift),
                                              static_cast<uint8_t>(blue >> shift)));
        reportedTransColor_ = transColor_;
        break;
    }
    default: {
        // Bytes beyond the palette's entries are left for the walk to skip. Without a PLTE chunk
        // before it, tRNS has no entries to refer to and is dropped.
        const int64_t count = std::min<int64_t>(bytesLeft_, ColorCount);
        if (!paletteSeen_ || count == 0) return;
        ChunkBytes(paletteAlphaTable_.data(), count);
        // A palette image records its alpha values here and leaves transColor_ and
        // reportedTransColor_ at NoColor.
        paletteAlphaRead_ = true;
        break;
    }
    }
}

// A later bKGD replaces an earlier one. The length is checked before reading, so a short chunk
// leaves the old colour and does not yield one padded with zeros.
void TGLDPNGReadStream::HandleBackground()
{
    switch (colorType_) {
    case ctGray:
        if (!ChunkHas(2)) return;
        background_ = GrayColor(ChunkSample());
        break;
    case ctRGB:
        if (!ChunkHas(6)) return;
        background_ = ChunkColor();
        break;
    default: {
        if (!ChunkHas(1)) return;
        const uint8_t index = ChunkByte();
        // Before the image data the palette may still change; the index is settled there.
        background_ = dataDone_ ? TableColor(index) : PaletteIndexColor + index;
        break;
    }
    }
}

// gAMA, cHRM and sRGB keep their first value, and a value of 0 or out of range is no value.
void TGLDPNGReadStream::HandleGamma()
{
    if (!ChunkHas(4) || Metadata.Gamma) return;
    const uint32_t gamma = ChunkLong();
    // The file holds the value times 100000, so 45455 becomes 0.45455. A 0 leaves the field unset,
    // and a later gAMA chunk may still fill it.
    if (gamma != 0) Metadata.Gamma = gamma / 100000.0;
}

void TGLDPNGReadStream::HandleChromaticities()
{
    if (!ChunkHas(32) || Metadata.Chromaticities) return;
    const auto next = [this] { return ChunkLong() / 100000.0; };
    TChromaticities c;
    // The list follows the order of the values in the chunk, eight of 4 bytes each, which makes
    // the 32 checked above; reordering it would mix up the points.
    for (double* field : {&c.WhiteX, &c.WhiteY, &c.RedX, &c.RedY, &c.GreenX, &c.GreenY, &c.BlueX, &c.BlueY})
        *field = next();
    Metadata.Chromaticities = c;
}

void TGLDPNGReadStream::HandleSrgb()
{
    if (!ChunkHas(1) || Metadata.SrgbIntent) return;
    const uint8_t intent = ChunkByte();
    if (intent <= GLDPNG::MaxSrgbIntent) Metadata.SrgbIntent = intent;
}

void TGLDPNGReadStream::HandleSignificantBits()
{
    if (!ChunkHas(alpha_ ? 4 : 3)) return;
    // Packed with red lowest: 5, 6 and 5 bits give 0x050605. The sum is unsigned so that alpha can
    // be shifted into the top byte.
    uint32_t bits = ChunkByte();
    bits |= static_cast<uint32_t>(ChunkByte()) << 8;
    bits |= static_cast<uint32_t>(ChunkByte()) << 16;
    if (alpha_) bits |= static_cast<uint32_t>(ChunkByte()) << 24;
    significantBits_ = static_cast<int32_t>(bits);
}

void TGLDPNGReadStream::HandlePhysicalSize()
{
    // Two 4-byte densities and a unit byte; a shorter chunk changes none of the three.
    if (!ChunkHas(9)) return;
    PhysX = static_cast<int32_t>(ChunkLong());
    PhysY = static_cast<int32_t>(ChunkLong());
    PhysUnit = ChunkByte();
}

void TGLDPNGReadStream::HandleText()
{
    // Never allocate for text the data cannot hold.
    if (bytesLeft_ > DataSize() - Consumed()) return;
    std::string data(static_cast<size_t>(bytesLeft_), '\0');
    ChunkBytes(data.data(), bytesLeft_);
    // Without a zero byte the whole chunk becomes the keyword and the text stays empty.
    const size_t zero = data.find('\0');
    const std::string keyword = data.substr(0, zero);
    const std::string text = zero == std::string::npos ? std::string() : data.substr(zero + 1);
    // Several tEXt chunks gather in one Comment. Each adds a keyword line and a text line, and
    // this puts an empty line between them.
    if (!Comment.empty()) Comment += "\r\n";
    Comment += keyword + "\r\n" + text + "\r\n";
}

// Returns an empty string for an empty chunk, which differs from none. On none nothing has been
// consumed, and the walk skips the data.
std::optional<std::string> TGLDPNGReadStream::ChunkRest()
{
    // Never allocate for data the file cannot hold.
    if (bytesLeft_ > DataSize() - Consumed()) return std::nullopt;
    std::string data(static_cast<size_t>(bytesLeft_), '\0');
    ChunkBytes(data.data(), bytesLeft_);
    return data;
}

void TGLDPNGReadStream::HandleIccProfile()
{
    // Set before the data is examined, so a damaged profile counts as the file's one profile and a
    // second iCCP chunk is not tried.
    iccSeen_ = true;
    const auto data = ChunkRest();
    const auto profile = data ? GLDPNG::IccProfileOfChunk(*data) : std::nullopt;
    if (profile)
        Metadata.Icc = *profile;
    else
        Metadata.Warnings.push_back(Tr("GLDPNG", "ICC profile dropped: the iCCP chunk is damaged"));
}

void TGLDPNGReadStream::HandleExif()
{
    const auto data = ChunkRest();
    // eXIf holds a TIFF structure from its byte-order mark on.
    if (data && IsTiffStructure(reinterpret_cast<const uint8_t*>(data->data()), data->size()))
        Metadata.Exif = *data;
    else
        Metadata.Warnings.push_back(Tr("GLDPNG", "EXIF data dropped: the eXIf chunk holds no TIFF structure"));
}

void TGLDPNGReadStream::HandleInternationalText()
{
    const auto data = ChunkRest();
    // Dropped without a warning, since the keyword was not read and the chunk may not concern XMP
    // at all.
    if (!data) return;
    // Without its keyword the chunk may have been the XMP packet.
    if (!GLDPNG::HasKeyword(*data)) {
        Metadata.Warnings.push_back(Tr("GLDPNG", "text dropped: an iTXt chunk has no keyword"));
        return;
    }
    // Text under other keywords is not kept and gives no warning.
    if (!GLDPNG::IsXmpTextChunk(*data)) return;
    const auto xmp = GLDPNG::XmpOfTextChunk(*data);
    if (xmp)
        Metadata.Xmp = *xmp;
    else
        Metadata.Warnings.push_back(Tr("GLDPNG", "XMP data dropped: its iTXt chunk is damaged"));
}

void TGLDPNGReadStream::HandlePrivate()
{
    // The order matters: the mark is read first, then the flag byte. A chunk too short for the
    // mark yields 0, which does not match it.
    if (ChunkLong() == GLDPNG::PrivateMark && ChunkHas(1) && ChunkByte() != 0) {
        // The handler starts from RowKey and may replace it. Without a set flag activeKey_ stays
        // empty, as ResetState left it.
        activeKey_ = RowKey;
        if (OnRowKeyRequest) OnRowKeyRequest(this, activeKey_);
    }
    privateSeen_ = true;
}

// Gives the entry as a TColor with red in the low byte. The index is not checked here, so callers
// must keep it inside the table.
TColor TGLDPNGReadStream::TableColor(int index) const
{
    const RGBQUAD& entry = colorTable_[index];
    return static_cast<TColor>(RGB(entry.rgbRed, entry.rgbGreen, entry.rgbBlue));
}
