// Rows with alpha laid over an opaque background, for a target that holds no transparency: each
// pixel shows what the picture shows over that background, never the colour a transparent pixel
// hides.
#pragma once

#include <cstdint>
#include <vector>

#include "Rgb.h"
#include "RowSource.h"

class TFlattenedRows : public TRowSource {
public:
    // source gives 4-channel rows and outlives this.
    TFlattenedRows(TRowSource& source, TRgb background);

    int Width() const override { return source_.Width(); }
    int Height() const override { return source_.Height(); }
    int Channels() const override { return 3; }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    TRowSource& source_;
    TRgb background_;
    std::vector<uint8_t> strip_;
};
