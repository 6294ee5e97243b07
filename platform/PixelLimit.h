// The most pixels one picture may hold. Readers check it from the header before they take any
// pixel memory, so a small file declaring a huge picture cannot take the machine's memory.
#pragma once

#include <cstdint>

inline constexpr uint64_t DefaultMaxPicturePixels = uint64_t{1} << 28;

// 0 means no limit. Process-wide: set at start-up, read by every reader on any thread.
uint64_t MaxPicturePixels();
void SetMaxPicturePixels(uint64_t pixels);

// Raises EInvalidGraphic naming the size and the limit when width x height is over the limit.
void CheckPicturePixels(uint64_t width, uint64_t height);
