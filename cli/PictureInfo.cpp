/*
 * Builds the text that describes pictures, two lines for each file that loads: one for the picture
 * itself and one for its metadata. PrintPictureInfo loads each file and passes the graphic to
 * DescribePicture and its metadata to DescribeMetadata, which join phrases made by the small
 * helpers. The helpers find the kind of graphic by dynamic_cast and keep no state, so they can be
 * called in any order once a picture is loaded. Descriptions go to one stream, warnings and errors
 * to the other.
 */
#include "PictureInfo.h"

#include "Bitmap.h"
#include "Exceptions.h"
#include "GLDPNG.h"
#include "IccProfile.h"
#include "Icon.h"
#include "JPEG.h"
#include "MetadataEdit.h"
#include "Metafile.h"
#include "NkDIB.h"
#include "Paths.h"
#include "Picture.h"
#include "SPIBmp.h"
#include "Translate.h"

namespace {

// The format of the data the reader read, which the class alone does not tell: a plug-in bitmap
// may have been read by any plug-in, or by the bitmap's own reader.
std::string FormatText(const TGraphic& graphic)
{
    if (const auto* plugin = dynamic_cast<const TSPIBitmap*>(&graphic)) {
        const auto& decodedBy = plugin->DecodedBy();
        // No plug-in is recorded when the bitmap's own reader took the file.
        if (!decodedBy) return "BMP";
        return Format("%s (plug-in %s)", decodedBy->Format.c_str(),
                      ExtractFileName(decodedBy->FileName).c_str());
    }
    if (const auto* metafile = dynamic_cast<const TMetafile*>(&graphic))
        return metafile->Enhanced() ? "EMF" : "WMF";
    if (dynamic_cast<const TJPEGImage*>(&graphic) != nullptr) return "JPEG";
    if (dynamic_cast<const TGLDPNG*>(&graphic) != nullptr) return "PNG";
    if (dynamic_cast<const TIcon*>(&graphic) != nullptr) return "ICO";
    // The DIB engine reads BMP files too, under either name.
    if (dynamic_cast<const TNkDIB*>(&graphic) != nullptr || dynamic_cast<const TBitmap*>(&graphic) != nullptr)
        return "BMP";
    return "unknown format";
}

// The depth comes from whatever each class can tell: a PNG gives its source depth, while a JPEG is
// counted as 8 bits when grey and 24 otherwise. A metafile has no pixels and returns early with a
// word instead of a number. A class matched by no branch is reported with 0 bits.
std::string BitsText(const TGraphic& graphic)
{
    int bits = 0;
    if (const auto* bitmap = dynamic_cast<const TBitmap*>(&graphic))
        bits = PixelFormatToBits(bitmap->PixelFormat());
    else if (const auto* dib = dynamic_cast<const TNkDIB*>(&graphic))
        bits = dib->BitCount();
    else if (const auto* png = dynamic_cast<const TGLDPNG*>(&graphic))
        bits = png->SourceBits();
    else if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic))
        bits = jpeg->Grayscale() ? 8 : 24;
    else if (const auto* icon = dynamic_cast<const TIcon*>(&graphic))
        bits = icon->CurrentEntry() < 0 ? 0 : icon->Entries()[icon->CurrentEntry()].BitCount;
    else if (dynamic_cast<const TMetafile*>(&graphic) != nullptr)
        return "vector";
    return Format("%d bits per pixel", bits);
}

std::string PaletteText(const TGraphic& graphic)
{
    const HPALETTE palette = graphic.Palette();
    // A null palette and one without entries give the same text.
    const size_t entries = palette ? palette->Entries.size() : 0;
    return entries == 0 ? "no palette" : Format("%zu palette entries", entries);
}

std::string TransparencyText(const TGraphic& graphic)
{
    if (const auto* png = dynamic_cast<const TGLDPNG*>(&graphic)) {
        // The alpha channel is tested first, so a PNG that also has a transparent colour is
        // described by its alpha channel alone.
        if (png->AlphaChannel()) return "alpha channel";
        if (png->TransColor() != NoColor) {
            const auto colour = static_cast<uint32_t>(png->TransColor());
            // Red sits in the lowest byte, so the bytes are taken from the bottom up to print in
            // the usual order: 0x0000FF80 gives #80FF00. The shifts bind tighter than the masks.
            return Format("transparent colour #%02X%02X%02X", colour & 0xFF, colour >> 8 & 0xFF,
                          colour >> 16 & 0xFF);
        }
        return "no transparency";
    }
    if (dynamic_cast<const TIcon*>(&graphic) != nullptr) return "mask";
    return graphic.Transparent() ? "transparent" : "no transparency";
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

std::string OrientationText(const TPictureMetadata& metadata)
{
    // An absent orientation is told apart from a stored one, whose number is printed as it stands
    // without checking its range.
    const std::optional<int> orientation = PictureOrientation(metadata);
    if (!orientation) return "orientation none";
    return Format("orientation %d", *orientation);
}

std::string IccText(const std::string& icc)
{
    if (icc.empty()) return "no ICC profile";
    // A profile that is present but yields no description still gets its own text, so it is not
    // mistaken for a missing one.
    const std::optional<std::string> description = IccDescription(icc);
    if (!description) return "ICC profile without description";
    return Format("ICC profile \"%s\"", description->c_str());
}

}  // namespace

std::string DescribeMetadata(const TPictureMetadata& metadata)
{
    // A location found in either EXIF or XMP is enough for a yes.
    const bool location = ExifHasLocation(metadata.Exif) || XmpHasLocation(metadata.Xmp);
    // The temporary strings behind these c_str pointers live until the whole call has ended, so
    // Format can read them.
    return Format("%s, %s, EXIF %s, XMP %s, location %s", OrientationText(metadata).c_str(),
                  IccText(metadata.Icc).c_str(), YesNo(!metadata.Exif.empty()),
                  YesNo(!metadata.Xmp.empty()), YesNo(location));
}

std::string DescribePicture(const TGraphic& graphic)
{
    return Format("%s, %s, %d x %d, %s, %s, %s", FormatText(graphic).c_str(), graphic.ClassName(),
                  graphic.Width(), graphic.Height(),
                  BitsText(graphic).c_str(), PaletteText(graphic).c_str(),
                  TransparencyText(graphic).c_str());
}

// Returns true only if every file was read and described, which includes an empty list.
bool PrintPictureInfo(const std::vector<std::string>& files, std::FILE* out, std::FILE* err)
{
    bool allRead = true;
    for (const std::string& file : files) {
        // A fresh picture for each file keeps anything of the previous one out of the next
        // description.
        TPicture picture;
        try {
            picture.LoadFromFile(file);
            std::fprintf(out, "%s: %s\n", file.c_str(), DescribePicture(*picture.Graphic()).c_str());
            std::fprintf(out, "%s: %s\n", file.c_str(), DescribeMetadata(picture.Graphic()->Metadata).c_str());
            // Warnings do not change the result: the file still counts as read.
            for (const std::string& warning : picture.Graphic()->Metadata.Warnings)
                std::fprintf(err, Tr("veskconv-cli", "%s: warning: %s\n"), file.c_str(), warning.c_str());
        } catch (const std::exception& error) {
            // A failure is reported under the file's name and the loop goes on, so one bad file
            // does not hide those after it.
            std::fprintf(err, "%s: %s\n", file.c_str(), error.what());
            allRead = false;
        }
    }
    std::fflush(out);
    return allRead;
}
