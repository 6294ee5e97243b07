// The program: register the picture formats, create the main window (whose plug-in collection
// searches its folders), run the event loop, and take everything down in reverse order.
#include <QApplication>
#include <memory>

#include "Exceptions.h"
#include "Language.h"
#include "Paths.h"
#include "PluginCalls.h"
#include "PluginDescriptions.h"
#include "QtDialogs.h"
#include "Translate.h"
#include "Units.h"
#include "VeskC.h"

namespace {

// A start-up failure ends the program before any window is shown, with the application error box.
int ReportStartupFailure(TDialogs& dialogs, const Exception& error, const std::string& program)
{
    dialogs.MessageBox(ApplicationErrorText(error, program), Tr("VeskConv", "アプリケーション エラー"),
                       MB_OK | MB_ICONERROR);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const TLanguageInstall language(LanguageOfEnvironment());
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    TUnitLifetime units(ProgramUnits());
    // A plug-in that crashes or hangs on a file must fail that file, not take the window down.
    SetPluginPlacement(TPluginPlacement::HostProcess);
    // Plug-ins described before are not started again only to say what they read.
    SetPluginDescriptionsKept(true);
    std::unique_ptr<TVesk1> window;
    TQtDialogs dialogs(ApplicationTitle, [&window]() -> QWidget* { return window.get(); });
    try {
        window = std::make_unique<TVesk1>(dialogs);
    } catch (const Exception& error) {
        return ReportStartupFailure(dialogs, error, ExtractFileName(program));
    }
    window->OpenCommandLineFiles(QCoreApplication::arguments().mid(1));
    window->show();
    return QApplication::exec();
}
