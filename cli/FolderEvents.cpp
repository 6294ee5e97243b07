/*
 * Turns raw inotify events into a list of changed files plus a flag that asks for a new listing. A
 * map from watch descriptor to folder is the shared state: Watch fills it, EndListing prunes it
 * and Take looks events up in it. A relisting calls BeginListing, then Watch for the folders
 * found, then EndListing. Wait drains the queue and passes each event to Take, which sorts it.
 */
#include "FolderEvents.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Exceptions.h"
#include "Translate.h"

namespace {

// A file's content, times or name changed; a folder appeared or went. Writes are told by
// IN_MODIFY as well as IN_CLOSE_WRITE: a writer may keep its file open between chunks.
constexpr uint32_t WatchedEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO | IN_MOVED_FROM |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t FolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// Deletions and moves out are left out, as they leave no file under that name to report.
constexpr uint32_t FileNamed = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_TO;

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

TFolderEvents::TFolderEvents() : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (descriptor_ < 0)
        throw Exception(Format(Tr("veskconv-cli", "cannot watch folders: %s"), std::strerror(errno)));
}

TFolderEvents::~TFolderEvents()
{
    ::close(descriptor_);
}

void TFolderEvents::Watch(const std::string& folder, const std::string& subFolder)
{
    const int watch = ::inotify_add_watch(descriptor_, folder.c_str(), WatchedEvents);
    if (watch < 0 && (errno == ENOSPC || errno == ENOMEM))
        throw Exception(Format(Tr("veskconv-cli", "cannot watch the folder %s: %s (the system's limit of watches, "
                                                  "fs.inotify.max_user_watches, is reached)"),
                               folder.c_str(), std::strerror(errno)));
    if (watch < 0) return;
    TWatched& watched = watched_[watch];
    // The kernel returns the same descriptor for a folder already watched, whatever the path. A
    // new map entry has Listed true but an empty Folder, so both tests are needed to fill new
    // entries and refresh those unmarked by BeginListing, while a second path in the same listing
    // changes nothing.
    if (!watched.Listed || watched.Folder.empty()) watched = {folder, subFolder, true};
}

void TFolderEvents::BeginListing()
{
    for (auto& [watch, watched] : watched_) watched.Listed = false;
}

void TFolderEvents::EndListing()
{
    for (auto at = watched_.begin(); at != watched_.end();) {
        if (at->second.Listed) {
            ++at;
            continue;
        }
        ::inotify_rm_watch(descriptor_, at->first);
        at = watched_.erase(at);
    }
}

TFolderChanges TFolderEvents::Wait(std::chrono::milliseconds timeout)
{
    TFolderChanges changes;
    pollfd waiting{descriptor_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0) return changes;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
        // The descriptor does not block, so an emptied queue ends the loop with an error result.
        if (length <= 0) break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            Take(*event, changes);
            // len includes the null bytes padding the name: a 16-byte header with len 16 puts the
            // next event 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changes;
}

void TFolderEvents::Take(const inotify_event& event, TFolderChanges& changes)
{
    // Tested before the lookup because an overflow event carries descriptor -1, which matches no
    // folder.
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
        changes.Rescan = true;
        return;
    }
    const auto watched = watched_.find(event.wd);
    // Events still queued for a dropped watch, and the IN_IGNORED its removal causes, end here and
    // so start no further listing.
    if (watched == watched_.end()) return;
    if ((event.mask & FolderGone) != 0 || (event.mask & IN_ISDIR) != 0) {
        changes.Rescan = true;
        return;
    }
    if (event.len == 0 || (event.mask & FileNamed) == 0) return;
    const std::string name = event.name;
    changes.Files.push_back({Joined(watched->second.Folder, name), watched->second.SubFolder, name});
}
