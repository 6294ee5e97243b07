// The program's tests run headless on Qt's offscreen platform unless a platform is chosen (the
// real-display test runs on an X server), with the program's picture formats.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "AppFixture.h"
#include "Language.h"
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
    // The language as the program chooses it; the test registrations pin it.
    const TLanguageInstall language(LanguageOfEnvironment());
    TUnitLifetime units(ProgramUnits());
    // No test reads or writes the user's settings, whichever fixture it uses.
    const QTemporaryDir settings;
    UseSettingsFolder(settings.path().toStdString());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
