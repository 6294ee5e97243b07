/*
 * Decodes a JPEG stream strip by strip through one libjpeg job that lives as long as the reader.
 * The constructor reads the header, checks the pixel count and collects the metadata.
 * ShrinkToCover may then pick a smaller scale, until the first ReadRows starts the decompression
 * and fixes it. Each later ReadRows goes on from the job's RowsDone, so rows come in order and
 * cannot be read twice.
 */
#include "JPEGRowReader.h"

#include "JPEG.h"
#include "JPEGCmyk.h"
#include "JPEGCodec.h"
#include "PixelLimit.h"
#include "Streams.h"

namespace {

constexpr size_t InputBufferBytes = 64 * 1024;

// TJPEGImage's defaults: 24-bit colour, best quality (the slow integer DCT and fancy
// upsampling), block smoothing, full size.
constexpr TJpegDecodeSettings WholePictureSettings{false, false, false, true, 1};

}  // namespace

TJPEGRowReader::TJPEGRowReader(TStream& stream)
    : input_(std::make_unique<TJpegStreamInput>()), job_(std::make_unique<TJpegDecodeJob>())
{
    if (BytesLeft(stream) == 0) throw EJPEG("JPEG data missing: the file is empty");
    input_->Stream = &stream;
    input_->Buffer = std::make_unique<JOCTET[]>(InputBufferBytes);
    input_->BufferSize = InputBufferBytes;
    // The job keeps a plain pointer, so input_ must outlive it; input_ is declared first in the
    // class and so is destroyed last.
    job_->Input = input_.get();
    job_->Settings = WholePictureSettings;
    // Has to be set before the header is read, or ReadJpegMetadata finds no saved markers.
    job_->SaveMarkers = true;
    RaiseIfDecodingFailed(*job_, RunJpegReadSize(job_.get()));
    CheckPicturePixels(static_cast<uint64_t>(job_->Width), static_cast<uint64_t>(job_->Height));
    metadata_ = ReadJpegMetadata(job_->Info);
    // As TJPEGImage's loading: a CMYK file's profile does not describe the RGB pixels it gives.
    TakeCmykProfile(job_->Info, metadata_);
    scaledWidth_ = job_->Width;
    scaledHeight_ = job_->Height;
}

// Defined here because the header only declares the job types, and unique_ptr needs them complete
// to delete them.
TJPEGRowReader::~TJPEGRowReader() = default;

bool TJPEGRowReader::GivesBgrRows() const
{
    return JpegOutputOf(job_->Info, job_->Settings) == TJpegOutput::Bgr;
}

int TJPEGRowReader::Components() const
{
    return job_->Info.num_components;
}

bool TJPEGRowReader::Progressive() const
{
    return job_->Info.progressive_mode != 0;
}

void TJPEGRowReader::ShrinkToCover(int width, int height)
{
    VESK_ASSERT(!started_, "a JPEG picture is shrunk before its rows are read");
    // libjpeg's scaled sides are the full ones divided and rounded up.
    const auto scaled = [](int side, unsigned denominator) {
        return static_cast<int>((static_cast<int64_t>(side) + denominator - 1) / denominator);
    };
    // The strongest reduction is tried first, so the first that covers is the smallest. For 4000 x
    // 3000 to cover 900 x 700, 8 gives 500 x 375 and fails, and 4 gives 1000 x 750 and is taken.
    for (const unsigned denominator : {8u, 4u, 2u}) {
        if (scaled(job_->Width, denominator) < width || scaled(job_->Height, denominator) < height) continue;
        job_->Settings.ScaleDenominator = denominator;
        scaledWidth_ = scaled(job_->Width, denominator);
        scaledHeight_ = scaled(job_->Height, denominator);
        return;
    }
}

int TJPEGRowReader::Width() const
{
    return scaledWidth_;
}

int TJPEGRowReader::Height() const
{
    return scaledHeight_;
}

void TJPEGRowReader::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    VESK_ASSERT(GivesBgrRows(), "JPEG rows read from a file that does not decode to colour rows");
    if (!started_) {
        RaiseIfDecodingFailed(*job_, RunJpegStartDecompress(job_.get()));
        started_ = true;
    }
    VESK_ASSERT(count >= 0 && count <= scaledHeight_ - job_->RowsDone, "JPEG rows asked for past the last");
    rowPointers_.resize(static_cast<size_t>(count));
    // libjpeg takes an array of row pointers. The stride is signed, so the rows may also run
    // upwards in memory.
    for (int k = 0; k < count; ++k) rowPointers_[static_cast<size_t>(k)] = rows + stride * k;
    job_->Rows = rowPointers_.data();
    const int before = job_->RowsDone;
    RaiseIfDecodingFailed(*job_, RunJpegReadRows(job_.get(), count));
    // libjpeg stops early only when its source suspends, which ours never does.
    VESK_ASSERT(job_->RowsDone == before + count, "JPEG rows stopped early");
}
