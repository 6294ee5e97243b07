/*
 * Collects the failures of a run in the order they are reported and turns the tally into text.
 */
#include "RunTally.h"

#include "Exceptions.h"
#include "Translate.h"

void TRunTally::Failed(std::string source, std::string reason)
{
    failures_.push_back({std::move(source), std::move(reason)});
}

std::string TRunTally::SummaryText(int total) const
{
    return Format(Tr("TVesk1", "%d of %d files converted, %d skipped, %zu failed."), converted_, total,
                  skipped_, failures_.size());
}

std::string TRunTally::FailureDetails() const
{
    std::string details;
    for (const TRunFailure& failure : failures_) {
        // The break goes before each later entry, so the text has no trailing newline.
        if (!details.empty()) details += '\n';
        details += failure.Source + ": " + failure.Reason;
    }
    return details;
}
