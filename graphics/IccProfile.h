// What an ICC colour profile says about itself, read with lcms2.
#pragma once

#include <optional>
#include <string>

// The profile's description ('desc' tag), in English where it has several; none when the
// profile cannot be opened or has no description.
std::optional<std::string> IccDescription(const std::string& icc);
// Whether the profile is one a target can carry: lcms2 opens it, its header agrees with its
// length, it describes the colours of grey, RGB or CMYK pictures, and lcms2 builds a transform
// from it (which reads the tags that map its colours). Random bytes or a profile cut short fail.
bool IsSaneIccProfile(const std::string& icc);
