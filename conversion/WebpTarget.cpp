// The WebP target: libwebp's lossy or lossless picture, its alpha kept, with the ICC profile, EXIF
// and XMP in the container's own chunks (libwebpmux).
#include <webp/encode.h>
#include <webp/mux.h>

#include <memory>
#include <vector>

#include "Exceptions.h"
#include "Streams.h"
#include "TargetWriters.h"
#include "Translate.h"

namespace {

// libwebp's default method: its balance of speed and size.
constexpr int DefaultEffort = 4;

// libwebp allocates the pixel planes inside the picture, so the destructor must run on every way
// out, including a throw from RaiseWebpError. A copy would free the same planes twice.
struct TWebpPicture {
    WebPPicture Picture;
    TWebpPicture() { WebPPictureInit(&Picture); }
    ~TWebpPicture() { WebPPictureFree(&Picture); }
    TWebpPicture(const TWebpPicture&) = delete;
    TWebpPicture& operator=(const TWebpPicture&) = delete;
};

struct TWebpMemory {
    WebPMemoryWriter Writer;
    TWebpMemory() { WebPMemoryWriterInit(&Writer); }
    ~TWebpMemory() { WebPMemoryWriterClear(&Writer); }
    TWebpMemory(const TWebpMemory&) = delete;
    TWebpMemory& operator=(const TWebpMemory&) = delete;
};

using TMux = std::unique_ptr<WebPMux, decltype(&WebPMuxDelete)>;

[[noreturn]] void RaiseWebpError(const char* what, int code)
{
    throw EInvalidGraphic(Format(Tr("WebpTarget", "WebP encoder: %s (error %d)"), what, code));
}

WebPConfig ConfigOf(const TConversionRequest& request)
{
    WebPConfig config;
    // Fills in the defaults, so it has to come before the fields set below. It fails when the
    // library's ABI version differs from the header's.
    if (!WebPConfigInit(&config)) RaiseWebpError("the library does not match its header", 0);
    // For a lossless picture libwebp reads quality as compression effort: a higher value takes
    // longer and loses nothing.
    config.quality = static_cast<float>(ClampJpegQuality(request.Jpeg.Quality));
    config.lossless = request.Encoder.Lossless ? 1 : 0;
    config.method = request.Encoder.Effort.value_or(DefaultEffort);
    // A lossless picture keeps the colours under transparent pixels too.
    config.exact = request.Encoder.Lossless ? 1 : 0;
    return config;
}

// The rows, held whole: libwebp encodes a picture in memory.
std::vector<uint8_t> AllRows(TRowSource& rows)
{
    const size_t stride = static_cast<size_t>(rows.Width()) * static_cast<size_t>(rows.Channels());
    std::vector<uint8_t> pixels;
    try {
        // At the format's limit, 16383 x 16383 pixels with four channels, this is about 1 GB, so a
        // failed allocation is a real case and is turned into the program's own exception.
        pixels.resize(stride * static_cast<size_t>(rows.Height()));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("no memory for the WebP target's picture");
    }
    rows.ReadRows(pixels.data(), rows.Height(), static_cast<ptrdiff_t>(stride));
    return pixels;
}

void Encode(TRowSource& rows, const WebPConfig& config, TWebpMemory& output)
{
    TWebpPicture picture;
    // Must be set before the import, which stores ARGB or converts to YUV according to it. The
    // conversion to YUV would already lose colours that a lossless picture has to keep.
    picture.Picture.use_argb = config.lossless;
    picture.Picture.width = rows.Width();
    picture.Picture.height = rows.Height();
    const std::vector<uint8_t> pixels = AllRows(rows);
    const int stride = rows.Width() * rows.Channels();
    // Rows come blue first, with alpha as the fourth byte if there is one. The import copies them
    // into planes sized by the width and height set above.
    const int imported = rows.Channels() == 4 ? WebPPictureImportBGRA(&picture.Picture, pixels.data(), stride)
                                              : WebPPictureImportBGR(&picture.Picture, pixels.data(), stride);
    if (!imported) RaiseWebpError("cannot take the picture", picture.Picture.error_code);
    // WebPMemoryWrite takes custom_ptr for a WebPMemoryWriter and appends each piece of output to
    // it, so the two fields must be set together.
    picture.Picture.writer = WebPMemoryWrite;
    picture.Picture.custom_ptr = &output.Writer;
    if (!WebPEncode(&config, &picture.Picture)) RaiseWebpError("cannot encode the picture", picture.Picture.error_code);
}

void SetChunk(WebPMux& mux, const char* fourcc, const std::string& bytes)
{
    if (bytes.empty()) return;
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    // The final 1 makes the mux copy the bytes, so data may go out of scope here.
    const WebPMuxError error = WebPMuxSetChunk(&mux, fourcc, &data, 1);
    if (error != WEBP_MUX_OK) RaiseWebpError("cannot add a metadata chunk", error);
}

void WriteWebpRows(TRowSource& rows, TStream& target, const TConversionRequest& request, TPictureMetadata& metadata)
{
    // Refused before the picture is held: the format has no room for larger sides.
    if (rows.Width() > WEBP_MAX_DIMENSION || rows.Height() > WEBP_MAX_DIMENSION)
        throw EInvalidGraphic(Format(Tr("WebpTarget", "a WebP picture is at most %d pixels across, not %d x %d"),
                                     WEBP_MAX_DIMENSION, rows.Width(), rows.Height()));
    // Declared before the mux, and so destroyed after it: the mux refers to this memory without a
    // copy.
    TWebpMemory encoded;
    Encode(rows, ConfigOf(request), encoded);
    // The encoder's output is already a complete WebP file, so without metadata the container step
    // is skipped.
    if (metadata.Icc.empty() && metadata.Exif.empty() && metadata.Xmp.empty()) {
        target.WriteBuffer(encoded.Writer.mem, static_cast<int64_t>(encoded.Writer.size));
        return;
    }
    const WebPData picture{encoded.Writer.mem, encoded.Writer.size};
    TMux mux(WebPMuxCreate(&picture, 0), WebPMuxDelete);
    if (!mux) RaiseWebpError("cannot open its own picture", 0);
    SetChunk(*mux, "ICCP", metadata.Icc);
    SetChunk(*mux, "EXIF", metadata.Exif);
    SetChunk(*mux, "XMP ", metadata.Xmp);
    WebPData assembled;
    WebPDataInit(&assembled);
    const WebPMuxError error = WebPMuxAssemble(mux.get(), &assembled);
    // Takes ownership before the error check, so the assembled bytes are freed on a failure too.
    // WebPDataInit has made the clearing harmless if nothing was assembled.
    const std::unique_ptr<WebPData, decltype(&WebPDataClear)> owned(&assembled, WebPDataClear);
    if (error != WEBP_MUX_OK) RaiseWebpError("cannot assemble the file", error);
    target.WriteBuffer(assembled.bytes, static_cast<int64_t>(assembled.size));
}

constexpr std::string_view WebpOptions[] = {"--lossless", "--effort"};

}  // namespace

extern const TTargetWriter WebpTargetWriter{
    tkWebp, "webp", ".webp",
    {.Alpha = true, .Icc = true, .PngColourChunks = false, .Exif = true, .Xmp = true, .Density = false},
    WriteWebpRows,
    nullptr,
    WebpOptions,
    0,
    6,
    true,
    0,
    "WebP"};
