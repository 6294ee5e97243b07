// Work that may take long, done on a worker thread while the calling user-interface thread keeps
// handling its events (repaints, the Cancel button), so the window never freezes.
#pragma once

#include <functional>

// Runs work on a worker thread and returns when it is done, rethrowing on the calling thread
// whatever work threw. Meanwhile the calling thread's events are handled in a local event loop.
// work must not touch widgets or anything the window's handlers may change.
void RunOffThread(const std::function<void()>& work);
