// The command-line converter: the window's conversion for scripts and large batches, several
// files at once.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"
#include "CliOptions.h"
#include "Language.h"
#include "PictureInfo.h"
#include "PixelLimit.h"
#include "PluginCalls.h"
#include "PluginDescriptions.h"
#include "Presets.h"
#include "RunReport.h"
#include "SPIs.h"
#include "Translate.h"
#include "Units.h"
#include "WatchRun.h"

namespace {

constexpr int ExitSuccess = 0;
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;
constexpr const char* ProgramName = "veskconv-cli";

std::atomic<bool> stopRequested{false};

// The first Ctrl-C lets the files in flight finish; a second one ends the program at once (a
// target is only ever renamed into place complete, so none is left half written).
void RequestStop(int signalNumber)
{
    stopRequested = true;
    std::signal(signalNumber, SIG_DFL);
}

void InstallStopHandlers()
{
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

int UsageError(const std::string& message)
{
    std::fprintf(stderr, Tr("veskconv-cli", "%s: %s\nTry '%s --help'.\n"), ProgramName, message.c_str(),
                 ProgramName);
    return ExitUsage;
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The batch's new files reach the disk before the program reports success; a failure says which
// folder's files may be lost.
bool FlushBatch()
{
    try {
        SyncWrittenFileSystems();
        return true;
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return false;
    }
}

int RunConversion(const TCliOptions& options)
{
    if (!IsFolder(options.OutputFolder))
        return UsageError(Format(Tr("veskconv-cli", "destination folder \"%s\" does not exist"),
                                 options.OutputFolder.c_str()));
    // After the plug-ins are loaded: the registry says which files in a folder are pictures.
    const TBatchPlan plan = PlanBatch(options);
    if (options.Tree.DryRun) return ListPlan(plan, options, stdout, stderr) ? ExitSuccess : ExitFailure;
    TCliOptions batch = options;
    batch.Files.clear();
    for (const TPlannedFile& file : plan.Files) batch.Files.push_back(file.Source);
    TRunReport report(options.ReportFile, plan.Files.size(), options.Quiet, stderr,
                      ::isatty(STDERR_FILENO) != 0);
    for (const std::string& source : plan.NotPictures) report.NotPicture(source);
    InstallStopHandlers();
    SetSyncPolicy(options.Sync);
    TBatchCounts counts = RunBatch(batch, plan.Files, stopRequested,
                                   [&report](const TFileResult& result) { report.FileDone(result); });
    counts.NotPictures = plan.NotPictures.size();
    const bool flushed = FlushBatch();
    report.Finish(counts, stopRequested);
    if (stopRequested) return ExitInterrupted;
    return counts.Failed == 0 && flushed && report.ReportComplete() ? ExitSuccess : ExitFailure;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// Watches the folder until Ctrl-C; only a folder that goes or a journal that cannot be written
// ends it otherwise.
int RunWatchCommand(const TCliOptions& options)
{
    const std::string& folder = options.Files.front();
    if (!IsFolder(folder))
        return UsageError(Format(Tr("veskconv-cli", "watch: \"%s\" is no folder"), folder.c_str()));
    if (!IsFolder(options.OutputFolder))
        return UsageError(Format(Tr("veskconv-cli", "destination folder \"%s\" does not exist"),
                                 options.OutputFolder.c_str()));
    // Its targets would be sources again; a destination below the folder is left out of it.
    if (SameFolder(folder, options.OutputFolder))
        return UsageError(Tr("veskconv-cli", "watch: the destination folder cannot be the watched folder"));
    // No file count to show a bar against: a line per file.
    TRunReport report(options.ReportFile, 0, options.Quiet, stderr, false);
    InstallStopHandlers();
    SetSyncPolicy(options.Sync);
    const TWatchEnd end = RunWatch(options, stopRequested, [&report](const TFileResult& result) { report.FileDone(result); });
    if (!end.Error.empty()) std::fprintf(stderr, "%s: %s\n", ProgramName, end.Error.c_str());
    report.Finish(end.Counts, stopRequested);
    return end.Error.empty() ? ExitInterrupted : ExitFailure;
}

// Qt's notes about the desktop session (no runtime folder and the like) mean nothing to a batch.
void DropQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s: %s\n", ProgramName, message.toLocal8Bit().constData());
}

// Metafiles are drawn with Qt's painter and fonts, which need a GUI application; no display is.
std::unique_ptr<QGuiApplication> StartHeadlessGraphics(const char* program)
{
    qInstallMessageHandler(DropQtNotes);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(program), nullptr};
    auto application = std::make_unique<QGuiApplication>(argc, argv);
    // Qt takes on the system's locale; numbers in reports and messages keep a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    return application;
}

int Run(const TCliOptions& options, const char* program)
{
    const auto graphics = StartHeadlessGraphics(program);
    TUnitLifetime units(ProgramUnits());
    SetMaxPicturePixels(options.MaxPixels);
    if (!options.PluginsInProcess)
        SetPluginPlacement(TPluginPlacement::HostProcess, {"", static_cast<double>(options.PluginTimeoutSeconds)});
    // Plug-ins described before are not started again only to say what they read: a batch whose
    // pictures need none starts none.
    SetPluginDescriptionsKept(true);
    TSPIs plugins;
    // Not the current folder: a script run inside a folder of downloads must not load its code.
    plugins.SearchOptions = {spsSusieDir, spsAppDir, spsSystemDir, spsWindowsDir};
    // One broken file in a plug-in folder must not stop every conversion; its message names it.
    plugins.OnLoadFailure = [](TObject*, const std::string&, const Exception& error) {
        std::fprintf(stderr, Tr("veskconv-cli", "%s: warning: plug-in skipped: %s\n"), ProgramName,
                     error.Message().c_str());
    };
    plugins.AfterLoad();
    if (options.Command == TCliCommand::Info)
        return PrintPictureInfo(options.Files, stdout, stderr) ? ExitSuccess : ExitFailure;
    if (options.Command == TCliCommand::Watch) return RunWatchCommand(options);
    return RunConversion(options);
}

// Saves the preset --save-preset names, before anything is converted.
bool SavePreset(const TCliOptions& options)
{
    try {
        const std::string path = WritePreset(options.SavePreset, options.PresetEntries);
        if (!options.Quiet)
            std::fprintf(stderr, Tr("veskconv-cli", "%s: preset \"%s\" saved as %s\n"), ProgramName,
                         options.SavePreset.c_str(), path.c_str());
        return true;
    } catch (const EPreset& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return false;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const TLanguageInstall language(LanguageOfEnvironment());
    TCliOptions options;
    try {
        options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& error) {
        return UsageError(error.Message());
    }
    if (options.Command == TCliCommand::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitSuccess;
    }
    if (options.Command == TCliCommand::Version) {
        std::printf("%s %s\n", ProgramName, VESK_VERSION);
        return ExitSuccess;
    }
    if (!options.SavePreset.empty() && !SavePreset(options)) return ExitFailure;
    if (options.Command == TCliCommand::SavePreset) return ExitSuccess;
    try {
        return Run(options, argv[0]);
    } catch (const EUsage& error) {
        return UsageError(error.Message());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", ProgramName, error.what());
        return ExitFailure;
    }
}
