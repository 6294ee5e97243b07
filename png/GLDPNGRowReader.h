// The rows of a PNG file decoded a strip at a time: the chunks are walked first for the header
// and the metadata (which may follow the image data), passing over the image data by seeking;
// then the image data is inflated from the stream as rows are asked for and reconstructed by the
// codec's own row decoding. Only non-interlaced 8-bit truecolour files without alpha or a
// transparent colour give rows: the ones TGLDPNG holds as 24-bit pixels unchanged.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "GLDZLIB.h"
#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;

class TGLDPNGRowReader : public TRowSource {
public:
    // Walks the chunks from the stream's position, which must outlive the reader. Refuses what
    // TGLDPNG's loading refuses before the rows, with the same messages.
    explicit TGLDPNGRowReader(TStream& stream);
    ~TGLDPNGRowReader() override;
    TGLDPNGRowReader(const TGLDPNGRowReader&) = delete;
    TGLDPNGRowReader& operator=(const TGLDPNGRowReader&) = delete;

    bool GivesBgrRows() const { return bgrRows_; }
    // The ICC profile, EXIF, XMP and density, as TGLDPNG gives them.
    const TPictureMetadata& Metadata() const { return metadata_; }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Raises the whole-picture reader's failures: damaged or cut image data, then (after the
    // last row) a failure of the chunks that follow the image data.
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    class TImageData;

    void WalkChunks(TStream& stream);

    std::unique_ptr<TImageData> data_;
    TPictureMetadata metadata_;
    int width_ = 0;
    int height_ = 0;
    bool bgrRows_ = false;
    int nextRow_ = 0;
    // A decoding would have failed here after the last row.
    std::exception_ptr failureAfterRows_;
};
