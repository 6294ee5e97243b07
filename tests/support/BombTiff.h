// A decompression bomb for the tests: a TIFF whose deflate strips all share one compressed block
// of black rows, so that a file of about a megabyte declares a picture of nearly a gigabyte.
#pragma once

#include <tiffio.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

inline void WriteBombTiff(const std::string& path, uint32_t width = 18000, uint32_t height = 18000)
{
    constexpr uint32_t rowsPerStrip = 1000;
    const uLong stripBytes = uLong{width} * 3 * rowsPerStrip;
    const std::vector<Bytef> black(stripBytes);
    uLongf packedBytes = compressBound(stripBytes);
    std::vector<Bytef> packed(packedBytes);
    if (compress2(packed.data(), &packedBytes, black.data(), stripBytes, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot compress the strip of " + path);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) throw std::runtime_error("cannot create " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    bool written = true;
    for (uint32_t strip = 0; strip < strips && written; ++strip)
        written = TIFFWriteRawStrip(tif, strip, packed.data(), static_cast<tmsize_t>(packedBytes)) >= 0;
    TIFFClose(tif);
    if (!written) throw std::runtime_error("cannot write the strips of " + path);
}
