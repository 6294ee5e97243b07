// The conversion of one file by rows: the source's decoded rows flow to the target's writer a
// strip at a time, so that neither the whole decoded picture nor the whole target is held. Only
// conversions whose whole-picture path would hold a 24-bit bitmap with nothing transparent, and
// write it as it is, stream: JPEG colour files (unturned), 8-bit non-interlaced truecolour PNG
// files without transparency and uncompressed 24-bit BMP files, to a JPEG, PNG or BMP target
// without a resize. They write the same bytes as the whole-picture writers (Conversion.h).
#pragma once

#include <optional>
#include <string>

#include "Conversion.h"

class TPicture;

struct TConversionRequest {
    std::string Source;
    std::string Target;
    TTargetKind Kind = tkJpeg;
    TJpegSettings Jpeg;
    std::optional<TResizePercent> Resize;
    TMetadataChoice Metadata = TMetadataChoice::All;
    // Whether the source is turned upright as its EXIF orientation says.
    bool AutoOrient = true;
};

// Converts the request through the whole picture, loaded into picture (which reads as the request
// says about orientation): the path every request can take.
TMetadataWarnings ConvertWhole(const TConversionRequest& request, TPicture& picture);

// Whether the request streams: the target takes rows, and the source's header (read here) says
// its rows are what the whole-picture path would write.
bool ConvertsByRows(const TConversionRequest& request);

// Converts the request by rows when it streams and gives the metadata blocks the target left
// out; none when it does not stream, and nothing was written: the whole-picture path is to run.
// A source that turns out damaged or cut short fails with the whole-picture reader's message and
// leaves no target (an existing one stays as it was).
std::optional<TMetadataWarnings> ConvertByRows(const TConversionRequest& request);

// As ConvertByRows, for a caller that shows the picture it converts: the rows are kept as they
// pass, and picture holds them as a 24-bit bitmap once they all have, reporting to its OnProgress
// as they arrive. When the target cannot be written, the rest of the source is still read, so
// that picture holds it as a load would have, and the target's failure is raised; a damaged
// source leaves picture as it was.
std::optional<TMetadataWarnings> ConvertByRowsKeeping(const TConversionRequest& request, TPicture& picture);

// Converts the request for a caller that shows the picture: by rows, keeping them in picture,
// where the request streams, else through the whole picture loaded into picture.
TMetadataWarnings ConvertShowing(const TConversionRequest& request, TPicture& picture);
