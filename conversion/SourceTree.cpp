/*
 * Expands the given paths into one flat list of sources. ListSources sends the paths through a
 * single TTreeWalk, whose Walk reads and sorts a folder and hands its names to Take, which either
 * goes back into Walk for a sub-folder or appends an entry. The list and the set of folders
 * already walked are shared by all paths of a call, so a folder given twice has its files listed
 * once.
 */
#include "SourceTree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "Exceptions.h"
#include "Translate.h"

namespace {

using TFolderId = std::pair<dev_t, ino_t>;

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

class TTreeWalk {
public:
    TTreeWalk(const TListingRules& rules, std::vector<TListedSource>& listed) : rules_(rules), listed_(listed)
    {
        struct stat info;
        if (!rules.Destination.empty() && ::stat(rules.Destination.c_str(), &info) == 0)
            destination_ = TFolderId{info.st_dev, info.st_ino};
    }

    // A folder given as a source; false when path is none (it is then a source itself).
    bool WalkGiven(const std::string& path)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        Walk(path, "", info);
        // True also for a folder walked before or found unreadable, so that ListSources does not
        // add it as a file besides.
        return true;
    }

private:
    void Walk(const std::string& folder, const std::string& subFolder, const struct stat& info)
    {
        // Device and inode identify the folder whatever path led to it. Entering them before the
        // descent is what ends a loop of links.
        if (!visited_.insert({info.st_dev, info.st_ino}).second) return;
        if (rules_.Entered) rules_.Entered(folder, subFolder);
        const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
        if (!directory) {
            Unreadable(folder, subFolder, errno);
            return;
        }
        std::vector<std::string> names;
        // readdir returns null both at the end and on failure, and only errno tells the two apart,
        // so it has to be zero before the call.
        errno = 0;
        while (const dirent* entry = ::readdir(directory.get())) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (name.front() == '.' && !rules_.Hidden) continue;
            names.push_back(name);
            errno = 0;
        }
        // The names gathered before the failure are dropped: the folder gives one Unreadable entry
        // and none of its files.
        if (errno != 0) {
            Unreadable(folder, subFolder, errno);
            return;
        }
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) Take(Joined(folder, name), subFolder, name);
    }

    void Take(const std::string& path, const std::string& subFolder, const std::string& name)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            // An empty destination_ differs from every id, so no folder is held back then. A
            // folder skipped here leaves no entry. With subFolder "a/", the folder "b" is walked
            // as "a/b/".
            if (rules_.Below && TFolderId{info.st_dev, info.st_ino} != destination_)
                Walk(path, subFolder + name + "/", info);
            return;
        }
        // A broken link has no type: by its name it is a source whose conversion says what is wrong.
        const bool regular = ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
        const bool picture = regular && rules_.Reads(name);
        listed_.push_back({path, subFolder, picture ? TListedKind::Source : TListedKind::NotPicture, ""});
    }

    void Unreadable(const std::string& folder, const std::string& subFolder, int error)
    {
        listed_.push_back({folder, subFolder, TListedKind::Unreadable,
                           Format(Tr("SourceTree", "cannot read this folder: %s"), std::strerror(error))});
    }

    const TListingRules& rules_;
    std::vector<TListedSource>& listed_;
    std::set<TFolderId> visited_;
    std::optional<TFolderId> destination_;
};

}  // namespace

std::vector<TListedSource> ListSources(const std::vector<std::string>& paths, const TListingRules& rules)
{
    std::vector<TListedSource> listed;
    TTreeWalk walk(rules, listed);
    for (const std::string& path : paths)
        if (!rules.Recursive || !walk.WalkGiven(path)) listed.push_back({path, "", TListedKind::Source, ""});
    return listed;
}
