// The bitmap form of a picture that has none of its own (a JPEG, PNG, icon or metafile), for every
// target: the picture drawn at its own size.
#pragma once

#include <memory>

class TBitmap;
class TGraphic;

// 24 bits drawn on white, or, when the picture has transparency, 32 bits with its straight
// opacity in the fourth byte (afDefined, so that the BMP file declares it).
std::unique_ptr<TBitmap> DrawnBitmapOf(TGraphic& graphic);
