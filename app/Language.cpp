#include "Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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

// Built into the program as resources. A few designed captions are English in both languages and
// pass through neither catalogue.
const char* const EnglishCatalogue = ":/i18n/veskconv_en.qm";
const char* const JapaneseCatalogue = ":/i18n/veskconv_ja.qm";

// Qt's own texts, from the system's Qt translations (Debian: qt6-translations-l10n). Qt writes
// them in English, so only Japanese needs them; qtbase holds every text the widgets show.
const char* const QtJapaneseCatalogue = "qtbase_ja";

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

TLanguageInstall::TLanguageInstall(TLanguage language)
    : translator_(std::make_unique<QTranslator>()), qtTranslator_(std::make_unique<QTranslator>())
{
    const bool japanese = language == TLanguage::Japanese;
    if (translator_->load(japanese ? JapaneseCatalogue : EnglishCatalogue)) {
        // QTranslator::translate only reads the loaded catalogue, so the converter's threads may
        // ask at once.
        previous_ = SetTranslator([translator = translator_.get()](const char* context, const char* text) {
            return translator->translate(context, text).toStdString();
        });
        installed_ = true;
        if (QCoreApplication::instance() != nullptr) QCoreApplication::installTranslator(translator_.get());
    }
    if (japanese && QCoreApplication::instance() != nullptr &&
        qtTranslator_->load(QtJapaneseCatalogue, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTranslator_.get());
}

TLanguageInstall::~TLanguageInstall()
{
    if (installed_) SetTranslator(std::move(previous_));
    if (QCoreApplication::instance() == nullptr) return;
    QCoreApplication::removeTranslator(qtTranslator_.get());
    QCoreApplication::removeTranslator(translator_.get());
}
