// The process's helper threads: work a busy thread hands off so that cores no file occupies can
// take part. A thread that converts a file claims a core for it (TCoreClaim); helpers run only on
// the cores left over, so a batch with a file per core gets no help and a single file (the
// window's run, the last files of a batch) gets every idle core. The number of helper threads is
// bounded by the processor count, whatever the number of files or tasks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A piece of work that a helper may run or its owner may run itself, whichever comes first. What
// the work raises, out of memory above all, reaches its owner, wherever it ran.
class TPoolTask {
public:
    virtual ~TPoolTask() = default;
    // Runs the task on this thread unless a helper started it, then waits until it is done;
    // raises what the task raised.
    void RunOrWait();
    // Runs the task on this thread if nobody started it yet; false when somebody did. Raises
    // what the task raised.
    bool RunIfPending();
    bool Done() const { return state_.load() == tsDone; }
    // Keeps the task from running if nobody started it yet; waits for it otherwise. Raises
    // nothing: it is for giving up on the task.
    void Cancel();

protected:
    virtual void Run() = 0;

private:
    friend class TWorkerPool;
    enum TState : int { tsPending, tsRunning, tsDone };
    bool TryStart();
    // Runs the task, keeping what it raises, and marks it done whatever happened.
    void Execute();
    void Finish();
    void RaiseFailure() const;
    bool Pending() const { return state_.load() == tsPending; }
    std::atomic<int> state_{tsPending};
    // Written before the task is marked done, read after.
    std::exception_ptr failure_;
};

class TWorkerPool {
public:
    explicit TWorkerPool(unsigned cores);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // The pool of the process, with one core per processor.
    static TWorkerPool& Shared();

    // Offers the task to the helpers; its owner must call RunOrWait before relying on it.
    void Post(std::shared_ptr<TPoolTask> task);
    unsigned Cores() const { return cores_; }

private:
    friend class TCoreClaim;
    void Claim();
    void Release();
    void Help();
    bool CoreFree() const { return claimed_ + helping_ < cores_; }

    const unsigned cores_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<TPoolTask>> queue_;
    unsigned claimed_ = 0;
    unsigned helping_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> helpers_;
};

// Marks the calling thread as busy with work of its own for its lifetime. Nested claims on one
// thread count once.
class TCoreClaim {
public:
    explicit TCoreClaim(TWorkerPool& pool = TWorkerPool::Shared());
    ~TCoreClaim();
    TCoreClaim(const TCoreClaim&) = delete;
    TCoreClaim& operator=(const TCoreClaim&) = delete;

private:
    TWorkerPool& pool_;
    bool counted_;
};
