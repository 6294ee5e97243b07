// What a picture file carries besides its pixels, kept as the raw blocks of their own formats so
// that a target can store what its format can hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Pixels per metre along each axis.
struct TPictureResolution {
    double X = 0;
    double Y = 0;
};

// The chromaticities of a picture's white point and primaries, as CIE x and y.
struct TChromaticities {
    double WhiteX = 0, WhiteY = 0;
    double RedX = 0, RedY = 0;
    double GreenX = 0, GreenY = 0;
    double BlueX = 0, BlueY = 0;

    bool operator==(const TChromaticities&) const = default;
};

struct TPictureMetadata {
    // The EXIF block as a TIFF structure, from its byte-order mark ("II*\0" or "MM\0*") on, without
    // the "Exif\0\0" prefix JPEG files put before it.
    std::string Exif;
    // The XMP packet, UTF-8 XML.
    std::string Xmp;
    // The ICC colour profile.
    std::string Icc;
    std::optional<TPictureResolution> Resolution;
    // The colour description PNG files give without a profile: the encoding gamma of the gAMA
    // chunk (0.45455 for the usual 1 / 2.2), the cHRM chunk's chromaticities, and the rendering
    // intent (0 to 3) of the sRGB chunk, which says the pixels are sRGB.
    std::optional<double> Gamma;
    std::optional<TChromaticities> Chromaticities;
    std::optional<int> SrgbIntent;
    // The reader handed over the stored pixels without turning them as the EXIF orientation says
    // (auto-orientation off): a target's EXIF then keeps that orientation. Otherwise the pixels
    // are upright and a target's EXIF says 1.
    bool StoredOrientationKept = false;
    // Blocks a reader or writer dropped as damaged, one plain sentence each; the picture is
    // converted without them.
    std::vector<std::string> Warnings;

    bool Empty() const
    {
        return Exif.empty() && Xmp.empty() && Icc.empty() && !Resolution && !Gamma && !Chromaticities &&
               !SrgbIntent;
    }
};
