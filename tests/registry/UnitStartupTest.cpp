/*
 * Runs units through TUnitLifetime and checks the order of their start and finish calls. The
 * functions log to one journal shared by both tests, so each test clears it first.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "UnitStartup.h"

namespace {

std::vector<std::string> journal;

void StartA() { journal.push_back("start A"); }
void FinishA() { journal.push_back("finish A"); }
void StartB() { journal.push_back("start B"); }
void FinishB() { journal.push_back("finish B"); }
void StartFailing() { throw std::runtime_error("unit failed"); }
void FinishFailing() { journal.push_back("finish failing"); }

}  // namespace

TEST(UnitStartup, UnitsStartInOrderAndFinishInReverse)
{
    journal.clear();
    {
        TUnitLifetime units({{"A", StartA, FinishA}, {"B", StartB, FinishB}});
        EXPECT_EQ(journal, (std::vector<std::string>{"start A", "start B"}));
    }
    EXPECT_EQ(journal, (std::vector<std::string>{"start A", "start B", "finish B", "finish A"}));
}

TEST(UnitStartup, AFailedStartFinishesOnlyTheUnitsBeforeIt)
{
    journal.clear();
    // The journal lacks "finish failing" and "start B": a unit whose start threw is not finished,
    // and later units are not started.
    EXPECT_THROW(TUnitLifetime({{"A", StartA, FinishA},
                                {"failing", StartFailing, FinishFailing},
                                {"B", StartB, FinishB}}),
                 std::runtime_error);
    EXPECT_EQ(journal, (std::vector<std::string>{"start A", "finish A"}));
}
