/*
 * Stands in for the real dialogs without opening a window. Each call adds a record of what was
 * asked, runs the WhileAsked hook, and then, if the dialog has an answer, takes the front entry of
 * the matching queue. Message boxes and modal forms share one queue, so their answers must be
 * queued in the order the questions come. Plain messages, reports and exceptions are recorded but
 * use up no answer.
 */
#include "ScriptedDialogs.h"

#include "Exceptions.h"

TScriptedDialogs::TScriptedDialogs(std::string applicationTitle)
    : applicationTitle_(std::move(applicationTitle))
{
}

// Takes the oldest answer out of the queue, or gives fallback and leaves the queue empty. The
// number is not checked against the buttons of the question.
int TScriptedDialogs::NextAnswer(int fallback)
{
    if (Answers.empty()) return fallback;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

void TScriptedDialogs::Record(TDialogRecord record)
{
    Records.push_back(record);
    // Runs before the answer is taken, so the hook can still queue the answer to this very
    // question. The record it receives lies inside Records and is valid until that list changes.
    if (WhileAsked) WhileAsked(Records.back());
}

namespace {

// Gives the first button of each set, in the same order as ButtonsOf in the Qt dialogs; the
// default button named in the flags plays no part.
int FirstButton(unsigned flags)
{
    switch (flags & 0xF) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    default: return IDOK;
    }
}

}  // namespace

int TScriptedDialogs::MessageBox(const std::string& text, const std::string& caption,
                                 unsigned flags)
{
    Record({"MessageBox", text, caption, flags});
    return NextAnswer(FirstButton(flags));
}

int TScriptedDialogs::SystemMessageBox(const std::string& text, unsigned flags)
{
    Record({"SystemMessageBox", text, applicationTitle_, flags});
    return NextAnswer(FirstButton(flags));
}

void TScriptedDialogs::ShowMessage(const std::string& text)
{
    Record({"ShowMessage", text, applicationTitle_, MB_OK});
}

void TScriptedDialogs::ShowReport(const std::string& text, const std::string& details)
{
    Record({"ShowReport", text, applicationTitle_, MB_OK | MB_ICONINFORMATION, details});
}

void TScriptedDialogs::ShowException(const std::exception& error)
{
    const auto* known = dynamic_cast<const Exception*>(&error);
    Record({"ShowException", ErrorReportText(known ? known->Message() : error.what()),
            applicationTitle_, MB_OK | MB_ICONERROR});
}

std::vector<std::string> TScriptedDialogs::OpenFiles(const TOpenDialogOptions& options)
{
    // Stored ahead of Record, so the hook already finds these options at the end of OpenOptions.
    OpenOptions.push_back(options);
    Record({"OpenFiles", options.Filter, options.Title, 0});
    if (FileAnswers.empty()) return {};
    std::vector<std::string> answer = FileAnswers.front();
    FileAnswers.pop_front();
    return answer;
}

std::optional<std::string> TScriptedDialogs::BrowseForFolder(const TBrowseForFolderOptions& options)
{
    BrowseOptions.push_back(options);
    Record({"BrowseForFolder", options.SelectFolderName, options.Caption, 0});
    if (FolderAnswers.empty()) return std::nullopt;
    // An entry may itself hold no value, which scripts a cancel between two real answers.
    std::optional<std::string> answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    return answer;
}

std::optional<std::string> TScriptedDialogs::AskText(const std::string& prompt, const std::string& caption,
                                                     const std::string& initial)
{
    Record({"AskText", prompt, caption, 0, initial});
    if (TextAnswers.empty()) return std::nullopt;
    std::optional<std::string> answer = TextAnswers.front();
    TextAnswers.pop_front();
    return answer;
}

int TScriptedDialogs::ShowModal(const std::string& formName, const std::function<int()>&)
{
    // The form's name becomes the record's kind, and show is not called, so the form's code does
    // not run.
    Record({formName, "", "", 0});
    return NextAnswer(IDOK);
}
