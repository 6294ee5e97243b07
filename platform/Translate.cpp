#include "Translate.h"

#include <map>
#include <mutex>
#include <tuple>
#include <utility>

namespace {

// Every translation handed out stays in place: callers keep the pointers, and the converter
// translates on several threads at once. A new translator starts a new generation of entries
// instead of freeing the old ones.
struct TTranslations {
    std::mutex Lock;
    TTranslator Translator;
    unsigned Generation = 0;
    std::map<std::tuple<unsigned, std::string, std::string>, std::string> Texts;
};

TTranslations& Translations()
{
    static TTranslations translations;
    return translations;
}

}  // namespace

TTranslator SetTranslator(TTranslator translator)
{
    TTranslations& translations = Translations();
    const std::lock_guard<std::mutex> hold(translations.Lock);
    std::swap(translations.Translator, translator);
    ++translations.Generation;
    return translator;
}

const char* Tr(const char* context, const char* text)
{
    TTranslations& translations = Translations();
    const std::lock_guard<std::mutex> hold(translations.Lock);
    if (!translations.Translator) return text;
    auto key = std::make_tuple(translations.Generation, std::string(context), std::string(text));
    auto found = translations.Texts.find(key);
    if (found == translations.Texts.end()) {
        std::string translated = translations.Translator(context, text);
        found = translations.Texts.emplace(std::move(key), std::move(translated)).first;
    }
    return found->second.empty() ? text : found->second.c_str();
}
