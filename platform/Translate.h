// The texts the user sees pass through Tr. The programs install a translator that looks them up
// in their catalogues; without one (the libraries' own tests, tools) a text stays as written.
// The catalogues are made by lupdate, which reads Tr as Qt's translate and VESK_TRANSLATE_NOOP as
// QT_TRANSLATE_NOOP: the context and the text must be literals at those places.
#pragma once

#include <functional>
#include <string>

// Returns the translation of text, or text itself when there is none; empty when the catalogue
// holds no translation.
using TTranslator = std::function<std::string(const char* context, const char* text)>;

// Installs the translator every later Tr call uses, and returns the one it replaces so that a
// narrower install can put it back; an empty one restores the texts as written.
TTranslator SetTranslator(TTranslator translator);

// The translated text, valid until the program ends. A format string keeps its conversions, so
// the compiler checks the arguments of Format(Tr(...), ...) against the source text.
const char* Tr(const char* context, const char* text) __attribute__((format_arg(2)));

// Marks a text stored for later translation (a constant passed to Tr where it is shown).
#define VESK_TRANSLATE_NOOP(context, text) text
