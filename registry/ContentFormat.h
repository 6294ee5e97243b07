// What a file's first bytes say it holds, for telling a user whose file's extension names another
// format than its content. Only the formats some reader of ours handles are known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TContentFormat {
    // The format's name as users know it: "HEIF", "PNG".
    std::string Name;
    // Its usual extensions, lower case without the dot; the first is the one to suggest.
    std::vector<std::string> Extensions;
};

// The format whose signature the bytes start with; none when no known signature matches.
std::optional<TContentFormat> ContentFormatOf(const uint8_t* bytes, size_t size);
// The same for the first bytes of the file fileName; none when it cannot be read.
std::optional<TContentFormat> ContentFormatOfFile(const std::string& fileName);
