// A bitmap's rows handed out as a row source, so that a picture held whole goes through the same
// writers as one streamed from a reader.
#pragma once

#include "Bitmap.h"
#include "RowSource.h"

class TBitmapRowSource : public TRowSource {
public:
    // image must be pf24bit or pfDevice (whose fourth byte is left out) and outlive the source.
    explicit TBitmapRowSource(const TBitmapImage& image);
    // A pf32bit image whose fourth byte is a straight opacity, handed out as 4-channel rows.
    static TBitmapRowSource WithAlpha(const TBitmapImage& image);

    int Width() const override { return image_.Width; }
    int Height() const override { return image_.Height; }
    int Channels() const override { return alpha_ ? 4 : 3; }
    // Asking for rows beyond the last raises EReadError.
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    TBitmapRowSource(const TBitmapImage& image, bool alpha);

    const TBitmapImage& image_;
    bool alpha_ = false;
    int next_ = 0;
};
