#include "OffThread.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

void RunOffThread(const std::function<void()>& work)
{
    std::exception_ptr failure;
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    // The worker keeps the failure for this thread: an exception does not cross a future intact.
    watcher.setFuture(QtConcurrent::run([&work, &failure] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // The watcher reports the end through this thread's event queue, even for work already done,
    // so the end cannot pass before the loop runs.
    loop.exec();
    // The loop also ends when the application quits; the worker still owns the file in flight.
    watcher.waitForFinished();
    if (failure) std::rethrow_exception(failure);
}
