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
// The orientation a picture's metadata states: its EXIF block's, or, when that states none, its
// XMP packet's tiff:Orientation.
std::optional<int> PictureOrientation(const TPictureMetadata& metadata);
// The day the EXIF block says the picture was taken (DateTimeOriginal), as YYYY-MM-DD; none when
// it says none, or no valid date ("0000:00:00", blanks), or cannot be read.
std::optional<std::string> ExifDateTaken(const std::string& exif);
// The resolution the EXIF block gives (XResolution, YResolution, ResolutionUnit), in pixels per
// metre; none when it gives none.
std::optional<TPictureResolution> ExifResolution(const std::string& exif);
// Whether the EXIF block holds location: a GPS directory's entry, a pointer to a GPS directory in
// any directory (IFD1's included) or a maker's tag named for a position or place. The same rule
// picks what NoLocation removes.
bool ExifHasLocation(const std::string& exif);
// Whether the XMP packet holds location: a property in any namespace whose name speaks of GPS,
// latitude, longitude, altitude or location (exif:GPSLatitude, a drone's AbsoluteAltitude, the
// IPTC location structures), or names a place (photoshop:City and the like). The same rule picks
// what NoLocation removes.
bool XmpHasLocation(const std::string& xmp);

// Whether data starts as a TIFF file (or an EXIF block) does: "II*\0" or "MM\0*".
bool IsTiffStructure(const uint8_t* data, size_t size);
// The metadata of a TIFF file: its first directory's descriptive tags as an EXIF block (the
// tags that lay out the pixels left out), the ICC profile (tag 34675), the XMP packet (tag 700)
// and the resolution. Empty when the file cannot be read.
TPictureMetadata ReadTiffMetadata(const uint8_t* data, size_t size);

// What a target written from source carries: nothing under None; otherwise the blocks, with the
// EXIF orientation set to 1 and its thumbnail dropped when the reader turned the pixels, and the
// location (as ExifHasLocation and XmpHasLocation find it) removed under NoLocation. An EXIF
// block is written anew unless exiv2 read it whole and nothing in it changed. A block that cannot
// be read, or an EXIF block read only in part, or a profile that is not sane, is left out (the
// EXIF block's unread part only) and named in the result's Warnings.
TPictureMetadata MetadataForTarget(const TPictureMetadata& source, TMetadataChoice choice);
