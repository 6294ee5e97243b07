// File name helpers. "/" separates folders; a name's extension starts after the last "." that
// follows the last "/".
#pragma once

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
