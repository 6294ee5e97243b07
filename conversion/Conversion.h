// The conversion of one source file into one target file, shared by the window and the
// command-line program: target kinds, target paths and the writers of every kind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MetadataEdit.h"

class TGraphic;
class TPicture;

// Target kinds, the items of the window's "Convert Format" group.
enum TTargetKind { tkJpeg = 0, tkBitmap = 1, tkLz = 2, tkPng = 3 };

// The JPEG quality range; a value outside it is brought into it.
constexpr int MinJpegQuality = 5;
constexpr int MaxJpegQuality = 100;
int ClampJpegQuality(int quality);

struct TJpegSettings {
    int Quality = 80;
    bool Progressive = false;
};

// The bitmap target's resize, in percent of the source's width and height.
struct TResizePercent {
    int16_t Width = 100;
    int16_t Height = 100;
};

// The extension a target of kind gets: the LZ target keeps the source's own extension.
std::string TargetExtensionOf(TTargetKind kind, const std::string& source);
// The destination folder, a separator, and the source's name with the extension.
std::string TargetPathOf(const std::string& folder, const std::string& source,
                         const std::string& extension);
// Why a source fails whose target an earlier source of the same run writes.
std::string SameTargetReason(const std::string& earlierSource);

// Metadata blocks a writer left out because they were damaged or did not fit, one sentence each.
using TMetadataWarnings = std::vector<std::string>;

// The picture writers. Each loads the source into picture (which keeps it afterwards, as the
// window's preview does; picture.AutoOrient decides whether it is turned upright) and writes the
// target atomically; a failure raises. A source that yields no picture, and a picture without
// width or height, fail: a target holds at least one pixel. The target keeps what its format can
// hold of the source's metadata as metadata chooses: JPEG the EXIF, XMP, ICC profile and density;
// PNG the ICC profile, EXIF, XMP and density; BMP the density. Damaged blocks never fail a file.
TMetadataWarnings SaveAsJpeg(TPicture& picture, const std::string& source, const std::string& target,
                             const TJpegSettings& settings, TMetadataChoice metadata);
TMetadataWarnings SaveAsPng(TPicture& picture, const std::string& source, const std::string& target,
                            TMetadataChoice metadata);
// Always a Windows BMP file. Without a resize, bitmaps (plug-in pictures among them) and DIBs keep
// their colour depth and palette; any other picture is drawn at its own size (DrawnBitmap.h). A
// resized side that no bitmap can have fails the file; a resized picture carries no density.
TMetadataWarnings SaveAsBitmap(TPicture& picture, const std::string& source, const std::string& target,
                               const std::optional<TResizePercent>& resize, TMetadataChoice metadata);
// Draws graphic stretched to width x height into a new bitmap and writes it as a BMP file with
// the graphic's palette. A size without pixels, or over the pixel limit, fails.
void SaveResizedBmp(const std::string& target, TGraphic& graphic, int width, int height);

// Passes source through the LZ expansion service into target: the number of bytes written, or
// the service's negative error number.
long ExpandLzFile(const std::string& source, const std::string& target);
