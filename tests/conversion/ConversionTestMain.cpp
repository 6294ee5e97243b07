// The conversion's tests run with the program's picture formats registered.
#include <gtest/gtest.h>

#include "Units.h"

int main(int argc, char** argv)
{
    TUnitLifetime units(ProgramUnits());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
