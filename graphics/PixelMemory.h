// Memory for pixels. Large pictures get their own mapping of huge pages where the system offers
// them: a 24-megapixel picture then costs a few dozen page faults instead of tens of thousands,
// which on virtual machines takes longer than decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// bytes of zero-filled memory; null when it cannot be had.
std::shared_ptr<uint8_t[]> AllocatePixelMemory(size_t bytes);
