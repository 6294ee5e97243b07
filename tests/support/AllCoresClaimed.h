// Holds every core of the shared worker pool from other threads, so that work is done by its own
// thread alone, as in a batch with a file per core.
#pragma once

#include <latch>
#include <thread>
#include <vector>

#include "WorkerPool.h"

class AllCoresClaimed {
public:
    AllCoresClaimed() : ready_(TWorkerPool::Shared().Cores())
    {
        for (unsigned i = 0; i < TWorkerPool::Shared().Cores(); ++i)
            holders_.emplace_back([this] {
                const TCoreClaim claim;
                ready_.count_down();
                release_.wait();
            });
        ready_.wait();
    }
    ~AllCoresClaimed() { release_.count_down(); }

private:
    std::latch ready_;
    std::latch release_{1};
    std::vector<std::jthread> holders_;
};
