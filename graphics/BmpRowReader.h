// The rows of an uncompressed 24-bit BMP file, read from its stream a strip at a time: bottom-up
// files (the usual kind) from the end of the pixel data backwards by seeking, top-down files
// straight on.
#pragma once

#include <cstdint>
#include <vector>

#include "BmpFormat.h"
#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;

class TBmpRowReader : public TRowSource {
public:
    // Reads the headers from the stream's position; refuses what the bitmap's BMP reader refuses
    // before it reads pixels, with the same messages.
    explicit TBmpRowReader(TStream& stream);

    // Whether the rows are 24-bit pixels stored as the bitmap holds them: only then can they be
    // read.
    bool GivesBgrRows() const { return layout_.Format == pf24bit && layout_.RowsStoredAsHeld; }
    // The density and the embedded ICC profile, as the bitmap's reader gives them.
    const TPictureMetadata& Metadata() const { return metadata_; }

    int Width() const override { return layout_.Width; }
    int Height() const override { return layout_.Height; }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    void ReadProfile(const TBmpProfilePlace& place);
    void ReadStrip(uint8_t* rows, int first, int count, ptrdiff_t stride);

    TStream& stream_;
    int64_t start_ = 0;
    uint64_t fileSize_ = 0;
    TBmpRowLayout layout_;
    TPictureMetadata metadata_;
    int nextRow_ = 0;
    std::vector<uint8_t> strip_;
};
