// The conversion of a JPEG source into a JPEG target without re-encoding: the source's DCT
// coefficients are turned upright as its orientation says and written again with the metadata
// the request chooses, through libjpeg-turbo's lossless transforms (JPEGTransform.h). The target
// is laid out as the JPEG target writes its files, only its compressed picture is the source's.
#pragma once

#include "Conversion.h"

// Converts a request for the JPEG target whose LosslessTransform is set; the target is written
// atomically. A source that is not JPEG data fails, and so does one the transform cannot carry
// over unchanged: a turn that would move partial blocks, a resize or a colour conversion the
// request implies, damaged or truncated data. Each message says why and what to do instead.
TMetadataWarnings ConvertLosslessly(const TConversionRequest& request);
