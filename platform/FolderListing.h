// Listing the files of a folder by a name pattern.
#pragma once

#include <string>
#include <vector>

// Whether name matches pattern, where "*" stands for any run of characters and "?" for one, and
// letters match ignoring case.
bool MatchesFileMask(const std::string& name, const std::string& pattern);

// The names (without folder) of the files in folder that match pattern, in name order. Hidden
// files (a name starting with ".") and folders are left out; a folder that cannot be read lists
// nothing.
std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern);
