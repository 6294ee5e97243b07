/*
 * Splits and changes path names as plain text, and finds the user's folders from the environment.
 * The extension functions share ExtensionDot, so they agree on where an extension starts. Only
 * FileExists and the folder lookups ask the system; the rest work on names that need not exist.
 */
#include "Paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

size_t ExtensionDot(const std::string& path)
{
    // Searching for both characters at once stops at the last "/" if no dot follows it: "a.b/c"
    // has no extension, while "a/b.c" gives the dot before "c". A name such as ".profile" is all
    // extension.
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::string::npos;
    return dot;
}

}  // namespace

std::string ExtractFileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileExt(const std::string& path)
{
    const size_t dot = ExtensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& newExtension)
{
    const size_t dot = ExtensionDot(path);
    return (dot == std::string::npos ? path : path.substr(0, dot)) + newExtension;
}

std::string AnsiLowerCase(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string AnsiUpperCase(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

bool SameText(const std::string& a, const std::string& b)
{
    return AnsiLowerCase(a) == AnsiLowerCase(b);
}

bool FileExists(const std::string& path)
{
    struct stat info;
    // Anything that is not a folder counts, devices and pipes included; a link is judged by what
    // it points to.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::optional<std::string> HomeFolder()
{
    // An empty or relative HOME is passed over, so the result does not depend on the current
    // folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
    const passwd* user = ::getpwuid(::getuid());
    if (user == nullptr || user->pw_dir == nullptr) return std::nullopt;
    return user->pw_dir;
}

std::optional<std::string> UserFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value == nullptr || value[0] != '/') {
        const std::optional<std::string> home = HomeFolder();
        if (!home) return std::nullopt;
        // fallback brings its own leading "/", as nothing is put between the two parts.
        return *home + fallback;
    }
    // Trailing slashes go, but the size test keeps "/" itself from becoming empty.
    std::string folder = value;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}
