// A 24-bit BMP file written from rows as a reader hands them over, a strip at a time, so that the
// whole picture is never held.
#pragma once

#include <optional>
#include <string>

#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;

// Writes the source's Height() rows as the 24-bit BMP file a pf24bit bitmap writes (the 14 + 40
// byte headers, resolution in them when given), or for rows with alpha the 32-bit file of a
// pf32bit bitmap with afDefined (a version 5 header with the alpha mask), from the target's
// position on, and leaves the target after the file. With an ICC profile the information header is a version 5 header (124
// bytes) that embeds it, and the profile follows the rows. BMP rows are stored bottom-up, so each
// strip goes to its place in the file by seeking: target must be seekable. Raises what the
// source or target raise, and EInvalidGraphic for a picture without pixels or too large for the
// format.
void WriteBmpFromRows(TRowSource& rows, TStream& target,
                      const std::optional<TPictureResolution>& resolution,
                      const std::string& iccProfile = {});
