// When a file of a parallel batch may start: files start in the order they are taken (positions
// in the batch's starting order); a file waits while an earlier file with the same target is in
// flight; and it waits until its expected memory fits beside the files in flight, unless none is
// in flight, so a picture larger than the budget runs alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <set>
#include <mutex>
#include <optional>
#include <string>

class TAdmission {
public:
    TAdmission(size_t fileCount, uint64_t memoryLimit, const std::atomic<bool>& stop);

    // The position of the next file to take on; nothing when every file is taken or the batch
    // stops.
    std::optional<size_t> Take();
    // Waits until file index may start and counts it in flight; false when the batch stops first.
    // Every taken file is admitted or refused, in order.
    bool Admit(size_t index, const std::string& target, uint64_t bytes);
    // An admitted file is done.
    void Finish(const std::string& target, uint64_t bytes);

private:
    bool MayStart(size_t index, const std::string& target, uint64_t bytes) const;

    const size_t fileCount_;
    const uint64_t memoryLimit_;
    const std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t taken_ = 0;
    size_t admitted_ = 0;
    uint64_t memoryInFlight_ = 0;
    size_t filesInFlight_ = 0;
    std::multiset<std::string> targetsInFlight_;
};
