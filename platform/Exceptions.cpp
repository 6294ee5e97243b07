/*
 * Builds the texts of common failures and throws them as typed exceptions, so that callers need
 * neither the wording nor the class. A fixed text passes through Tr and, where it has
 * placeholders, through Format; file errors also carry the system's reason from SystemErrorText.
 * StrToInt is the one parser here and reports every rejected input through the same scheme.
 */
#include "Exceptions.h"

#include <cerrno>
#include <climits>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Translate.h"

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // The measuring call uses up the list it is given, so it gets a copy and args stays fresh for
    // the real write.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A negative length is a formatting error and gives an empty text, as a zero length does.
    if (length > 0) {
        // One byte more than the text, for the terminating zero that vsnprintf writes and assign
        // leaves out.
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

namespace {

// The unit name is the source file's name without folder and extension.
std::string UnitOfFile(const char* file)
{
    // "platform/Exceptions.cpp" becomes "Exceptions".
    std::string name(file);
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

}  // namespace

// The base is initialised before the members, so Format reads both strings before they are moved
// from.
EAssertionFailed::EAssertionFailed(std::string assertion, std::string unitName, int line)
    : Exception(Format(Tr("Exceptions", "%s (%s, %d 行目)"), assertion.c_str(), unitName.c_str(), line)),
      assertion_(std::move(assertion)),
      unitName_(std::move(unitName)),
      line_(line)
{
}

void RaiseAssertion(const char* assertion, const char* file, int line)
{
    throw EAssertionFailed(assertion, UnitOfFile(file), line);
}

std::string SystemErrorText(int error)
{
    if (error == 0) return {};
    // The GNU form: thread-safe (the command-line converter fails files on several threads), and
    // the text it returns need not be in buffer.
    char buffer[256];
    return strerror_r(error, buffer, sizeof buffer);
}

void RaiseFOpenError(const std::string& fileName, int error)
{
    throw EFOpenError(Format(Tr("Exceptions", "ファイル %s は開けません"), fileName.c_str()),
                      SystemErrorText(error));
}

void RaiseFCreateError(const std::string& fileName, int error)
{
    throw EFCreateError(Format(Tr("Exceptions", "ファイル %s を作成できません"), fileName.c_str()),
                        SystemErrorText(error));
}

void RaiseListIndexError(long long index)
{
    throw EListError(Format(Tr("Exceptions", "リストのインデックスが範囲を超えています (%lld)"), index));
}

void RaiseOutOfMemory()
{
    throw EOutOfMemory(Tr("Exceptions", "メモリが不足しています"));
}

void RaiseAssignError(const char* sourceClass, const char* targetClass)
{
    throw EConvertError(Format(Tr("Exceptions", "%s を %s に代入することはできません"), sourceClass, targetClass));
}

int StrToInt(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;
    std::string digits = text.substr(start);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.erase(0, 1);
    }
    int base = 10;
    if (!digits.empty() && digits[0] == '$') {
        base = 16;
        digits.erase(0, 1);
    } else if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        // "0x" alone leaves no digits and is rejected below, while a lone "0" stays decimal.
        base = 16;
        digits.erase(0, 2);
    }
    bool valid = !digits.empty();
    // Each character is checked here because strtoll would take a second sign or leading blanks
    // and stop quietly at trailing text; "--5" and "5 " are both refused.
    for (char c : digits) {
        const bool isDigit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                        : (c >= '0' && c <= '9');
        valid = valid && isDigit;
    }
    long long value = 0;
    if (valid) {
        // strtoll reports overflow only through errno, so an old value must be cleared first.
        errno = 0;
        value = std::strtoll(digits.c_str(), nullptr, base);
        if (negative) value = -value;
        // The range is tested after the sign is applied: "-2147483648" passes, "2147483648" and
        // "$FFFFFFFF" do not.
        valid = errno == 0 && value >= INT_MIN && value <= INT_MAX;
    }
    if (!valid) throw EConvertError(Format(Tr("Exceptions", "'%s' は整数ではありません"), text.c_str()));
    return static_cast<int>(value);
}
