// The language of the programs' texts: the designed texts (mostly Japanese) for a Japanese user,
// the English catalogue for everyone else.
#pragma once

#include <functional>
#include <memory>

class QTranslator;

enum class TLanguage { Japanese, English };

// The value of an environment variable, null when it is not set.
using TEnvironmentLookup = std::function<const char*(const char* name)>;

// VESKCONV_LANG=ja|en decides when set; otherwise the locale does, as the C library reads it for
// messages: the first non-empty of LC_ALL, LC_MESSAGES and LANG, Japanese when it starts with "ja".
TLanguage ChooseLanguage(const TEnvironmentLookup& lookup);
TLanguage LanguageOfEnvironment();

// While it lives, the language's catalogue translates the texts of the libraries (their Tr hook)
// and Qt's tr() of the running application, if there is one.
class TLanguageInstall {
public:
    explicit TLanguageInstall(TLanguage language);
    ~TLanguageInstall();
    TLanguageInstall(const TLanguageInstall&) = delete;
    TLanguageInstall& operator=(const TLanguageInstall&) = delete;

private:
    std::unique_ptr<QTranslator> translator_;
};
