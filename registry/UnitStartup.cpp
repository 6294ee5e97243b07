/*
 * Counts the units that started, so that exactly those are finished, last first.
 */
#include "UnitStartup.h"

TUnitLifetime::TUnitLifetime(std::vector<TUnit> units) : units_(std::move(units))
{
    try {
        for (const TUnit& unit : units_) {
            unit.Start();
            ++started_;
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so this undoes the
        // starts.
        FinishStarted();
        throw;
    }
}

TUnitLifetime::~TUnitLifetime()
{
    FinishStarted();
}

void TUnitLifetime::FinishStarted()
{
    while (started_ > 0) units_[--started_].Finish();
}
