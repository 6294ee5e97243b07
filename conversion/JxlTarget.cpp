// The JPEG XL target: libjxl's lossy (VarDCT) or lossless (modular) picture at a chosen effort, 8
// bits a sample, its alpha kept, the ICC profile in the colour encoding and EXIF and XMP in the
// container's "Exif" and "xml " boxes. A JPEG source goes in as its coded bytes with libjxl's
// reconstruction data, so that the JPEG file can be rebuilt from the target byte for byte.
#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Exceptions.h"
#include "MetadataEdit.h"
#include "Streams.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

// libjxl's default effort ("squirrel"): its balance of speed and size.
constexpr int DefaultEffort = 7;
constexpr uint32_t BitsPerSample = 8;
// The Exif box starts with the offset of the TIFF header within the rest: ours follows at once.
const std::string ExifBoxOffset(4, '\0');

[[noreturn]] void RaiseJxlError(const char* what, JxlEncoder* encoder)
{
    throw EInvalidGraphic(Format(Tr("JxlTarget", "JPEG XL encoder: %s (error %d)"), what,
                                 static_cast<int>(JxlEncoderGetError(encoder))));
}

void Require(JxlEncoderStatus status, const char* what, JxlEncoder* encoder)
{
    if (status != JXL_ENC_SUCCESS) RaiseJxlError(what, encoder);
}

JxlEncoderPtr NewEncoder()
{
    JxlEncoderPtr encoder = JxlEncoderMake(nullptr);
    if (!encoder) throw EOutOfMemory("no memory for the JPEG XL encoder");
    return encoder;
}

// cjxl's (libjxl 0.7) mapping of a quality to a distance: 100 is lossless, 90 distance 1, each
// step down to 30 adds 0.09, and below 30 the distance grows faster, to 22 at quality 5.
double DistanceOfQuality(int quality)
{
    if (quality >= MaxJpegQuality) return 0;
    if (quality >= 30) return 0.1 + (100 - quality) * 0.09;
    return 6.4 + std::pow(2.5, (30 - quality) / 5.0) / 6.25;
}

// The distance the pixels are encoded at; 0 is lossless.
double DistanceOf(const TConversionRequest& request)
{
    if (request.Encoder.Lossless) return 0;
    return request.Encoder.Distance.value_or(DistanceOfQuality(ClampJpegQuality(request.Jpeg.Quality)));
}

JxlEncoderFrameSettings* FrameSettingsOf(JxlEncoder* encoder, const TConversionRequest& request)
{
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (settings == nullptr) RaiseJxlError("cannot make the frame settings", encoder);
    Require(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT,
                                             request.Encoder.Effort.value_or(DefaultEffort)),
            "cannot take the effort", encoder);
    return settings;
}

void SetDistance(JxlEncoderFrameSettings* settings, double distance, JxlEncoder* encoder)
{
    if (distance != 0) {
        Require(JxlEncoderSetFrameDistance(settings, static_cast<float>(distance)), "cannot take the distance",
                encoder);
        return;
    }
    Require(JxlEncoderSetFrameLossless(settings, JXL_TRUE), "cannot encode losslessly", encoder);
    // A lossless picture keeps the colours under transparent pixels too.
    Require(JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_KEEP_INVISIBLE, 1),
            "cannot keep invisible pixels", encoder);
}

JxlBasicInfo BasicInfoOf(int width, int height, int channels, bool lossless, int orientation)
{
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = static_cast<uint32_t>(width);
    info.ysize = static_cast<uint32_t>(height);
    info.bits_per_sample = BitsPerSample;
    info.num_color_channels = 3;
    if (channels == 4) {
        info.num_extra_channels = 1;
        info.alpha_bits = BitsPerSample;
    }
    // Lossless pixels stay in the source's colours; lossy ones go to libjxl's own colour space.
    info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
    info.orientation = static_cast<JxlOrientation>(orientation);
    return info;
}

// The orientation the file states: the metadata's when the pixels are as stored, else upright.
int OrientationOf(const TPictureMetadata& metadata)
{
    if (!metadata.StoredOrientationKept) return JXL_ORIENT_IDENTITY;
    return PictureOrientation(metadata).value_or(JXL_ORIENT_IDENTITY);
}

void SetColour(JxlEncoder* encoder, const std::string& icc)
{
    if (!icc.empty()) {
        Require(JxlEncoderSetICCProfile(encoder, reinterpret_cast<const uint8_t*>(icc.data()), icc.size()),
                "cannot take the ICC profile", encoder);
        return;
    }
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    Require(JxlEncoderSetColorEncoding(encoder, &srgb), "cannot take the sRGB colour encoding", encoder);
}

void AddBox(JxlEncoder* encoder, const char* type, const std::string& contents)
{
    if (contents.empty()) return;
    JxlBoxType boxType;
    std::copy_n(type, sizeof boxType, boxType);
    Require(JxlEncoderAddBox(encoder, boxType, reinterpret_cast<const uint8_t*>(contents.data()), contents.size(),
                             JXL_FALSE),
            "cannot add a metadata box", encoder);
}

