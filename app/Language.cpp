#include "Language.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <string_view>

#include "Translate.h"

namespace {

bool StartsWith(const char* value, std::string_view prefix)
{
    return value != nullptr && std::string_view(value).starts_with(prefix);
}

bool IsSet(const char* value)
{
    return value != nullptr && *value != '\0';
}

// Built into the program as a resource. The designed texts are Japanese (a few captions are
// English in both languages), so only English has a catalogue.
const char* const EnglishCatalogue = ":/i18n/veskconv_en.qm";

}  // namespace

TLanguage ChooseLanguage(const TEnvironmentLookup& lookup)
{
    const char* forced = lookup("VESKCONV_LANG");
    if (StartsWith(forced, "ja")) return TLanguage::Japanese;
    if (StartsWith(forced, "en")) return TLanguage::English;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* locale = lookup(name);
        if (IsSet(locale)) return StartsWith(locale, "ja") ? TLanguage::Japanese : TLanguage::English;
    }
    return TLanguage::English;
}

TLanguage LanguageOfEnvironment()
{
    return ChooseLanguage([](const char* name) { return std::getenv(name); });
}

TLanguageInstall::TLanguageInstall(TLanguage language) : translator_(std::make_unique<QTranslator>())
{
    if (language != TLanguage::English || !translator_->load(EnglishCatalogue)) return;
    // QTranslator::translate only reads the loaded catalogue, so the converter's threads may ask
    // at once.
    SetTranslator([translator = translator_.get()](const char* context, const char* text) {
        return translator->translate(context, text).toStdString();
    });
    if (QCoreApplication::instance() != nullptr) QCoreApplication::installTranslator(translator_.get());
}

TLanguageInstall::~TLanguageInstall()
{
    SetTranslator({});
    if (QCoreApplication::instance() != nullptr) QCoreApplication::removeTranslator(translator_.get());
}
