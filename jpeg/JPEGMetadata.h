// The metadata JPEG files carry in their application markers: EXIF (APP1 "Exif\0\0"), XMP (APP1
// with Adobe's namespace), the ICC profile (APP2 "ICC_PROFILE\0", split over numbered markers)
// and the JFIF density.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

#include "PictureMetadata.h"

// The markers a decompression must save for ReadJpegMetadata.
void SaveMetadataMarkers(jpeg_decompress_struct& info);

// What the saved markers and the JFIF header of a decompression whose header has been read hold.
// An ICC profile whose markers do not form one complete numbered sequence is dropped, with a
// warning. The resolution is the JFIF density, or the EXIF one when the file gives no JFIF unit.
TPictureMetadata ReadJpegMetadata(const jpeg_decompress_struct& info);

struct TJpegMarker {
    int Code;  // JPEG_APP0 + n
    std::string Data;
};

// The markers that carry metadata, in the order a writer puts them after the JFIF header. A
// block too large for the markers is left out and named in warnings.
std::vector<TJpegMarker> JpegMetadataMarkers(const TPictureMetadata& metadata,
                                             std::vector<std::string>& warnings);

// A JPEG file with its EXIF, XMP and ICC markers replaced by the metadata's (after its APP0
// markers, where a writer puts them), every other byte as it was, so that its coefficients stay
// untouched. None when the markers before the first scan cannot be walked.
std::optional<std::string> WithMetadataMarkers(const std::string& file, const TPictureMetadata& metadata,
                                               std::vector<std::string>& warnings);

// The JFIF density for a resolution: dots per inch, rounded, within the 16-bit fields.
struct TJfifDensity {
    uint8_t Unit;
    uint16_t X;
    uint16_t Y;
};
TJfifDensity JfifDensityOf(const TPictureResolution& resolution);

// Signatures and sizes the markers carry.
namespace JpegMarkerLayout {
constexpr size_t MaxPayload = 65533;  // a marker's length field counts itself
const std::string ExifSignature{"Exif\0\0", 6};
const std::string XmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// The rest of an XMP packet too large for one marker.
const std::string ExtendedXmpSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
const std::string IccSignature{"ICC_PROFILE\0", 12};
// Signature, sequence number (from 1), number of markers.
constexpr size_t IccHeaderSize = 14;
constexpr size_t MaxIccChunk = MaxPayload - IccHeaderSize;
constexpr size_t MaxIccMarkers = 255;
}  // namespace JpegMarkerLayout
