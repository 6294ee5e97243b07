// Dialogs for tests: every question is recorded, and answers come from queues filled by the test
// (an empty queue gives the dialog's first button, a cancelled file or folder dialog).
#pragma once

#include <deque>

#include "Dialogs.h"

struct TDialogRecord {
    std::string Kind;  // "MessageBox", "SystemMessageBox", "ShowMessage", "ShowReport",
                       // "ShowException", "OpenFiles", "BrowseForFolder", "AskText" or the name of a modal form
    std::string Text;
    std::string Caption;
    unsigned Flags = 0;
    std::string Details = {};  // the details area of a report; the initial text of AskText
};

class TScriptedDialogs : public TDialogs {
public:
    explicit TScriptedDialogs(std::string applicationTitle = "Veskconv");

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

    std::deque<int> Answers;  // message boxes and modal forms, in order
    std::deque<std::vector<std::string>> FileAnswers;
    std::deque<std::optional<std::string>> FolderAnswers;
    std::deque<std::optional<std::string>> TextAnswers;
    // Runs while a question is open, as the user could act then (e.g. press Cancel).
    std::function<void(const TDialogRecord&)> WhileAsked;

    std::vector<TDialogRecord> Records;
    std::vector<TOpenDialogOptions> OpenOptions;
    std::vector<TBrowseForFolderOptions> BrowseOptions;

private:
    int NextAnswer(int fallback);
    void Record(TDialogRecord record);

    std::string applicationTitle_;
};
