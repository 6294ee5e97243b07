// The rows of a JPEG file decoded a strip at a time: libjpeg reads the file from a stream a buffer
// at a time and hands over scanlines as the caller asks for them, decoded as TJPEGImage decodes
// the whole picture (same settings, so the same pixels). A progressive file still makes libjpeg
// hold the whole picture's coefficients.
#pragma once

#include <memory>
#include <vector>

#include "PictureMetadata.h"
#include "RowSource.h"

class TStream;
struct TJpegDecodeJob;
struct TJpegStreamInput;

class TJPEGRowReader : public TRowSource {
public:
    // Reads the header from the stream's position, which must outlive the reader. Refuses what
    // TJPEGImage's loading refuses, with the same messages, the pixel limit among them.
    explicit TJPEGRowReader(TStream& stream);
    ~TJPEGRowReader() override;
    TJPEGRowReader(const TJPEGRowReader&) = delete;
    TJPEGRowReader& operator=(const TJPEGRowReader&) = delete;

    // Whether the file decodes to 24-bit colour rows (not grey, not CMYK): only then can rows be
    // read.
    bool GivesBgrRows() const;
    // The colour components the file codes: 1 grey, 3 colour, 4 CMYK or YCCK.
    int Components() const;
    // A progressive file, whose coefficients libjpeg holds whole while it decodes.
    bool Progressive() const;
    // The EXIF, XMP, ICC profile and density the markers carry, as TJPEGImage reads them; the
    // rows are never turned, whatever the EXIF orientation says.
    const TPictureMetadata& Metadata() const { return metadata_; }

    // Before the first rows: decodes at 1/2, 1/4 or 1/8 of the size, the smallest of libjpeg's
    // scales whose picture still covers width x height (libjpeg averages within each block, and
    // decodes 4 to 64 times fewer pixels); at full size when none does.
    void ShrinkToCover(int width, int height);

    // The size the rows have: scaled when shrunk.
    int Width() const override;
    int Height() const override;
    // The first call starts the decompression (where a progressive file is read whole).
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    std::unique_ptr<TJpegStreamInput> input_;
    std::unique_ptr<TJpegDecodeJob> job_;
    TPictureMetadata metadata_;
    bool started_ = false;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    std::vector<uint8_t*> rowPointers_;
};
