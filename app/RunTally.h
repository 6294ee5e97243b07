// What a picture run did with its files, for the summary at its end.
#pragma once

#include <string>
#include <vector>

struct TRunFailure {
    std::string Source;
    std::string Reason;
};

class TRunTally {
public:
    void Converted() { ++converted_; }
    void Skipped() { ++skipped_; }
    void Failed(std::string source, std::string reason);

    int ConvertedCount() const { return converted_; }
    int SkippedCount() const { return skipped_; }
    const std::vector<TRunFailure>& Failures() const { return failures_; }
    // The files the run is done with: converted, skipped or failed.
    int HandledCount() const { return converted_ + skipped_ + static_cast<int>(failures_.size()); }

    // "n of total files converted, n skipped, n failed." Files the run did not reach (it was
    // cancelled or stopped) are in total and in none of the counts.
    std::string SummaryText(int total) const;
    // One line per failure, "source: reason", in the order of the run.
    std::string FailureDetails() const;

private:
    int converted_ = 0;
    int skipped_ = 0;
    std::vector<TRunFailure> failures_;
};
