/*
 * Shapes text for error reports and file dialogs: a report gets its closing full stop, and a
 * bar-separated filter is split, paired and rejoined into display entries.
 */
#include "Dialogs.h"


std::string ErrorReportText(const std::string& message)
{
    // The cast keeps UTF-8 bytes above 0x7F from comparing as negative, so Japanese text gets its
    // stop; "Done!" stays as it is, since "!" sorts below ".".
    if (message.empty() || static_cast<unsigned char>(message.back()) <= '.') return message;
    return message + ".";
}

namespace {

// Empty parts are kept, so descriptions stay at even places and patterns at odd ones.
std::vector<std::string> SplitBars(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        parts.push_back(text.substr(start, bar - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A description that already ends in its own "(...)" shows that part once, from the patterns.
std::string WithoutTrailingPatterns(const std::string& description)
{
    if (description.empty() || description.back() != ')') return description;
    const size_t open = description.rfind('(');
    if (open == std::string::npos) return description;
    size_t end = open;
    while (end > 0 && description[end - 1] == ' ') --end;
    return description.substr(0, end);
}

}  // namespace

std::vector<std::string> FilterEntries(const std::string& filter)
{
    std::vector<std::string> entries;
    if (filter.empty()) return entries;
    const std::vector<std::string> parts = SplitBars(filter);
    // A last description without patterns is dropped. "Bitmap (*.bmp)|*.bmp;*.dib" gives "Bitmap
    // (*.bmp *.dib)".
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        entries.push_back(WithoutTrailingPatterns(parts[i]) + " (" + patterns + ")");
    }
    return entries;
}
