/*
 * Hands out file positions to worker threads, which call Take, Admit and Finish in that order for
 * each file, while one mutex guards the counts these share.
 */
#include "Admission.h"

#include <chrono>

namespace {

// A stop request comes from a signal handler, which cannot notify; waiters look this often.
constexpr std::chrono::milliseconds StopPollInterval{50};

}  // namespace

TAdmission::TAdmission(size_t fileCount, uint64_t memoryLimit, const std::atomic<bool>& stop)
    : fileCount_(fileCount), memoryLimit_(memoryLimit), stop_(stop)
{
}

std::optional<size_t> TAdmission::Take()
{
    const std::lock_guard lock(mutex_);
    if (stop_ || taken_ >= fileCount_) return std::nullopt;
    return taken_++;
}

bool TAdmission::MayStart(size_t index, const std::string& target, uint64_t bytes) const
{
    if (admitted_ != index || targetsInFlight_.contains(target)) return false;
    // The sum is tested as a difference so that it cannot overflow; the test before it keeps that
    // difference from wrapping while an oversized file runs alone.
    return filesInFlight_ == 0 || (memoryInFlight_ <= memoryLimit_ && bytes <= memoryLimit_ - memoryInFlight_);
}

bool TAdmission::Admit(size_t index, const std::string& target, uint64_t bytes)
{
    std::unique_lock lock(mutex_);
    while (!stop_ && !MayStart(index, target, bytes)) changed_.wait_for(lock, StopPollInterval);
    if (stop_) return false;
    ++admitted_;
    ++filesInFlight_;
    memoryInFlight_ += bytes;
    targetsInFlight_.insert(target);
    // The next index may have been waiting only for its turn.
    changed_.notify_all();
    return true;
}

void TAdmission::Finish(const std::string& target, uint64_t bytes)
{
    {
        const std::lock_guard lock(mutex_);
        --filesInFlight_;
        memoryInFlight_ -= bytes;
        targetsInFlight_.erase(targetsInFlight_.find(target));
    }
    changed_.notify_all();
}
