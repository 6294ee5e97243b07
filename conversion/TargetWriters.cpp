/*
 * Keeps the table of picture target writers and looks entries up by kind or by command-line name.
 * The table holds pointers to objects of static storage, so a writer once found stays valid for
 * the whole run. CarriedMetadata applies a writer's declaration to the metadata of one conversion.
 */
#include "TargetWriters.h"

#include <algorithm>
#include <array>

#include "Exceptions.h"

extern const TTargetWriter JpegTargetWriter;
extern const TTargetWriter PngTargetWriter;
extern const TTargetWriter BmpTargetWriter;
extern const TTargetWriter WebpTargetWriter;
extern const TTargetWriter AvifTargetWriter;
extern const TTargetWriter JxlTargetWriter;

namespace {

constexpr std::array<const TTargetWriter*, 6> Writers = {&JpegTargetWriter, &BmpTargetWriter, &PngTargetWriter,
                                                         &WebpTargetWriter, &AvifTargetWriter, &JxlTargetWriter};

}  // namespace

std::span<const TTargetWriter* const> TargetWriters()
{
    return Writers;
}

const TTargetWriter& TargetWriterOf(TTargetKind kind)
{
    for (const TTargetWriter* writer : Writers)
        if (writer->Kind == kind) return *writer;
    // A kind without a writer is a programming error, whereas an unknown name gives nullptr in
    // TargetWriterNamed, for the caller to handle.
    VESK_ASSERT(false, "every picture target kind has a writer");
    return *Writers.front();
}

const TTargetWriter* TargetWriterNamed(std::string_view name)
{
    for (const TTargetWriter* writer : Writers)
        if (name == writer->Name) return writer;
    return nullptr;
}

bool TakesOption(const TTargetWriter& writer, std::string_view option)
{
    return std::find(writer.Options.begin(), writer.Options.end(), option) != writer.Options.end();
}

// Works on its own copy, so the caller's metadata keeps its blocks. Fields that no flag covers
// pass through unchanged.
TPictureMetadata CarriedMetadata(const TTargetCarries& carries, TPictureMetadata metadata)
{
    if (!carries.Exif) metadata.Exif.clear();
    if (!carries.Xmp) metadata.Xmp.clear();
    if (!carries.Icc) metadata.Icc.clear();
    if (!carries.PngColourChunks) {
        metadata.Gamma.reset();
        metadata.Chromaticities.reset();
        metadata.SrgbIntent.reset();
    }
    if (!carries.Density) metadata.Resolution.reset();
    return metadata;
}
