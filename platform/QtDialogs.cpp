/*
 * Shows the program's questions as Qt dialogs and turns the user's clicks back into ID result
 * codes. Message boxes are set up by Prepare, which decodes the flags; where an answer matters,
 * ResultOf looks the clicked button up in the list Prepare returned. File, folder and text
 * questions use Qt's ready dialogs and report a cancel as an empty list or no value. The
 * mainWindow_ callback is asked again for each dialog that takes a parent, so the dialog belongs
 * to the window it gives at that moment.
 */
#include "QtDialogs.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>

#include "Exceptions.h"

namespace {

QString Text(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

struct TButtonChoice {
    QMessageBox::StandardButton Button;
    int Result;
};

// The low four bits choose the button set. The order matters, because Prepare counts the default
// button by its place in this list; an unlisted value falls back to a single OK.
std::vector<TButtonChoice> ButtonsOf(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned flags)
{
    // The icon is held in the second group of four bits, apart from the button set.
    switch (flags & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// Builds the box; Esc answers Cancel or No where the box has one, else its only button.
std::vector<TButtonChoice> Prepare(QMessageBox& box, const std::string& text,
                                   const std::string& caption, unsigned flags)
{
    box.setWindowTitle(Text(caption));
    box.setText(Text(text));
    box.setIcon(IconOf(flags));
    const std::vector<TButtonChoice> choices = ButtonsOf(flags);
    QMessageBox::StandardButtons buttons;
    for (const TButtonChoice& choice : choices) buttons |= choice.Button;
    // The buttons must exist before the default and escape buttons are chosen, as Qt looks both up
    // among those already in the box.
    box.setStandardButtons(buttons);
    // Bits 8 to 11 give the default button's place, counted from 0 and cut to the last one.
    // MB_YESNO with 0x100 gives 1, so No is the default; 0x300 gives 3 and is cut to 1 as well.
    const size_t defaultIndex = std::min<size_t>((flags >> 8) & 0xF, choices.size() - 1);
    box.setDefaultButton(choices[defaultIndex].Button);
    // Where a box has both No and Cancel, Cancel comes later in the list and so replaces No as the
    // escape button.
    for (const TButtonChoice& choice : choices)
        if (choice.Button == QMessageBox::Cancel || choice.Button == QMessageBox::No)
            box.setEscapeButton(choice.Button);
    if (choices.size() == 1) box.setEscapeButton(choices[0].Button);
    return choices;
}

int ResultOf(const QMessageBox& box, const std::vector<TButtonChoice>& choices)
{
    const auto clicked = box.standardButton(box.clickedButton());
    for (const TButtonChoice& choice : choices)
        if (choice.Button == clicked) return choice.Result;
    // Reached when the box ended without one of the listed buttons being clicked.
    return IDCANCEL;
}

}  // namespace

TQtDialogs::TQtDialogs(std::string applicationTitle, std::function<QWidget*()> mainWindow)
    : applicationTitle_(std::move(applicationTitle)), mainWindow_(std::move(mainWindow))
{
}

int TQtDialogs::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box(mainWindow_());
    // Blocks input to the program's other windows until the box is answered.
    box.setWindowModality(Qt::ApplicationModal);
    const auto choices = Prepare(box, text, caption, flags);
    box.exec();
    return ResultOf(box, choices);
}

int TQtDialogs::SystemMessageBox(const std::string& text, unsigned flags)
{
    // Waits for the answer without making the box modal, so the program's windows stay usable.
    QMessageBox box;
    box.setWindowModality(Qt::NonModal);
    const auto choices = Prepare(box, text, applicationTitle_, flags);
    QEventLoop loop;
    // Connected before the box is shown, so that its end cannot be missed; finished comes for a
    // button as well as for closing the window, and either one ends the loop.
    QObject::connect(&box, &QMessageBox::finished, &loop, &QEventLoop::quit);
    box.show();
    loop.exec();
    return ResultOf(box, choices);
}

void TQtDialogs::ShowMessage(const std::string& text)
{
    QMessageBox box(mainWindow_());
    Prepare(box, text, applicationTitle_, MB_OK);
    box.exec();
}

void TQtDialogs::ShowReport(const std::string& text, const std::string& details)
{
    QMessageBox box(mainWindow_());
    Prepare(box, text, applicationTitle_, MB_OK | MB_ICONINFORMATION);
    // The details bring a button of their own that unfolds them. It is not in the list from
    // Prepare, which does no harm as the result is not used here.
    box.setDetailedText(Text(details));
    box.exec();
}

void TQtDialogs::ShowException(const std::exception& error)
{
    // The program's own exceptions give their text through Message(); others have only what().
    const auto* known = dynamic_cast<const Exception*>(&error);
    QMessageBox box(mainWindow_());
    Prepare(box, ErrorReportText(known ? known->Message() : error.what()), applicationTitle_,
            MB_OK | MB_ICONERROR);
    box.exec();
}

std::vector<std::string> TQtDialogs::OpenFiles(const TOpenDialogOptions& options)
{
    QFileDialog dialog(mainWindow_(), Text(options.Title), Text(options.InitialDir));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(options.AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setSizeGripEnabled(options.Sizable);
    QStringList filters;
    for (const std::string& entry : FilterEntries(options.Filter)) filters << Text(entry);
    dialog.setNameFilters(filters);
    // FilterIndex counts from 1, so 2 selects filters[1]. With 0 or a number past the end the
    // dialog keeps its own first choice.
    if (options.FilterIndex >= 1 && options.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[options.FilterIndex - 1]);
    std::vector<std::string> files;
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
    return files;
}

// Touches no dialog, so the choice of folder can be checked without opening one. A manual folder
// that is missing, or is a file, gives the desktop.
std::string InitialBrowseFolder(const TBrowseForFolderOptions& options)
{
    const std::string desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
    switch (options.SelectFolder) {
    case sfDrives: return "/";
    case sfManual:
        return QFileInfo(Text(options.SelectFolderName)).isDir() ? options.SelectFolderName : desktop;
    case sfDesktop: break;
    }
    return desktop;
}

std::optional<std::string> TQtDialogs::BrowseForFolder(const TBrowseForFolderOptions& options)
{
    QFileDialog dialog(mainWindow_(), Text(options.Caption), Text(InitialBrowseFolder(options)));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, options.FileSystemOnly);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.move(options.Position.X, options.Position.Y);
    // The list is tested as well as the answer, because first() needs at least one entry.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

std::optional<std::string> TQtDialogs::AskText(const std::string& prompt, const std::string& caption,
                                               const std::string& initial)
{
    // Tells a cancel from an accepted empty text, which getText both returns as an empty string.
    bool accepted = false;
    const QString text =
        QInputDialog::getText(mainWindow_(), Text(caption), Text(prompt), QLineEdit::Normal, Text(initial), &accepted);
    if (!accepted) return std::nullopt;
    return text.toStdString();
}

// The form runs itself through show; its name is not needed here, whereas TScriptedDialogs uses
// the name and does not run show.
int TQtDialogs::ShowModal(const std::string&, const std::function<int()>& show)
{
    return show();
}