// The rows, held whole as libjxl takes them: red, green, blue (and alpha), top row first.
std::vector<uint8_t> RgbRows(TRowSource& rows)
{
    const size_t channels = static_cast<size_t>(rows.Channels());
    const size_t stride = static_cast<size_t>(rows.Width()) * channels;
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(stride * static_cast<size_t>(rows.Height()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("no memory for the JPEG XL target's picture");
    }
    rows.ReadRows(pixels.data(), rows.Height(), static_cast<ptrdiff_t>(stride));
    for (size_t at = 0; at < pixels.size(); at += channels) std::swap(pixels[at], pixels[at + 2]);
    return pixels;
}

// Runs the encoder to its end and writes what it gives onto target.
void WriteOutput(JxlEncoder* encoder, TStream& target)
{
    JxlEncoderCloseInput(encoder);
    std::vector<uint8_t> output(64 << 10);
    size_t filled = 0;
    for (;;) {
        uint8_t* next = output.data() + filled;
        size_t room = output.size() - filled;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder, &next, &room);
        filled = output.size() - room;
        if (status == JXL_ENC_SUCCESS) break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT) RaiseJxlError("cannot encode the picture", encoder);
        output.resize(output.size() * 2);
    }
    target.WriteBuffer(output.data(), static_cast<int64_t>(filled));
}

void WriteJxlRows(TRowSource& rows, TStream& target, const TConversionRequest& request, TPictureMetadata& metadata)
{
    const JxlEncoderPtr encoder = NewEncoder();
    const double distance = DistanceOf(request);
    const JxlBasicInfo info =
        BasicInfoOf(rows.Width(), rows.Height(), rows.Channels(), distance == 0, OrientationOf(metadata));
    Require(JxlEncoderSetBasicInfo(encoder.get(), &info), "cannot take the picture's size", encoder.get());
    SetColour(encoder.get(), metadata.Icc);
    if (!metadata.Exif.empty() || !metadata.Xmp.empty()) {
        Require(JxlEncoderUseBoxes(encoder.get()), "cannot hold metadata boxes", encoder.get());
        if (!metadata.Exif.empty()) AddBox(encoder.get(), "Exif", ExifBoxOffset + metadata.Exif);
        AddBox(encoder.get(), "xml ", metadata.Xmp);
        JxlEncoderCloseBoxes(encoder.get());
    }
    JxlEncoderFrameSettings* settings = FrameSettingsOf(encoder.get(), request);
    SetDistance(settings, distance, encoder.get());
    const std::vector<uint8_t> pixels = RgbRows(rows);
    const JxlPixelFormat format{static_cast<uint32_t>(rows.Channels()), JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Require(JxlEncoderAddImageFrame(settings, &format, pixels.data(), pixels.size()), "cannot take the picture",
            encoder.get());
    WriteOutput(encoder.get(), target);
}

bool WriteJxlCodedJpeg(const TCodedJpeg& jpeg, TStream& target, const TConversionRequest& request,
                       TPictureMetadata&)
{
    const JxlEncoderPtr encoder = NewEncoder();
    Require(JxlEncoderStoreJPEGMetadata(encoder.get(), JXL_TRUE), "cannot keep the JPEG file", encoder.get());
    // The coefficients are the stored pixels: the file says how to show them upright. libjxl takes
    // the colour encoding from the JPEG's own markers, and its EXIF and XMP into boxes.
    const JxlBasicInfo info = BasicInfoOf(jpeg.Width, jpeg.Height, 3, true, jpeg.Orientation);
    Require(JxlEncoderSetBasicInfo(encoder.get(), &info), "cannot take the picture's size", encoder.get());
    JxlEncoderFrameSettings* settings = FrameSettingsOf(encoder.get(), request);
    // libjxl refuses what its JPEG reader cannot rebuild: arithmetic coding, 12 bits, some scan
    // scripts, colour it cannot describe.
    if (JxlEncoderAddJPEGFrame(settings, reinterpret_cast<const uint8_t*>(jpeg.Bytes.data()), jpeg.Bytes.size()) !=
        JXL_ENC_SUCCESS)
        return false;
    WriteOutput(encoder.get(), target);
    return true;
}

bool JxlHoldsProfile(const std::string& icc)
{
    const JxlEncoderPtr encoder = NewEncoder();
    const JxlBasicInfo info = BasicInfoOf(1, 1, 3, true, JXL_ORIENT_IDENTITY);
    return JxlEncoderSetBasicInfo(encoder.get(), &info) == JXL_ENC_SUCCESS &&
           JxlEncoderSetICCProfile(encoder.get(), reinterpret_cast<const uint8_t*>(icc.data()), icc.size()) ==
               JXL_ENC_SUCCESS;
}

// libjxl 0.7's peak beside the rows, measured on a 10.7-megapixel photograph at effort 7: 96 bytes
// a pixel for a lossy picture (its planes in floats, and their transforms), less for recompressed
// JPEG files.
constexpr uint64_t EncoderBytesPerPixel = 96;

constexpr std::string_view JxlOptions[] = {"--lossless", "--effort", "--distance", "--jxl-reencode"};

}  // namespace

extern const TTargetWriter JxlTargetWriter{
    tkJxl, "jxl", ".jxl",
    {.Alpha = true, .Icc = true, .PngColourChunks = false, .Exif = true, .Xmp = true, .Density = false},
    WriteJxlRows,
    nullptr,
    JxlOptions,
    1,
    9,
    true,
    EncoderBytesPerPixel,
    "JPEG XL",
    WriteJxlCodedJpeg,
    JxlHoldsProfile};
