// The files that change in watched folders, told by the kernel (inotify).
//
// inotify is used directly rather than through QFileSystemWatcher: its events name the file and
// say what happened to it (written, closed, renamed in, a folder made), and the kernel says when
// events were lost (the queue overflowed), where the Qt watcher tells only that "a folder
// changed", reports no writes to the files in it, loses overflows silently, and needs an event
// loop, which the command line otherwise does without. The watch waits on the descriptor with a
// timeout, so a Ctrl-C is seen at once.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct TChangedFile {
    std::string Path;
    // The folder below the destination its target goes in, as the folder's walk gave it.
    std::string SubFolder;
    std::string Name;
};

struct TFolderChanges {
    std::vector<TChangedFile> Files;
    // A folder was made, moved or removed, or events were lost: the folders are listed again.
    bool Rescan = false;
};

class TFolderEvents {
public:
    // Raises Exception when the kernel gives no watch.
    TFolderEvents();
    ~TFolderEvents();
    TFolderEvents(const TFolderEvents&) = delete;
    TFolderEvents& operator=(const TFolderEvents&) = delete;

    // Watches folder for its files. A folder watched already (reached by another path) keeps
    // the path it was first given in this listing. A folder that cannot be watched (gone, or
    // not readable) is left alone: its listing says what is wrong. Raises Exception when the
    // system's watches run out.
    void Watch(const std::string& folder, const std::string& subFolder);
    // Starts listing the folders again: those not watched again by EndListing are dropped.
    void BeginListing();
    void EndListing();

    // Waits up to timeout for events (less when a signal comes) and returns what changed.
    TFolderChanges Wait(std::chrono::milliseconds timeout);

private:
    struct TWatched {
        std::string Folder;
        std::string SubFolder;
        bool Listed = true;
    };

    void Take(const struct inotify_event& event, TFolderChanges& changes);

    int descriptor_ = -1;
    std::map<int, TWatched> watched_;
};
