/*
 * Encodes the pulled rows through a TGLDPNG and hands back its warnings.
 */
#include "GLDPNGRowWriter.h"

#include "GLDPNG.h"

void WritePngFromRows(TRowSource& rows, TStream& target, TPictureMetadata& metadata)
{
    TGLDPNG png;
    png.Metadata = metadata;
    png.SaveRowsToStream(rows, target);
    metadata.Warnings = png.Metadata.Warnings;
}
