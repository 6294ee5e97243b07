#include "PixelMemory.h"

#include <sys/mman.h>

#include <new>

namespace {

// Below this, the general allocator serves as well.
constexpr size_t MappedThreshold = size_t{1} << 20;
// The size of a huge page; mappings start on one so that the whole picture can use them.
constexpr size_t HugePageBytes = size_t{2} << 20;

size_t RoundUp(size_t value, size_t step)
{
    return (value + step - 1) / step * step;
}

// An anonymous mapping of length bytes (already zero) starting on a huge-page boundary.
uint8_t* MapAligned(size_t length)
{
    const size_t reserved = length + HugePageBytes;
    void* mapped = ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<uint8_t*>(mapped);
    auto* aligned = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(start), HugePageBytes));
    if (aligned != start) ::munmap(start, static_cast<size_t>(aligned - start));
    const size_t tail = reserved - static_cast<size_t>(aligned - start) - length;
    if (tail != 0) ::munmap(aligned + length, tail);
    ::madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
}

}  // namespace

std::shared_ptr<uint8_t[]> AllocatePixelMemory(size_t bytes)
{
    if (bytes < MappedThreshold) {
        std::shared_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[bytes]());
        return memory;
    }
    if (bytes > SIZE_MAX - 2 * HugePageBytes) return nullptr;
    const size_t length = RoundUp(bytes, HugePageBytes);
    uint8_t* memory = MapAligned(length);
    if (memory == nullptr) return nullptr;
    try {
        return std::shared_ptr<uint8_t[]>(memory, [length](uint8_t* p) { ::munmap(p, length); });
    } catch (const std::bad_alloc&) {
        ::munmap(memory, length);
        return nullptr;
    }
}
