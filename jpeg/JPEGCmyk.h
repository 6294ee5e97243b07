// CMYK and YCCK JPEG files decode to CMYK samples that the picture holds as RGB. Through the
// file's own CMYK profile lcms2 gives their colours in sRGB; without one, the inks are taken away
// from white. Either way the pixels are no longer CMYK, so the profile leaves the metadata.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "PictureMetadata.h"

// Takes the ICC profile out of the metadata of a CMYK or YCCK file (its header read) and returns
// it when it describes CMYK inks lcms2 can convert; a profile that does not is dropped with a
// warning. Leaves the metadata of other files as it is and returns "".
std::string TakeCmykProfile(const jpeg_decompress_struct& info, TPictureMetadata& metadata);

// Turns rows of CMYK samples, as libjpeg gives them, into blue-green-red pixels.
class TCmykConversion {
public:
    // Through profile (from TakeCmykProfile) to sRGB, or the naive way when profile is "".
    // inverted: the samples are stored inverted (0 is full ink), as files with Adobe's marker
    // store them.
    TCmykConversion(const std::string& profile, bool inverted);

    void Convert(const uint8_t* cmyk, uint8_t* bgr, int width) const;

private:
    std::unique_ptr<void, void (*)(void*)> transform_;
};
