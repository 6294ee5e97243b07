#include "JPEGTransform.h"

#include <memory>

#include <turbojpeg.h>

#include "Exceptions.h"
#include "JPEG.h"
#include "JPEGCodec.h"
#include "Orientation.h"
#include "Translate.h"

namespace {

// The operation that turns the stored pixels of each EXIF orientation upright, by orientation.
constexpr TJXOP TurnOf[MaxOrientation + 1] = {
    TJXOP_NONE, TJXOP_NONE, TJXOP_HFLIP, TJXOP_ROT180, TJXOP_VFLIP, TJXOP_TRANSPOSE, TJXOP_ROT90, TJXOP_TRANSVERSE,
    TJXOP_ROT270};

TJXOP TurnForOrientation(int orientation)
{
    return IsOrientation(orientation) ? TurnOf[orientation] : TJXOP_NONE;
}

// libjpeg keeps partial blocks at the right and bottom edges only, so a turn that would carry one
// to the left or the top is not lossless (transupp's jtransform_perfect_transform): these turns
// move the right edge, and these the bottom one.
bool MovesRightEdge(TJXOP turn)
{
    return turn == TJXOP_HFLIP || turn == TJXOP_ROT270 || turn == TJXOP_ROT180 || turn == TJXOP_TRANSVERSE;
}

bool MovesBottomEdge(TJXOP turn)
{
    return turn == TJXOP_VFLIP || turn == TJXOP_ROT90 || turn == TJXOP_ROT180 || turn == TJXOP_TRANSVERSE;
}

struct TTurboJpegDestroyer {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TTurboJpegHandle = std::unique_ptr<void, TTurboJpegDestroyer>;

struct TTurboJpegFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TTurboJpegBuffer = std::unique_ptr<unsigned char, TTurboJpegFree>;

[[noreturn]] void RaiseTransformError(void* handle)
{
    // With TJFLAG_STOPONWARNING a warning ends the transform: libjpeg warns of data it had to
    // make up (a truncated file, a damaged scan) and fills it in, which a lossless copy must not.
    const char* detail = tjGetErrorStr2(handle);
    if (tjGetErrorCode(handle) == TJERR_WARNING)
        throw EJPEG(Format(Tr("JPEG", "the JPEG data is damaged or ends early (%s)"), detail));
    throw EJPEG(Format(Tr("JPEG", "libjpeg-turbo cannot transform the JPEG data (%s)"), detail));
}

constexpr uint8_t MarkerStart = 0xFF;
constexpr uint8_t FirstAppMarker = 0xE0;
constexpr uint8_t LastAppMarker = 0xEF;
const std::string JfifSignature{"JFIF\0", 5};

void AppendSegment(std::vector<uint8_t>& file, int code, const std::string& payload)
{
    const size_t length = payload.size() + 2;
    file.insert(file.end(), {MarkerStart, static_cast<uint8_t>(code), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length & 0xFF)});
    file.insert(file.end(), payload.begin(), payload.end());
}

// The JFIF header libjpeg's writer puts first: version 1.01 and no thumbnail.
std::string JfifPayload(const TJfifDensity& density)
{
    std::string payload = JfifSignature;
    payload += {'\1', '\1', static_cast<char>(density.Unit), static_cast<char>(density.X >> 8),
                static_cast<char>(density.X & 0xFF), static_cast<char>(density.Y >> 8),
                static_cast<char>(density.Y & 0xFF), '\0', '\0'};
    return payload;
}

bool IsAppSegmentAt(const unsigned char* data, size_t size, size_t at)
{
    return at + 4 <= size && data[at] == MarkerStart && data[at + 1] >= FirstAppMarker &&
           data[at + 1] <= LastAppMarker;
}

// libjpeg's transcoder starts its file with the start of image, the JFIF header (for YCbCr and
// grey pictures, with the source's density) and Adobe's marker (for RGB and CMYK pictures); the
// tables, frame and scans follow. The JFIF header is made the target's, and the metadata
// markers go after the markers libjpeg wrote, as they do after jpeg_start_compress.
std::vector<uint8_t> WithTargetMarkers(const unsigned char* data, size_t size, const TJpegTransformSettings& settings)
{
    VESK_ASSERT(size >= 2 && data[0] == MarkerStart && data[1] == 0xD8, "libjpeg writes a start of image first");
    std::vector<uint8_t> file(data, data + 2);
    size_t at = 2;
    while (IsAppSegmentAt(data, size, at)) {
        const size_t end = at + 2 + (size_t{data[at + 2]} << 8 | data[at + 3]);
        VESK_ASSERT(end <= size, "libjpeg writes whole segments");
        const std::string payload(reinterpret_cast<const char*>(data) + at + 4, end - at - 4);
        const bool jfif = data[at + 1] == FirstAppMarker && payload.starts_with(JfifSignature);
        AppendSegment(file, data[at + 1], jfif ? JfifPayload(settings.Density) : payload);
        at = end;
    }
    for (const TJpegMarker& marker : settings.Markers) AppendSegment(file, marker.Code, marker.Data);
    file.insert(file.end(), data + at, data + size);
    return file;
}

}  // namespace

TJpegLayout ReadJpegLayout(const std::vector<uint8_t>& file)
{
    TJpegDecodeJob job;
    job.Data = file.data();
    job.Size = file.size();
    job.SaveMarkers = true;
    RaiseIfDecodingFailed(job, RunJpegReadSize(&job));
    const jpeg_decompress_struct& info = job.Info;
    const bool single = info.num_components == 1;
    TJpegLayout layout;
    layout.Width = job.Width;
    layout.Height = job.Height;
    layout.BlockWidth = DCTSIZE * (single ? 1 : info.max_h_samp_factor);
    layout.BlockHeight = DCTSIZE * (single ? 1 : info.max_v_samp_factor);
    layout.Metadata = ReadJpegMetadata(info);
    return layout;
}

bool TurnsWholeBlocks(const TJpegLayout& layout, int orientation)
{
    const TJXOP turn = TurnForOrientation(orientation);
    if (MovesRightEdge(turn) && layout.Width % layout.BlockWidth != 0) return false;
    return !(MovesBottomEdge(turn) && layout.Height % layout.BlockHeight != 0);
}

std::vector<uint8_t> TransformJpeg(const std::vector<uint8_t>& file, const TJpegTransformSettings& settings)
{
    const TTurboJpegHandle handle(tjInitTransform());
    if (!handle) throw EOutOfMemory("no memory for a JPEG transform");
    tjtransform transform{};
    transform.op = TurnForOrientation(settings.Orientation);
    transform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE | (settings.Progressive ? TJXOPT_PROGRESSIVE : 0);
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    const int result = tjTransform(handle.get(), file.data(), file.size(), 1, &output, &outputSize, &transform,
                                   TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
    const TTurboJpegBuffer owned(output);
    if (result != 0) RaiseTransformError(handle.get());
    return WithTargetMarkers(output, outputSize, settings);
}
