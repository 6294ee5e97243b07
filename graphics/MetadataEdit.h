// Reading and editing the EXIF and XMP blocks a picture carries, through exiv2. exiv2 rather than
// libexif: it reads and writes both EXIF and XMP (libexif knows EXIF only), drops thumbnails and
// whole directories such as GPS, and is the library Debian's own `exiv2` tool is built on.
// Every function here is safe to call from several threads at once, and none throws: a block
// exiv2 cannot read counts as damaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "PictureMetadata.h"

// What a target keeps of its source's metadata.
enum class TMetadataChoice { All, NoLocation, None };

// The EXIF orientation (1..8), or none when the block has no valid one or cannot be read.
std::optional<int> ExifOrientation(const std::string& exif);
// The resolution the EXIF block gives (XResolution, YResolution, ResolutionUnit), in pixels per
// metre; none when it gives none.
std::optional<TPictureResolution> ExifResolution(const std::string& exif);
// Whether the EXIF block holds a GPS directory with at least one entry.
bool ExifHasLocation(const std::string& exif);
// Whether the XMP packet holds location fields (exif:GPS*, photoshop:City and the like).
bool XmpHasLocation(const std::string& xmp);

// Whether data starts as a TIFF file (or an EXIF block) does: "II*\0" or "MM\0*".
bool IsTiffStructure(const uint8_t* data, size_t size);
// The metadata of a TIFF file: its first directory's descriptive tags as an EXIF block (the
// tags that lay out the pixels left out), the ICC profile (tag 34675), the XMP packet (tag 700)
// and the resolution. Empty when the file cannot be read.
TPictureMetadata ReadTiffMetadata(const uint8_t* data, size_t size);

// What a target written from source carries: nothing under None; otherwise the blocks, with the
// EXIF orientation set to 1 and its thumbnail dropped when the reader turned the pixels, and the
// GPS directory and XMP location fields removed under NoLocation. A block that cannot be read is
// left out and named in the result's Warnings.
TPictureMetadata MetadataForTarget(const TPictureMetadata& source, TMetadataChoice choice);
