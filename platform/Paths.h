// File name helpers. "/" separates folders; a name's extension starts after the last "." that
// follows the last "/".
#pragma once

#include <optional>
#include <string>

// The name without its folder.
std::string ExtractFileName(const std::string& path);
// The folder part including its trailing "/", or empty.
std::string ExtractFilePath(const std::string& path);
// The extension with its dot ("." + extension), or empty when the name has no ".".
std::string ExtractFileExt(const std::string& path);
// The path with its extension replaced by newExtension (which carries its own dot); a name
// without one gets newExtension appended.
std::string ChangeFileExt(const std::string& path, const std::string& newExtension);
// Lower case by the rules the program uses for extensions: ASCII letters only, so multi-byte
// UTF-8 text passes unchanged.
std::string AnsiLowerCase(const std::string& text);
std::string AnsiUpperCase(const std::string& text);
bool SameText(const std::string& a, const std::string& b);
bool FileExists(const std::string& path);

// The user's home folder: $HOME when it is absolute, else the password database's; none when
// neither says.
std::optional<std::string> HomeFolder();
// A folder of the user's after the XDG rule: the variable's value when it is absolute (a relative
// one is ignored), else fallback under the home folder ("/.config", "/.cache"); without a
// trailing "/", so that messages name files plainly. None without a home folder.
std::optional<std::string> UserFolder(const char* variable, const char* fallback);
