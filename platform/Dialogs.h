// The questions and reports the program puts to its user, behind one interface: the program
// shows real dialogs, tests answer from a script.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Classes.h"

// Message box flags: buttons in the low four bits, the icon in the next four, the default button
// in bits 8 to 11.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;

// Results of message boxes and modal forms.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct TOpenDialogOptions {
    // Pairs of description and patterns separated by "|"; patterns separated by ";".
    std::string Filter;
    int FilterIndex = 1;
    bool AllowMultiSelect = false;
    bool FileMustExist = false;
    bool PathMustExist = false;
    bool HideReadOnly = false;
    bool Sizable = true;
    std::string Title;
    std::string InitialDir;
};

// Where the folder browser starts: the drives (the file system's root here), a named folder, or
// the desktop.
enum TSelectFolder { sfDrives, sfManual, sfDesktop };

struct TBrowseForFolderOptions {
    TSelectFolder SelectFolder = sfDrives;
    std::string SelectFolderName;
    std::string Caption;
    TPoint Position;
    bool FileSystemOnly = true;
};

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // The application message box, modal over all windows of the program; returns IDOK ...
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
    // A box owned by no window of the program (it does not disable them), captioned with the
    // application title.
    virtual int SystemMessageBox(const std::string& text, unsigned flags) = 0;
    // The plain message dialog: the text, one OK button, the application title as caption.
    virtual void ShowMessage(const std::string& text) = 0;
    // A report captioned with the application title and one OK button, whose details (one entry
    // a line) the user can open below the text.
    virtual void ShowReport(const std::string& text, const std::string& details) = 0;
    // The standard error report of an error that no operation caught.
    virtual void ShowException(const std::exception& error) = 0;
    // The chosen files in the dialog's order; empty when the user cancelled.
    virtual std::vector<std::string> OpenFiles(const TOpenDialogOptions& options) = 0;
    // The chosen folder's path, or none when the user cancelled.
    virtual std::optional<std::string> BrowseForFolder(const TBrowseForFolderOptions& options) = 0;
    // A line of text the user types after the prompt, starting from initial, or none when the user
    // cancelled.
    virtual std::optional<std::string> AskText(const std::string& prompt, const std::string& caption,
                                               const std::string& initial) = 0;
    // Shows one of the program's own modal forms (named for the record) and returns its result.
    virtual int ShowModal(const std::string& formName, const std::function<int()>& show) = 0;
};

// The text the standard error report shows: a full stop is added unless the text is empty or
// already ends in a character at or below ".".
std::string ErrorReportText(const std::string& message);

// The open-dialog filter as the file dialog's list of "description (patterns)" entries, patterns
// separated by blanks.
std::vector<std::string> FilterEntries(const std::string& filter);
