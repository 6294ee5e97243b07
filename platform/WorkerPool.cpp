#include "WorkerPool.h"

#include <algorithm>

namespace {

// Claims held by this thread, so that nested claims take one core.
thread_local unsigned claimsHere = 0;

}  // namespace

bool TPoolTask::TryStart()
{
    int expected = tsPending;
    return state_.compare_exchange_strong(expected, tsRunning);
}

void TPoolTask::Execute()
{
    try {
        Run();
    } catch (...) {
        failure_ = std::current_exception();
    }
    Finish();
}

void TPoolTask::RaiseFailure() const
{
    if (failure_) std::rethrow_exception(failure_);
}

void TPoolTask::Finish()
{
    state_.store(tsDone);
    state_.notify_all();
}

bool TPoolTask::RunIfPending()
{
    if (!TryStart()) return false;
    Execute();
    RaiseFailure();
    return true;
}

void TPoolTask::RunOrWait()
{
    if (RunIfPending()) return;
    for (int state = state_.load(); state != tsDone; state = state_.load()) state_.wait(state);
    RaiseFailure();
}

void TPoolTask::Cancel()
{
    if (TryStart()) {
        Finish();
        return;
    }
    for (int state = state_.load(); state != tsDone; state = state_.load()) state_.wait(state);
}

TWorkerPool::TWorkerPool(unsigned cores) : cores_(std::max(1u, cores))
{
    helpers_.reserve(cores_);
    for (unsigned i = 0; i < cores_; ++i) helpers_.emplace_back([this] { Help(); });
}

TWorkerPool::~TWorkerPool()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& helper : helpers_) helper.join();
}

TWorkerPool& TWorkerPool::Shared()
{
    static TWorkerPool pool(std::thread::hardware_concurrency());
    return pool;
}

void TWorkerPool::Post(std::shared_ptr<TPoolTask> task)
{
    {
        const std::lock_guard guard(lock_);
        // Tasks their owners ran while every core was claimed are dropped here.
        std::erase_if(queue_, [](const auto& queued) { return !queued->Pending(); });
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TWorkerPool::Claim()
{
    const std::lock_guard guard(lock_);
    ++claimed_;
}

void TWorkerPool::Release()
{
    bool tasksWaiting = false;
    {
        const std::lock_guard guard(lock_);
        --claimed_;
        tasksWaiting = !queue_.empty();
    }
    // The core freed only matters to helpers with a task to take; a batch of small files releases
    // one a file, and waking every helper each time for nothing costs more than the file.
    if (tasksWaiting) wake_.notify_all();
}

void TWorkerPool::Help()
{
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || (!queue_.empty() && CoreFree()); });
        if (stopping_) return;
        std::shared_ptr<TPoolTask> task = std::move(queue_.front());
        queue_.pop_front();
        // Its owner may have run it already.
        if (!task->TryStart()) continue;
        ++helping_;
        guard.unlock();
        task->Execute();
        guard.lock();
        --helping_;
    }
}

TCoreClaim::TCoreClaim(TWorkerPool& pool) : pool_(pool), counted_(claimsHere++ == 0)
{
    if (counted_) pool_.Claim();
}

TCoreClaim::~TCoreClaim()
{
    --claimsHere;
    if (counted_) pool_.Release();
}
