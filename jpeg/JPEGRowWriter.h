// A JPEG file written from rows as a reader hands them over, a strip at a time. libjpeg keeps what
// it must (a strip of rows for a baseline file; the coefficients of the whole picture for a
// progressive one, whose scans each go over all of it) and the file leaves in small buffers.
#pragma once

#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;
struct TJpegEncodeSettings;

// Writes the JPEG file TJPEGImage writes for these rows at this quality (libjpeg's 1 .. 100) and
// progression, carrying metadata's EXIF, XMP, ICC profile and density. Appends metadata blocks
// dropped as damaged to metadata.Warnings. Raises what the source or the target raise, once
// libjpeg has been shut down, and EJPEG with libjpeg's message code for its own errors.
void WriteJpegFromRows(TRowSource& rows, TStream& target, int quality, bool progressive,
                       TPictureMetadata& metadata);

// The compressor behind it and behind TJPEGImage, which also has the grey setting.
void EncodeJpegRows(TRowSource& rows, TStream& target, const TJpegEncodeSettings& settings,
                    TPictureMetadata& metadata);
