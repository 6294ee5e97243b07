// A row source resampled to another size as its rows stream through: each source row is filtered
// across as it arrives, and each target row is filtered down from the strip of filtered rows its
// kernel spans, kept in a ring. Only that strip is held, never the picture: a 20000 x 20000 source
// shrunk to 2000 pixels needs a few megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ResizeRule.h"
#include "RowSource.h"

class TResizedRows : public TRowSource {
public:
    // source must outlive this and not be read by anyone else; width and height are at least 1.
    // A size equal to the source's hands the source's rows on untouched.
    TResizedRows(TRowSource& source, int width, int height, TResizeFilter filter);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int Channels() const override { return channels_; }
    // Reads from the source only the rows these need. A source's failure passes through; asking
    // for rows beyond the last raises EReadError.
    void ReadRows(uint8_t* rows, int count, ptrdiff_t stride) override;

private:
    // The source pixels each target pixel along one side draws on, and how much: target pixel i
    // takes Count[i] pixels from Start[i] on, weighted by Weights[i * Taps ...], which sum to 1.
    struct TAxisWeights {
        std::vector<int> Start;
        std::vector<int> Count;
        std::vector<float> Weights;
        size_t Taps = 0;
        // The side keeps its size: its pass is a copy.
        bool Unchanged = false;
    };

    static TAxisWeights AxisWeights(int sourceLength, int targetLength, TResizeFilter filter);

    void ProduceRow(int y, uint8_t* target);
    // Reads and filters across source rows into the ring until it holds every row before end.
    void FillWindow(int end);
    void FilterAcross(const uint8_t* sourceRow, float* target);
    // Target row y filtered down from the ring's rows into targetRow_.
    const float* FilterDown(int y);
    float* WindowRow(int sourceRow);

    TRowSource& source_;
    int width_;
    int height_;
    int channels_;
    bool passThrough_;
    TAxisWeights across_;
    TAxisWeights down_;
    // Source rows as read, a strip at a time.
    std::vector<uint8_t> sourceStrip_;
    int stripRows_ = 0;
    // One source row as floats, colours multiplied by alpha.
    std::vector<float> wideRow_;
    // The rows filtered across, row r in slot r % windowRows_.
    std::vector<float> window_;
    int windowRows_ = 0;
    // One target row filtered down, before it becomes bytes.
    std::vector<float> targetRow_;
    int sourceRowsRead_ = 0;
    int nextRow_ = 0;
};
