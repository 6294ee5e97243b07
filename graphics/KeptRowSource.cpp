#include "KeptRowSource.h"

#include <cstring>

#include "Streams.h"

TKeptRowSource::TKeptRowSource(TRowSource& rows, TProgressEvent progress)
    : rows_(rows), progress_(std::move(progress)), image_(NewBitmapImage(rows.Width(), rows.Height(), pf24bit))
{
}

void TKeptRowSource::ReadRows(uint8_t* rows, int count, ptrdiff_t stride)
{
    if (count < 0 || count > image_->Height - next_) RaiseReadError();
    // The kept rows are read first and copied on: the bitmap's rows are a fixed distance apart,
    // whatever stride the writer asks for.
    const int first = next_;
    Pull(count);
    const auto rowBytes = static_cast<size_t>(image_->Width) * 3;
    for (int y = first; y < next_; ++y, rows += stride) std::memcpy(rows, image_->Row(y), rowBytes);
}

void TKeptRowSource::ReadRest()
{
    Pull(image_->Height - next_);
}

void TKeptRowSource::Pull(int count)
{
    if (count == 0) return;
    if (next_ == 0) Report(psStarting, 0);
    try {
        rows_.ReadRows(image_->Row(next_), count, image_->Pitch);
    } catch (...) {
        sourceFailed_ = true;
        throw;
    }
    next_ += count;
    if (next_ < image_->Height)
        Report(psRunning, static_cast<int>(int64_t{next_} * 100 / image_->Height));
    else
        Report(psEnding, 100);
}

std::unique_ptr<TBitmap> TKeptRowSource::TakePicture()
{
    if (!image_ || next_ < image_->Height) return nullptr;
    auto picture = std::make_unique<TBitmap>();
    picture->SetImage(std::move(image_));
    return picture;
}

void TKeptRowSource::Report(TProgressStage stage, int percent)
{
    // Strips arrive a few rows at a time: only a new percentage is news.
    if (!progress_ || percent == lastPercent_) return;
    lastPercent_ = percent;
    progress_(nullptr, stage, static_cast<uint8_t>(percent), false, Rect(0, 0, 0, 0), "");
}
