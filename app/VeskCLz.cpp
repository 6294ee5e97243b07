// The "LzUnCompress" run: every source passes through the LZ expansion service into the
// destination folder under its own name.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "Controls.h"
#include "Conversion.h"
#include "Exceptions.h"
#include "OffThread.h"
#include "Translate.h"
#include "VeskC.h"

namespace {

// The destination list is repainted at once at every sixth file.
constexpr int LzRepaintInterval = 5;

}  // namespace

void TVesk1::LzUnCompressAll()
{
    try {
        DestFileList1->clear();
        const int count = static_cast<int>(runSources_.size());
        BeginRunCount(count);
        int refreshCounter = 0;
        for (int index = 0; index < count; ++index) {
            ShowRunCount();
            if (closedDuringRun_ || !DestinationChosen()) break;
            if (ConvContinue == 0) {
                dialogs_.ShowMessage(Tr("TVesk1", "キャンセルしました"));
                break;
            }
            const std::string source = SourceAt(index);
            std::string target;
            try {
                target = RunTargetOf(index, tkLz);
            } catch (const std::exception& error) {
                tally_.Failed(source, error.what());
                continue;
            }
            if (const std::optional<std::string> taken = TargetTakenBy(source, target)) {
                tally_.Failed(source, *taken);
                continue;
            }
            if (const std::optional<std::string> unmade = MakeSubFoldersOf(target)) {
                tally_.Failed(source, *unmade);
                continue;
            }
            ConvertFile1->clear();
            ConvertFile1->setText(QString::fromStdString(source));
            if (++refreshCounter > LzRepaintInterval) {
                refreshCounter = 0;
                ImmediateUpdate(DestFileList1);
            }
            long result = 0;
            RunOffThread([&] { result = ExpandLzFile(source, target); });
            if (result < 0) {
                const std::string reason = LzFailureText(result);
                tally_.Failed(source, reason);
                // The window was closed while the file was copied: nobody is left to answer.
                if (closedDuringRun_) break;
                // The question as it always was, then the file and why, as the run's summary says.
                const int answer = dialogs_.SystemMessageBox(
                    Format("LzCopy Error [%ld]. Continue ?", result) + "\n\n" + source + ": " + reason, MB_YESNO);
                if (answer == IDNO) break;
            } else {
                DestFileList1->addItem(QString::fromStdString(target));
                tally_.Converted();
            }
            ProcessOneMessage();
        }
    } catch (...) {
        EndRun();
        throw;
    }
    EndRun();
}
