// The conversion of one source file into one target file, shared by the window and the
// command-line program:
//
//     source rows (read as needed, or of the picture held whole) → colour → alpha / background →
//     resize → target writer (+ metadata)
//
// A source is turned upright as it is read. Its rows stream from the file to the target a strip
// at a time wherever its reader can give them as the whole-picture load would (JPEG colour files
// that need no turning, 8-bit non-interlaced truecolour PNG files without transparency and
// uncompressed 24-bit BMP files); any other source is held whole. Either way the same request
// writes the same bytes. A JPEG source whose target takes coded JPEG files (JPEG XL) goes there
// as its coded bytes, undecoded, wherever the plan leaves its pixels as they are stored; the
// window's conversions still load it to show. Targets are written atomically: a failure leaves no
// target (an existing one stays as it was). A request for a lossless transform passes by the
// pipeline: its JPEG source is never decoded (LosslessTransform.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ConversionRequest.h"
#include "PictureMetadata.h"

class TPicture;

// The extension a target of kind gets: the LZ target keeps the source's own extension.
std::string TargetExtensionOf(TTargetKind kind, const std::string& source);
// The destination folder, a separator, and the source's name with the extension.
std::string TargetPathOf(const std::string& folder, const std::string& source,
                         const std::string& extension);
// Why a source fails whose target an earlier source of the same run writes.
std::string SameTargetReason(const std::string& earlierSource);

// Metadata blocks a writer left out because they were damaged or did not fit, one sentence each.
using TMetadataWarnings = std::vector<std::string>;

struct TStreamedSource;

// A source opened for its conversion ahead of it: when its rows stream, the open file and the
// header its reader has read, which the conversion takes over instead of opening and reading the
// file again. A batch opens each source this way once, to learn what it will hold in memory.
class TOpenedSource {
public:
    TOpenedSource();
    ~TOpenedSource();
    TOpenedSource(TOpenedSource&&) noexcept;
    TOpenedSource& operator=(TOpenedSource&&) noexcept;

    // Whether its rows stream (ConvertsByRows); the size, when they do, is the picture's as stored.
    bool Streams() const { return streamed_ != nullptr; }
    int Width() const;
    int Height() const;
    // A progressive JPEG file, whose coefficients libjpeg holds whole while it decodes.
    bool ProgressiveJpeg() const;

private:
    friend TOpenedSource OpenSource(const TConversionRequest& request);
    friend TMetadataWarnings Convert(const TConversionRequest& request, TOpenedSource source);
    bool opened_ = false;
    std::unique_ptr<TStreamedSource> streamed_;
};

TOpenedSource OpenSource(const TConversionRequest& request);

// Converts a picture target request; a failure raises (a source that yields no picture with
// pixels among them). Damaged metadata blocks never fail a file: they come back as warnings. A
// source opened ahead is taken over; otherwise the conversion opens it.
TMetadataWarnings Convert(const TConversionRequest& request, TOpenedSource source = {});

// As Convert, for a caller that shows the picture it converts: picture ends up holding the source
// as a load would have (streamed rows are kept as they pass, as a 24-bit bitmap, reporting to its
// OnProgress as they arrive). When the target cannot be written, the rest of a streamed source is
// still read, so that picture holds it, and the target's failure is raised; a damaged source
// leaves picture as it was.
TMetadataWarnings ConvertShowing(const TConversionRequest& request, TPicture& picture);

// As ConvertShowing, always through the picture held whole where pixels are encoded: the path of
// every source that does not stream, and the reference the streamed conversions write the same
// bytes as.
TMetadataWarnings ConvertHeldWhole(const TConversionRequest& request, TPicture& picture);

// What a conversion learns of its source before any pixel: the size of the picture as it will be
// read (upright unless autoOrient is false; the plug-ins turn TIFF, HEIF and JPEG XL pictures
// anyway) and its metadata. Read the way the conversion reads them: a JPEG, PNG or BMP file's
// headers, any other source loaded whole (a plug-in's picture, an icon, a metafile). Raises what
// the conversion would raise for a source it cannot read.
struct TSourceHeader {
    int Width = 0;
    int Height = 0;
    TPictureMetadata Metadata;
};
TSourceHeader ReadSourceHeader(const std::string& source, bool autoOrient);

// Whether the request's source streams (its header is read here): what a batch's memory budget
// needs to know.
bool ConvertsByRows(const TConversionRequest& request);

// Passes source through the LZ expansion service into target: the number of bytes written, or
// the service's negative error number.
long ExpandLzFile(const std::string& source, const std::string& target);
// Why an LZ copy failed: "LzCopy Error [N]" and what the service's error number means.
std::string LzFailureText(long result);
