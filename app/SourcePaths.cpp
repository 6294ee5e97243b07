/*
 * Turns paths from a drop or a command line into source lists, looking at the file system only to
 * tell folders from other paths and to list what they hold. PicturesOfFolders and PictureTreesOf
 * share IsKnownPicture, so both pick files by extension, not by content.
 */
#include "SourcePaths.h"

#include <sys/stat.h>

#include <QDir>
#include <QUrl>

#include "FileFormats.h"
#include "FolderListing.h"
#include "Paths.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat status {};
    // stat follows links, so a link to a folder counts as one; a path it fails on counts as no
    // folder.
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsKnownPicture(const std::string& name)
{
    const std::string extension = ExtractFileExt(name);
    return extension.size() > 1 && FormatRegistry().ClassOfExtension(extension.substr(1)) != nullptr;
}

void AppendPicturesOf(const std::string& folder, std::vector<std::string>& sources)
{
    // Both "/pics" and "/pics/" give "/pics/a.png". back() needs a folder that is not empty, which
    // PicturesOfFolders checks first.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : ListFiles(folder, "*"))
        if (IsKnownPicture(name)) sources.push_back(prefix + name);
}

}  // namespace

std::vector<std::string> PicturesOfFolders(const std::vector<std::string>& paths)
{
    std::vector<std::string> sources;
    for (const std::string& path : paths) {
        if (!path.empty() && IsFolder(path))
            AppendPicturesOf(path, sources);
        else
            sources.push_back(path);
    }
    return sources;
}

std::vector<TListedSource> PictureTreesOf(const std::vector<std::string>& paths, const std::string& destination)
{
    std::vector<TListedSource> listed =
        ListSources(paths, {.Recursive = true, .Hidden = false, .Reads = IsKnownPicture, .Destination = destination});
    std::erase_if(listed, [](const TListedSource& source) { return source.Kind == TListedKind::NotPicture; });
    return listed;
}

std::vector<std::string> CommandLinePaths(const QStringList& arguments, const QString& currentFolder)
{
    const QDir current(currentFolder);
    std::vector<std::string> paths;
    for (const QString& argument : arguments) {
        const QUrl url(argument);
        // Only "file:" arguments are decoded, so a plain name such as "a%20b.png" keeps its
        // percent sign.
        const QString path = argument.startsWith("file:") && url.isLocalFile() ? url.toLocalFile() : argument;
        if (path.isEmpty()) continue;
        // From "/home/u", "../a.png" becomes "/home/a.png".
        paths.push_back(QDir::cleanPath(current.absoluteFilePath(path)).toStdString());
    }
    return paths;
}
