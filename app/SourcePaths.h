// The source paths that a drop or the program's command line names.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "SourceTree.h"

// The paths as sources: a folder stands for the pictures directly inside it whose extensions the
// picture format registry knows, in name order (hidden files and sub-folders left out); any other
// path, existing or not, stays as it is.
std::vector<std::string> PicturesOfFolders(const std::vector<std::string>& paths);

// The paths as sources, as the command line's -r lists them: a folder stands for the pictures of
// its whole tree (as PicturesOfFolders takes them, but in byte order, and links followed once),
// each with the sub-folder it lies in below that folder; the destination is not entered when
// found inside. A folder that cannot be read is listed as unreadable.
std::vector<TListedSource> PictureTreesOf(const std::vector<std::string>& paths, const std::string& destination);

// The files named on a command line (without the program's name) as absolute paths: a relative
// path is taken from currentFolder, and a "file:" URL, as some file managers pass them, becomes
// its local path.
std::vector<std::string> CommandLinePaths(const QStringList& arguments, const QString& currentFolder);
