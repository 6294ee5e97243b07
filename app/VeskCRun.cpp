// The conversion run: one pass over the source list, one target file per source.
#include <QCloseEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QCheckBox>
#include <QLabel>
#include <filesystem>

#include "Controls.h"
#include "Conversion.h"
#include "Exceptions.h"
#include "FileSync.h"
#include "MsgBox.h"
#include "Paths.h"
#include "ProgressBar.h"
#include "Translate.h"
#include "UpDown.h"
#include "VeskC.h"

namespace {

QString Text(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const char* const NoDestinationText =
    VESK_TRANSLATE_NOOP("TVesk1", "No destination folder: choose one before converting.");

}  // namespace

std::string TVesk1::TargetPathOf(const std::string& source, const std::string& extension) const
{
    return ::TargetPathOf(DestDir1->text().toStdString(), source, extension);
}

std::string TVesk1::SourceAt(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= runSources_.size()) RaiseListIndexError(index);
    return runSources_[static_cast<size_t>(index)].Path;
}

std::optional<std::string> TVesk1::TargetTakenBy(const std::string& source, const std::string& target)
{
    const auto [taken, added] = runTargets_.emplace(target, source);
    if (added) return std::nullopt;
    return SameTargetReason(taken->second);
}

// An empty destination would put the targets into the root folder.
bool TVesk1::DestinationChosen()
{
    if (!DestDir1->text().isEmpty()) return true;
    dialogs_.ShowMessage(Tr("TVesk1", NoDestinationText));
    return false;
}

// A folder that does not exist is made when the user says so, once, before any file: otherwise
// every file would fail.
std::string TVesk1::AbsoluteDestination()
{
    std::string folder = DestDir1->text().toStdString();
    if (folder.empty() || folder.front() == '/') return folder;
    if (const std::optional<std::string> home = HomeFolder()) folder = (std::filesystem::path(*home) / folder).string();
    DestDir1->setText(Text(folder));
    return folder;
}

