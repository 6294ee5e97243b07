// A row source that keeps what it hands on: the rows a writer pulls are also stored in a 24-bit
// bitmap, so that a caller who shows the picture it converts needs neither to decode it twice nor
// to hold it before the writer starts.
#pragma once

#include <memory>

#include "Bitmap.h"
#include "RowSource.h"

class TKeptRowSource : public TRowSource {
public:
    // rows must outlive this source. progress, when set, hears of the rows as they arrive, as a
    // reader reports them: starting at 0, running percentages, ending at 100.
    TKeptRowSource(TRowSource& rows, TProgressEvent progress);

    int Width() const override { return rows_.Width(); }
    int Height() const override { return rows_.Height(); }
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

    // Pulls the rows nobody has asked for yet, so that the kept picture is whole.
    void ReadRest();
    // Whether the rows' own source raised; what a writer raises otherwise is the target's.
    bool SourceFailed() const { return sourceFailed_; }
    // The picture the rows make, once all of them have passed; null before, and after it was taken.
    std::unique_ptr<TBitmap> TakePicture();

private:
    // Reads count more rows into the kept picture.
    void Pull(int count);
    void Report(TProgressStage stage, int percent);

    TRowSource& rows_;
    TProgressEvent progress_;
    std::shared_ptr<TBitmapImage> image_;
    int next_ = 0;
    int lastPercent_ = -1;
    bool sourceFailed_ = false;
};
