// The target writers: one entry per picture format the program writes, declaring what the format
// can carry, so that the conversion decides flattening, colour conversion and metadata from the
// declaration rather than from the format's name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ConversionRequest.h"
#include "PictureMetadata.h"
#include "RowSource.h"

class TGraphic;
class TStream;

// What a format holds besides opaque 8-bit colour rows.
struct TTargetCarries {
    bool Alpha = false;
    // An ICC profile: colours other than sRGB's.
    bool Icc = false;
    // The gamma, chromaticities and sRGB intent a PNG file gives instead of a profile.
    bool PngColourChunks = false;
    bool Exif = false;
    bool Xmp = false;
    bool Density = false;
};

// Writes rows as the format's file onto target, with the metadata the conversion left it; the
// blocks dropped as damaged are added to metadata.Warnings. Raises what the rows or the target
// raise, and the format's own errors.
using TWriteRows = void (*)(TRowSource& rows, TStream& target, const TConversionRequest& request,
                            TPictureMetadata& metadata);
// Writes a picture held whole, unchanged in size and colour, in a form that keeps more of it than
// its rows do (a bitmap's depth and palette), atomically to the target path, the blocks dropped as
// damaged added to metadata.Warnings; false, with nothing written, when the picture has nothing
// more to keep.
using TWriteHeld = bool (*)(TGraphic& picture, const std::string& target, TPictureMetadata& metadata);

// A JPEG source as it is coded: its bytes (with the metadata markers the conversion leaves), the
// size its pixels are stored at, and the orientation that shows them upright.
struct TCodedJpeg {
    std::string Bytes;
    int Width = 0;
    int Height = 0;
    int Orientation = 1;
};
// Writes a JPEG source's coded bytes as the target, its coefficients untouched, with the metadata
// the conversion left it (added to metadata.Warnings as WriteRows does); false, with nothing in
// target that counts, when the encoder refuses that file, whose pixels are then encoded instead.
using TWriteCodedJpeg = bool (*)(const TCodedJpeg& jpeg, TStream& target, const TConversionRequest& request,
                                 TPictureMetadata& metadata);
// Whether the encoder can hold the ICC profile for colour pixels; one it cannot is left out, and
// the colours are converted to sRGB.
using THoldsProfile = bool (*)(const std::string& icc);

struct TTargetWriter {
    TTargetKind Kind;
    // The command line's name of the format.
    const char* Name;
    // The target's extension, with its dot.
    const char* Extension;
    TTargetCarries Carries;
    TWriteRows WriteRows;
    TWriteHeld WriteHeld = nullptr;
    // The encoder options the target takes besides the quality, by their command-line names, and
    // the range of its effort.
    std::span<const std::string_view> Options = {};
    int MinEffort = 0;
    int MaxEffort = 0;
    // The encoder takes the whole picture at once, so its rows are all held whatever the source.
    bool HoldsWholePicture = false;
    // What the encoder holds per pixel beyond the rows it is handed (its own copy and frames),
    // measured: the batch's memory budget counts it for each file in flight.
    uint64_t EncoderBytesPerPixel = 0;
    // The window's name of a target beyond its four designed choices.
    const char* Caption = nullptr;
    // The target can be made of a JPEG source's coded bytes instead of its pixels.
    TWriteCodedJpeg WriteCodedJpeg = nullptr;
    // None: the encoder holds any profile the conversion leaves.
    THoldsProfile HoldsProfile = nullptr;
};

// Whether the writer takes the encoder option of that command-line name.
bool TakesOption(const TTargetWriter& writer, std::string_view option);

// Every picture target, in the order the command line lists them.
std::span<const TTargetWriter* const> TargetWriters();
// The writer of a picture target kind (not tkLz, which copies files instead).
const TTargetWriter& TargetWriterOf(TTargetKind kind);
const TTargetWriter* TargetWriterNamed(std::string_view name);
// The metadata a target holds of what the metadata choice leaves: blocks the format cannot carry
// are left out.
TPictureMetadata CarriedMetadata(const TTargetCarries& carries, TPictureMetadata metadata);