bool TVesk1::DestinationReady()
{
    const std::string folder = AbsoluteDestination();
    std::error_code error;
    if (std::filesystem::exists(folder, error)) return true;
    const std::string question =
        Format(Tr("TVesk1", "The destination folder %s does not exist.\nCreate it?"), folder.c_str());
    if (dialogs_.SystemMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
    std::filesystem::create_directories(folder, error);
    if (!error) return true;
    dialogs_.ShowMessage(
        Format(Tr("TVesk1", "The folder %s cannot be created: %s"), folder.c_str(), error.message().c_str()));
    return false;
}

void TVesk1::closeEvent(QCloseEvent* event)
{
    if (running_) closedDuringRun_ = true;
    SaveSettings();
    QMainWindow::closeEvent(event);
}

void TVesk1::Go1Click()
{
    if (!DestinationChosen() || !DestinationReady()) return;
    running_ = true;
    SetSyncPolicy(TSyncPolicy::Batch);
    // One run at a time: a second start while a run goes on would nest inside it.
    Go1->setEnabled(false);
    Go2->setEnabled(false);
    ConvCancel->setEnabled(true);
    // The run goes over the list as it is now, whatever becomes of the list meanwhile.
    runSources_ = ListedSources();
    runTargets_.clear();
    if (SavePicFormatIndex() == tkLz) {
        try {
            LzUnCompressAll();
        } catch (...) {
            FlushRun();
            throw;
        }
        FlushRun();
        return;
    }
    const int count = static_cast<int>(runSources_.size());
    try {
        RunPictureTargets();
    } catch (...) {
        DropProgressForm();
        EndRun();
        FlushRun();
        throw;
    }
    DropProgressForm();
    // A window closed during the run is gone: nobody is left to read a summary.
    const bool closed = closedDuringRun_;
    EndRun();
    FlushRun();
    if (!closed) ShowRunSummary(count);
}

// The run's new files reach the disk before it is reported done. A failure is shown even after
// the window closed: files the user believes converted may be lost.
void TVesk1::FlushRun()
{
    try {
        SyncWrittenFileSystems();
    } catch (const Exception& error) {
        dialogs_.MessageBox(
            Format(Tr("TVesk1", "The converted files may not be on the disk.\n%s"), error.what()),
            "Error!", MB_OK);
    }
}

// Under "Error Nonstop" failures pass in silence, so the run ends with what became of its files.
void TVesk1::ShowRunSummary(int count)
{
    if (!ErrNonStop->isChecked() || count == 0) return;
    dialogs_.ShowReport(tally_.SummaryText(count), tally_.FailureDetails());
}

void TVesk1::RunPictureTargets()
{
    DestFileList1->clear();
    const int count = static_cast<int>(runSources_.size());
    BeginRunCount(count);
    int refreshCounter = 0;
    bool stop = false;
    for (int index = 0; index < count && !stop; ++index) {
        ShowRunCount();
        ConvertOneFile(index, refreshCounter, stop);
    }
}

// A picture run that meets "LzUnCompress" goes on through the bitmap branch.
TTargetKind TVesk1::PictureTargetKind() const
{
    const TTargetKind kind = ChosenTargetKind();
    return kind == tkLz ? tkBitmap : kind;
}

void TVesk1::ConvertOneFile(int index, int& refreshCounter, bool& stop)
{
    if (closedDuringRun_ || !DestinationChosen()) {
        stop = true;
        return;
    }
    const std::string source = SourceAt(index);
    // The kind is read once, so the target's extension and its writer agree.
    const TTargetKind kind = PictureTargetKind();
    std::string target;
    try {
        target = RunTargetOf(index, kind);
    } catch (const std::exception& error) {
        // The template names no target: the box shows where the target was to go.
        stop = FileFailed(source, DestDir1->text().toStdString(), error, !ErrNonStop->isChecked()) == TRunStep::Stop;
        return;
    }
    // Never a question about a target the run itself wrote.
    if (const std::optional<std::string> taken = TargetTakenBy(source, target)) {
        stop = FileFailed(source, target, Exception(*taken), !ErrNonStop->isChecked()) == TRunStep::Stop;
        return;
    }
    if (FileExists(target) && !SettleExistingTarget(target, stop)) {
        if (!stop) tally_.Skipped();
        return;
    }

    ConvertFile1->clear();
    ConvertFile1->setText(Text(source));
    if (++refreshCounter > 0) {
        refreshCounter = 0;
        ImmediateUpdate(DestFileList1);
    }
    if (ConvContinue == 0) {
        dialogs_.ShowMessage(Tr("TVesk1", "キャンセルしました"));
        stop = true;
        return;
    }
    if (const std::optional<std::string> unmade = MakeSubFoldersOf(target)) {
        stop = FileFailed(source, target, Exception(*unmade), !ErrNonStop->isChecked()) == TRunStep::Stop;
        return;
    }
    switch (kind) {
    case tkPng:
        stop = SaveAsPng(source, target) == TRunStep::Stop;
        ProcessOneMessage();
        break;
    case tkJpeg:
        stop = SaveAsJpeg(source, target) == TRunStep::Stop;
        ProcessOneMessage();
        break;
    case tkBitmap:
    case tkLz: ConvertToBitmap(source, target, stop); break;
    default:
        stop = SaveAsMoreTarget(source, target, kind) == TRunStep::Stop;
        ProcessOneMessage();
    }
}

// Whether the file goes ahead over an existing target.
bool TVesk1::SettleExistingTarget(const std::string& target, bool& stop)
{
    if (ExistIgnore->isChecked()) return false;
    MessageBox->SetTargetExists(Text(target));
    MessageBox->setWindowTitle("Warning");
    const int result = dialogs_.ShowModal("TMessageBox", [this] { return MessageBox->exec(); });
    if (result == IDABORT || closedDuringRun_) stop = true;
    // Only "OK" (or Enter) overwrites: the close box, Esc, "無視(&I)" and a prompt that could not
    // be shown skip the file.
    return !stop && result == IDOK;
}

void TVesk1::ConvertToBitmap(const std::string& source, const std::string& target, bool& stop)
{
    try {
        ConvertOffThread(SizedRequestFor(source, target, tkBitmap));
        DestFileList1->addItem(Text(target));
        tally_.Converted();
        ProcessOneMessage();
    } catch (const std::exception& error) {
        stop = FileFailed(source, target, error, !ErrNonStop->isChecked()) == TRunStep::Stop;
    }
}

TRunStep TVesk1::FileFailed(const std::string& source, const std::string& target,
                            const std::exception& error, bool ask)
{
    const std::string reason = error.what();
    tally_.Failed(source, reason);
    // The window was closed while the file converted: nobody is left to answer.
    if (closedDuringRun_) return TRunStep::Stop;
    if (!ask) return TRunStep::GoOn;
    std::string text =
        Format(Tr("TVesk1", "[%s]->[%s]の変換に失敗しました"), source.c_str(), target.c_str());
    if (!reason.empty()) text += "\n" + reason;
    const int answer = dialogs_.MessageBox(text, "Error!", MB_OKCANCEL | MB_DEFBUTTON2);
    return answer == IDCANCEL ? TRunStep::Stop : TRunStep::GoOn;
}

// The loading-progress form lives until the first picture run ends.
void TVesk1::DropProgressForm()
{
    if (ProgressForm == nullptr) return;
    ProgressForm->hide();
    delete ProgressForm;
    ProgressForm = nullptr;
}

void TVesk1::EndRun()
{
    ShowRunCount();
    running_ = false;
    closedDuringRun_ = false;
    ConvContinue = 1;
    Go1->setEnabled(true);
    Go2->setEnabled(true);
    ConvCancel->setEnabled(false);
}
