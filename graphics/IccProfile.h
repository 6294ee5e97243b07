// What an ICC colour profile says about itself, read with lcms2.
#pragma once

#include <optional>
#include <string>

// The profile's description ('desc' tag), in English where it has several; none when the
// profile cannot be opened or has no description.
std::optional<std::string> IccDescription(const std::string& icc);
