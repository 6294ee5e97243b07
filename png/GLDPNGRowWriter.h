// A PNG file written from rows as a reader hands them over: the rows of a slice at a time go to
// the sliced compression, and image data chunks leave as the slices are done.
#pragma once

#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;

// Writes the PNG file the PNG graphic writes, with its default settings and this metadata (ICC
// profile, EXIF, XMP, density), for a 24-bit picture of these rows. Raises what the source or the
// target raise, and EGLDPNG when the compression fails.
void WritePngFromRows(TRowSource& rows, TStream& target, TPictureMetadata& metadata);
