// The sources of a batch as listed: each path given, or, when folders are walked (the command
// line's -r, the window's "Include sub-folders"), each folder's files, walked in name order (byte
// order, a sub-folder's files where its name falls), with the sub-folder a file lies in below the
// folder given, for its target to be put in the same place below the destination.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class TListedKind {
    Source,      // a file to convert (or a path given, which the batch judges)
    NotPicture,  // a file found in a folder that no reader reads: skipped, counted apart
    Unreadable,  // a folder that cannot be listed: a failure
};

struct TListedSource {
    std::string Path;
    // The folder below the destination its target goes in: "" or "a/b/".
    std::string SubFolder;
    TListedKind Kind = TListedKind::Source;
    // Why an unreadable folder cannot be listed.
    std::string Error;
};

struct TListingRules {
    // Folders among the paths are walked; otherwise every path is a source as given.
    bool Recursive = false;
    // With Recursive, the folders found inside a folder given are walked too; false takes only
    // the given folder's own files (a watch without -r).
    bool Below = true;
    // Names starting with "." are taken too (a folder given by name always is).
    bool Hidden = false;
    // Whether a file found in a folder is one the batch converts, by its name.
    std::function<bool(const std::string&)> Reads;
    // A folder never walked when found below a folder given: the destination, whose targets of
    // an earlier run are no sources.
    std::string Destination = "";
    // Told of each folder walked, before it is read: a watch watches it for files that come later.
    std::function<void(const std::string& folder, const std::string& subFolder)> Entered = {};
};

// The paths in their order, folders expanded when the rules say so. Symbolic links are followed;
// a folder reached a second time (through a link, a loop or another path given) is not walked
// again. Files other than regular files (pipes, devices, sockets) found in a folder are not
// pictures; a broken link is listed by its name, so that its conversion fails.
std::vector<TListedSource> ListSources(const std::vector<std::string>& paths, const TListingRules& rules);
