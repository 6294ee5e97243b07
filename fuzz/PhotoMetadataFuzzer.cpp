// Feeds arbitrary bytes to every reader of metadata blocks: as an EXIF block and an XMP packet
// to the editing for targets (all three choices, orientation kept or not), as a TIFF file to the
// metadata reader of plug-in sources, as an ICC profile to the description reader, and as iCCP
// and iTXt chunk data to the PNG chunk readers.
#include <cstdint>
#include <string>

#include "GLDPNGMetadata.h"
#include "IccProfile.h"
#include "MetadataEdit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TPictureMetadata source;
    source.Exif = bytes;
    source.Xmp = bytes;
    source.StoredOrientationKept = size % 2 == 0;
    for (const TMetadataChoice choice : {TMetadataChoice::All, TMetadataChoice::NoLocation, TMetadataChoice::None})
        MetadataForTarget(source, choice);
    ExifOrientation(bytes);
    ExifResolution(bytes);
    ExifHasLocation(bytes);
    XmpHasLocation(bytes);
    ReadTiffMetadata(data, size);
    IccDescription(bytes);
    GLDPNG::IccProfileOfChunk(bytes);
    GLDPNG::XmpOfTextChunk(bytes);
    return 0;
}
