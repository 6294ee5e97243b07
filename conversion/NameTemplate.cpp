/*
 * Turns a typed template into a list of literal and field pieces once, so that a path can be built
 * from it for each source. Parse goes over the text twice: first to cut it into pieces and refuse
 * bad braces and fields, then to check the folders between the slashes. Expand only joins the
 * pieces with the values and checks nothing, so its result still has to pass IsSafeRelativePath.
 */
#include "NameTemplate.h"

#include <charconv>

#include "Translate.h"

namespace {

// The widest zero-padding a counter takes: a 64-bit counter has 20 digits.
constexpr int MaxCounterDigits = 20;

std::string FieldList()
{
    return "{name}, {ext}, {n}, {n:WIDTH}, {w}, {h}, {date}";
}

[[noreturn]] void Refuse(const std::string& why)
{
    throw ENameTemplate(why);
}

// Pads but never cuts: 7 with 4 digits gives 0007, 12345 stays whole, and 0 digits, as a plain {n}
// has, adds nothing.
std::string Padded(uint64_t value, int digits)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

}  // namespace

TNameTemplate TNameTemplate::Parse(const std::string& text)
{
    TNameTemplate parsed;
    parsed.text_ = text;
    if (text.empty()) Refuse(Tr("NameTemplate", "the template is empty"));
    if (text.front() == '/')
        Refuse(Tr("NameTemplate", "an absolute path would leave the destination folder"));
    std::string literal;
    // Stores the text gathered so far as one piece; adjacent fields such as {w}{h} leave no empty
    // piece between them.
    const auto endLiteral = [&] {
        if (!literal.empty()) parsed.pieces_.push_back({TField::None, literal, 0});
        literal.clear();
    };
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '}')
            Refuse(Format(Tr("NameTemplate", "unbalanced brace: \"}\" at character %zu closes no \"{\""), at + 1));
        if (c != '{') {
            literal += c;
            continue;
        }
        // Looking for either brace catches an opening one inside a field: {na{me} is refused at
        // its first brace instead of being read as an odd field name.
        const size_t close = text.find_first_of("{}", at + 1);
        if (close == std::string::npos || text[close] == '{')
            Refuse(Format(Tr("NameTemplate", "unbalanced brace: \"{\" at character %zu is not closed"), at + 1));
        const std::string field = text.substr(at + 1, close - at - 1);
        TPiece piece;
        if (field == "name") piece.Field = TField::Name;
        else if (field == "ext") piece.Field = TField::Extension;
        else if (field == "w") piece.Field = TField::Width;
        else if (field == "h") piece.Field = TField::Height;
        else if (field == "date") piece.Field = TField::Date;
        else if (field == "n") piece.Field = TField::Counter;
        else if (field.starts_with("n:")) {
            const char* first = field.data() + 2;
            const char* last = field.data() + field.size();
            const auto [stop, error] = std::from_chars(first, last, piece.Digits);
            // Each test stops a different input: {n:} has no digits, a number too large for int
            // sets the error, {n:4x} stops early, and {n:0} or {n:-3} is below 1.
            if (first == last || error != std::errc() || stop != last || piece.Digits < 1 ||
                piece.Digits > MaxCounterDigits)
                Refuse(Format(Tr("NameTemplate", "{%s}: the counter's width must be a number from 1 to %d"),
                                    field.c_str(), MaxCounterDigits));
            piece.Field = TField::Counter;
        } else {
            Refuse(Format(Tr("NameTemplate", "unknown field {%s}: expected %s"), field.c_str(),
                                FieldList().c_str()));
        }
        // The literal before the field must be stored first, or the pieces would be out of order.
        endLiteral();
        parsed.pieces_.push_back(piece);
        parsed.usesSize_ = parsed.usesSize_ || piece.Field == TField::Width || piece.Field == TField::Height;
        parsed.usesDate_ = parsed.usesDate_ || piece.Field == TField::Date;
        // The loop's own increment then steps past the closing brace.
        at = close;
    }
    endLiteral();
    // The folders the template's own text makes: each needs a name, and none may climb.
    size_t partStart = 0;
    // Runs one step past the text so that its end closes the last part as a slash would. The
    // fields are checked as typed; none accepted above can hold a slash, so each slash found here
    // is literal text.
    for (size_t at = 0; at <= text.size(); ++at) {
        if (at < text.size() && text[at] != '/') continue;
        const std::string part = text.substr(partStart, at - partStart);
        if (part.empty())
            Refuse(at == text.size() ? Tr("NameTemplate", "the template ends in \"/\": it names no file")
                                     : Tr("NameTemplate", "a folder name is empty (\"//\")"));
        if (part == "." || part == "..")
            Refuse(Format(Tr("NameTemplate", "\"%s\" would leave the destination folder or name none"),
                                part.c_str()));
        partStart = at + 1;
    }
    const std::string fileName = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    // Only the last part counts: {ext}/{name} still gets the extension added and gives
    // jpg/photo.jpg, while {name}.{ext} is left as it is.
    parsed.extensionAdded_ = fileName.find("{ext}") == std::string::npos;
    return parsed;
}

std::string TNameTemplate::Expand(const TNameValues& values) const
{
    std::string path;
    for (const TPiece& piece : pieces_) {
        switch (piece.Field) {
        case TField::None: path += piece.Text; break;
        case TField::Name: path += values.Name; break;
        case TField::Extension: path += values.Extension; break;
        case TField::Counter: path += Padded(values.Counter, piece.Digits); break;
        case TField::Width: path += std::to_string(values.Width); break;
        case TField::Height: path += std::to_string(values.Height); break;
        case TField::Date: path += values.Date; break;
        }
    }
    // An empty extension adds no dot either, so the name does not end in a stray one.
    if (extensionAdded_ && !values.Extension.empty()) path += "." + values.Extension;
    return path;
}

// Splits the path as Parse splits the template, but on the finished text, where the values have
// been filled in. A trailing slash fails too, because the part after it is empty.
bool IsSafeRelativePath(const std::string& path)
{
    if (path.empty() || path.front() == '/') return false;
    size_t partStart = 0;
    for (size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string_view part(path.data() + partStart, at - partStart);
        if (part.empty() || part == "." || part == "..") return false;
        partStart = at + 1;
    }
    return true;
}
