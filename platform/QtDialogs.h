// The program's dialogs on Qt widgets.
#pragma once

#include <string>

#include "Dialogs.h"

class QWidget;

class TQtDialogs : public TDialogs {
public:
    // mainWindow gives the window that application-modal boxes belong to (may give null).
    TQtDialogs(std::string applicationTitle, std::function<QWidget*()> mainWindow);

    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
    int SystemMessageBox(const std::string& text, unsigned flags) override;
    void ShowMessage(const std::string& text) override;
    void ShowReport(const std::string& text, const std::string& details) override;
    void ShowException(const std::exception& error) override;
    std::vector<std::string> OpenFiles(const TOpenDialogOptions& options) override;
    std::optional<std::string> BrowseForFolder(const TBrowseForFolderOptions& options) override;
    std::optional<std::string> AskText(const std::string& prompt, const std::string& caption,
                                       const std::string& initial) override;
    int ShowModal(const std::string& formName, const std::function<int()>& show) override;

private:
    std::string applicationTitle_;
    std::function<QWidget*()> mainWindow_;
};

// The folder the browser starts in for the given settings: a named folder that exists, else the
// desktop; the root for the drives.
std::string InitialBrowseFolder(const TBrowseForFolderOptions& options);
