// The program's tests run headless on Qt's offscreen platform unless a platform is chosen (the
// real-display test runs on an X server), with the program's picture formats.
#include <gtest/gtest.h>

#include <QApplication>

#include "Units.h"

// Under LeakSanitizer: system libraries that Qt's X platform loads (D-Bus, fontconfig) keep
// allocations until the process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TUnitLifetime units(ProgramUnits());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
