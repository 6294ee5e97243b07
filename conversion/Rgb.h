// An opaque colour as a user names it: the background that transparent pictures are laid over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TRgb {
    uint8_t Red = 255;
    uint8_t Green = 255;
    uint8_t Blue = 255;

    bool operator==(const TRgb&) const = default;
};

// "#rrggbb", "#rgb" (the "#" may be left out), "white" or "black", in any case; none otherwise.
std::optional<TRgb> RgbNamed(std::string_view text);
// "#rrggbb" in lower case.
std::string RgbText(TRgb colour);
