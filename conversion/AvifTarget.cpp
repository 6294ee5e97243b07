// The AVIF target: libavif over libaom's AV1 encoder. Lossy pictures are 4:2:0 YUV; lossless ones
// 4:4:4 through the identity matrix, so that the stored samples are the RGB values themselves. 8
// bits a sample (the rows are 8-bit), alpha kept, the ICC profile, EXIF and XMP in the file's own
// boxes.
#include <avif/avif.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "Exceptions.h"
#include "Streams.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

// AV1 codes sides of up to 65536 pixels, and libaom encodes them, but neither libavif's reader nor
// libheif's (our plug-in's) parses a file with a side over 32768: a larger target would not read
// back.
constexpr int MaxSide = 32768;
// libaom's speeds run from 0 (slowest) to 9 (libavif's speed 10 is 9 again); effort e is speed
// 9 - e.
constexpr int MaxEffort = 9;
// Speed 6, libavif's own tool's default: about 0.4 s of one core per megapixel of a photograph.
// At the same quantizer speed 5 takes 4.5 times as long for 0.4 dB more; speed 7 saves 15 % of
// the time and loses 0.9 dB.
constexpr int DefaultEffort = 3;
// Peak memory beyond the picture held for it, measured at the default effort with two threads:
// about 12 bytes a pixel for a lossy opaque photograph, 17 with alpha, 22 lossless and 31 lossless
// with alpha (the RGB copy, the YUV planes and libaom's frames). The budget counts the worst.
constexpr uint64_t EncoderBytesPerPixel = 32;

using TAvifImage = std::unique_ptr<avifImage, decltype(&avifImageDestroy)>;
using TAvifEncoder = std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)>;

struct TAvifOutput {
    avifRWData Data = AVIF_DATA_EMPTY;
    TAvifOutput() = default;
    ~TAvifOutput() { avifRWDataFree(&Data); }
    TAvifOutput(const TAvifOutput&) = delete;
    TAvifOutput& operator=(const TAvifOutput&) = delete;
};

[[noreturn]] void RaiseAvifError(const char* what, avifResult result)
{
    throw EInvalidGraphic(Format(Tr("AvifTarget", "AVIF encoder: %s (%s)"), what, avifResultToString(result)));
}

// libavif's own quality scale (and libheif's): quality 100 is quantizer 0, quality 0 is 63.
int QuantizerOf(int quality)
{
    return ((100 - ClampJpegQuality(quality)) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

int ThreadsOf(const TEncoderSettings& settings)
{
    if (settings.Threads != 0) return static_cast<int>(settings.Threads);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

TAvifEncoder EncoderOf(const TConversionRequest& request)
{
    TAvifEncoder encoder(avifEncoderCreate(), avifEncoderDestroy);
    if (!encoder) throw EOutOfMemory("no memory for the AVIF encoder");
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->maxThreads = ThreadsOf(request.Encoder);
    encoder->speed = MaxEffort - request.Encoder.Effort.value_or(DefaultEffort);
    const int quantizer = request.Encoder.Lossless ? AVIF_QUANTIZER_LOSSLESS : QuantizerOf(request.Jpeg.Quality);
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
    return encoder;
}

// The picture's colour description and metadata. The AV1 picture states its primaries and curve
// beside an ICC profile: unspecified with one, so that readers take the profile's; sRGB's without.
void Describe(avifImage& image, const TPictureMetadata& metadata, bool lossless)
{
    image.yuvRange = AVIF_RANGE_FULL;
    image.matrixCoefficients = lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT601;
    const bool profiled = !metadata.Icc.empty();
    image.colorPrimaries = profiled ? AVIF_COLOR_PRIMARIES_UNSPECIFIED : AVIF_COLOR_PRIMARIES_BT709;
    image.transferCharacteristics =
        profiled ? AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED : AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    const auto bytes = [](const std::string& block) { return reinterpret_cast<const uint8_t*>(block.data()); };
    if (profiled) avifImageSetProfileICC(&image, bytes(metadata.Icc), metadata.Icc.size());
    if (!metadata.Exif.empty()) avifImageSetMetadataExif(&image, bytes(metadata.Exif), metadata.Exif.size());
    if (!metadata.Xmp.empty()) avifImageSetMetadataXMP(&image, bytes(metadata.Xmp), metadata.Xmp.size());
}

// The rows held whole as libavif's RGB picture, then made YUV planes; the RGB copy is let go before
// the encoder starts, whose own buffers are the larger part.
void TakePixels(TRowSource& rows, avifImage& image)
{
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.format = rows.Channels() == 4 ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;
    rgb.rowBytes = image.width * static_cast<uint32_t>(rows.Channels());
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(rgb.rowBytes) * image.height);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("no memory for the AVIF target's picture");
    }
    rows.ReadRows(pixels.data(), rows.Height(), static_cast<ptrdiff_t>(rgb.rowBytes));
    rgb.pixels = pixels.data();
    const avifResult result = avifImageRGBToYUV(&image, &rgb);
    if (result != AVIF_RESULT_OK) RaiseAvifError("cannot take the picture", result);
}

void WriteAvifRows(TRowSource& rows, TStream& target, const TConversionRequest& request, TPictureMetadata& metadata)
{
    // Refused before the picture is held.
    if (rows.Width() > MaxSide || rows.Height() > MaxSide)
        throw EInvalidGraphic(Format(Tr("AvifTarget", "an AVIF picture is at most %d pixels across, not %d x %d"),
                                     MaxSide, rows.Width(), rows.Height()));
    const bool lossless = request.Encoder.Lossless;
    TAvifImage image(avifImageCreate(static_cast<uint32_t>(rows.Width()), static_cast<uint32_t>(rows.Height()), 8,
                                     lossless ? AVIF_PIXEL_FORMAT_YUV444 : AVIF_PIXEL_FORMAT_YUV420),
                     avifImageDestroy);
    if (!image) throw EOutOfMemory("no memory for the AVIF target's picture");
    Describe(*image, metadata, lossless);
    TakePixels(rows, *image);
    const TAvifEncoder encoder = EncoderOf(request);
    TAvifOutput output;
    const avifResult result = avifEncoderWrite(encoder.get(), image.get(), &output.Data);
    if (result != AVIF_RESULT_OK) RaiseAvifError("cannot encode the picture", result);
    target.WriteBuffer(output.Data.data, static_cast<int64_t>(output.Data.size));
}

constexpr std::string_view AvifOptions[] = {"--lossless", "--effort"};

}  // namespace

extern const TTargetWriter AvifTargetWriter{
    tkAvif, "avif", ".avif",
    {.Alpha = true, .Icc = true, .PngColourChunks = false, .Exif = true, .Xmp = true, .Density = false},
    WriteAvifRows,
    nullptr,
    AvifOptions,
    0,
    MaxEffort,
    true,
    EncoderBytesPerPixel,
    "AVIF"};
