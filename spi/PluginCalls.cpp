/*
 * Gives each thread its own object for plug-in calls, in process or through a host. A change of
 * settings raises a shared counter; a thread whose host was made under another count replaces it
 * at its next request.
 */
#include "PluginCalls.h"

#include <atomic>
#include <mutex>

#include "PluginCallsInProcess.h"
#include "PluginHostClient.h"

namespace {

std::atomic<TPluginPlacement> placement{TPluginPlacement::InProcess};
std::mutex settingsLock;
TPluginHostSettings hostSettings;
// Counts the changes of settings, so that each thread's host follows the latest.
std::atomic<unsigned> settingsGeneration{0};

TPluginHostSettings CurrentSettings()
{
    const std::lock_guard lock(settingsLock);
    return hostSettings;
}

}  // namespace

void SetPluginPlacement(TPluginPlacement newPlacement, const TPluginHostSettings& settings)
{
    {
        const std::lock_guard lock(settingsLock);
        hostSettings = settings;
    }
    ++settingsGeneration;
    // Stored last, so a thread that sees the new placement also finds the new settings.
    placement = newPlacement;
}

TPluginPlacement PluginPlacement()
{
    return placement;
}

TPluginHostSettings PluginHostSettings()
{
    return CurrentSettings();
}

TPluginCalls& PluginCallsOfThisThread()
{
    thread_local TInProcessCalls inProcess;
    thread_local std::unique_ptr<THostCalls> host;
    thread_local unsigned hostGeneration = 0;
    if (placement == TPluginPlacement::InProcess) {
        host.reset();
        return inProcess;
    }
    // Read before the settings are copied: a change in between leaves an older number here, and
    // the next request makes the host anew instead of missing the change.
    const unsigned generation = settingsGeneration;
    if (!host || hostGeneration != generation) {
        host.reset();
        host = std::make_unique<THostCalls>(CurrentSettings());
        hostGeneration = generation;
    }
    return *host;
}
