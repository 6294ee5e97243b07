// The rows of a picture held whole, as the conversion's stages take them: 24-bit colour, or 32-bit
// with a straight opacity when the picture has transparency.
#pragma once

#include <memory>
#include <optional>

#include "Bitmap.h"
#include "BitmapRowSource.h"

class TGraphic;

class TPictureRows {
public:
    // graphic holds at least one pixel and outlives this.
    explicit TPictureRows(TGraphic& graphic);

    TRowSource& Rows() { return *rows_; }

private:
    // The picture drawn at its own size, when its own rows are not what a drawing gives.
    std::unique_ptr<TBitmap> drawn_;
    std::optional<TBitmapRowSource> rows_;
};

// The decoded rows of a JPEG or PNG picture when they already are what drawing the picture at its
// own size gives (24 bits, nothing transparent); none otherwise.
TBitmap* RowsAsDrawn(TGraphic& graphic);
