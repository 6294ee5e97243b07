/*
 * Reads a folder entry by entry and keeps the plain files whose name fits a mask, sorted by byte
 * value. The mask is tested before the file's status is read, so a rejected name costs no further
 * system call.
 */
#include "FolderListing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace {

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsPlainFile(const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts as one and a dangling link
    // does not.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

// Backtracks to the latest "*" only, which keeps the match linear in practice.
bool MatchesFileMask(const std::string& name, const std::string& pattern)
{
    // A "*" first takes nothing; at a later mismatch it takes one byte more and matching restarts
    // behind it. With "*.bmp" and "a.b.bmp" it grows until it covers "a.b".
    size_t n = 0, p = 0;
    size_t starPattern = std::string::npos, starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starPattern != std::string::npos) {
            p = starPattern + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::vector<std::string> ListFiles(const std::string& folder, const std::string& pattern)
{
    std::vector<std::string> names;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    // An empty folder opens "." while prefix stays empty; the deleter closes the directory on each
    // way out.
    std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(prefix.empty() ? "." : prefix.c_str()),
                                                 ::closedir);
    if (!directory) return names;
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !MatchesFileMask(name, pattern)) continue;
        if (IsPlainFile(prefix + name)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}
