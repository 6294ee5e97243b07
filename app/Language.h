// The language of the programs' texts. The designed texts are mostly Japanese and the texts added
// since are English, so each language has a catalogue for the texts written in the other one.
#pragma once

#include <functional>
#include <memory>

#include "Translate.h"

class QTranslator;

enum class TLanguage { Japanese, English };

// The value of an environment variable, null when it is not set.
using TEnvironmentLookup = std::function<const char*(const char* name)>;

// VESKCONV_LANG=ja|en decides when set; otherwise the locale does, as the C library reads it for
// messages: the first non-empty of LC_ALL, LC_MESSAGES and LANG, Japanese when it starts with "ja".
TLanguage ChooseLanguage(const TEnvironmentLookup& lookup);
TLanguage LanguageOfEnvironment();

// While it lives, the language's catalogue translates the texts of the libraries (their Tr hook)
// and Qt's tr() of the running application, if there is one; in Japanese, Qt's own catalogue then
// translates Qt's standard buttons and dialogs too.
class TLanguageInstall {
public:
    explicit TLanguageInstall(TLanguage language);
    ~TLanguageInstall();
    TLanguageInstall(const TLanguageInstall&) = delete;
    TLanguageInstall& operator=(const TLanguageInstall&) = delete;

private:
    std::unique_ptr<QTranslator> translator_;
    std::unique_ptr<QTranslator> qtTranslator_;
    // The libraries' translator this one replaced, back in place when this one goes.
    bool installed_ = false;
    TTranslator previous_;
};
