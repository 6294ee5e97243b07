// The helper threads: they take tasks only on cores no claim holds, and a task their owner runs or
// cancels first is never run twice.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <new>
#include <optional>
#include <thread>

#include "WorkerPool.h"

namespace {

class TRecordingTask : public TPoolTask {
public:
    std::atomic<int> Runs{0};
    std::thread::id RanOn;
    std::promise<void> Ran;

protected:
    void Run() override
    {
        RanOn = std::this_thread::get_id();
        ++Runs;
        Ran.set_value();
    }
};

TEST(WorkerPool, OwnerRunsTheTaskWhenEveryCoreIsClaimed)
{
    TWorkerPool pool(1);
    const TCoreClaim claim(pool);
    auto task = std::make_shared<TRecordingTask>();
    pool.Post(task);
    task->RunOrWait();
    EXPECT_EQ(task->RanOn, std::this_thread::get_id()) << "a helper ran on a claimed core";
    EXPECT_EQ(task->Runs, 1);
}

TEST(WorkerPool, HelperRunsTheTaskOnAFreeCore)
{
    TWorkerPool pool(1);
    auto task = std::make_shared<TRecordingTask>();
    std::future<void> done = task->Ran.get_future();
    pool.Post(task);
    done.wait();
    task->RunOrWait();
    EXPECT_NE(task->RanOn, std::this_thread::get_id()) << "the owner ran it, not a helper";
    EXPECT_EQ(task->Runs, 1);
}

TEST(WorkerPool, CancelledTaskNeverRuns)
{
    TWorkerPool pool(1);
    auto task = std::make_shared<TRecordingTask>();
    {
        const TCoreClaim claim(pool);
        pool.Post(task);
        task->Cancel();
    }
    // A later task goes through the same queue: once it has run, the cancelled one was passed by.
    auto later = std::make_shared<TRecordingTask>();
    std::future<void> done = later->Ran.get_future();
    pool.Post(later);
    done.wait();
    EXPECT_EQ(task->Runs, 0);
}

TEST(WorkerPool, RunIfPendingRunsATaskOnlyWhileNobodyStartedIt)
{
    TWorkerPool pool(1);
    const TCoreClaim claim(pool);
    auto task = std::make_shared<TRecordingTask>();
    pool.Post(task);
    EXPECT_TRUE(task->RunIfPending());
    EXPECT_TRUE(task->Done());
    EXPECT_FALSE(task->RunIfPending()) << "a finished task ran again";
    EXPECT_EQ(task->Runs, 1);
    EXPECT_EQ(task->RanOn, std::this_thread::get_id());
}

}  // namespace

// Out of memory in a task reaches its owner, whether the owner or a helper ran it: the owner's
// file fails, and neither a wait without end nor the end of the process follows.
TEST(WorkerPool, WhatATaskRaisesReachesItsOwner)
{
    class TFailingTask : public TPoolTask {
    public:
        std::promise<void> Started;

    protected:
        void Run() override
        {
            Started.set_value();
            throw std::bad_alloc();
        }
    };
    for (const bool byHelper : {false, true}) {
        SCOPED_TRACE(byHelper ? "run by a helper" : "run by its owner");
        TWorkerPool pool(1);
        auto task = std::make_shared<TFailingTask>();
        std::future<void> started = task->Started.get_future();
        {
            std::optional<TCoreClaim> claim;
            if (!byHelper) claim.emplace(pool);
            pool.Post(task);
            if (byHelper) started.wait();
            EXPECT_THROW(task->RunOrWait(), std::bad_alloc);
        }
        EXPECT_TRUE(task->Done());
        task->Cancel();
        // The helper lives on: a later task runs.
        auto later = std::make_shared<TRecordingTask>();
        std::future<void> done = later->Ran.get_future();
        pool.Post(later);
        EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    }
}
