/*
 * Turns colour text into a TRgb and back. RgbNamed tries the two colour words first, then drops
 * one leading "#" and leaves the rest to RgbOfDigits; text that fits nowhere gives nullopt, not an
 * exception.
 */
#include "Rgb.h"

#include <cctype>
#include <cstdio>

namespace {

std::optional<int> HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return std::nullopt;
}

// Digits per channel: 2 for "rrggbb", 1 for "rgb", whose digit d stands for dd.
std::optional<TRgb> RgbOfDigits(std::string_view digits)
{
    if (digits.size() != 6 && digits.size() != 3) return std::nullopt;
    const size_t width = digits.size() / 3;
    uint8_t channels[3];
    for (size_t i = 0; i < 3; ++i) {
        int value = 0;
        for (size_t k = 0; k < width; ++k) {
            const std::optional<int> digit = HexDigit(digits[i * width + k]);
            if (!digit) return std::nullopt;
            value = value * 16 + *digit;
        }
        // 17 is 0x11, so a lone digit is doubled: "a" gives 10 * 17 = 170 = 0xaa.
        channels[i] = static_cast<uint8_t>(width == 1 ? value * 17 : value);
    }
    return TRgb{channels[0], channels[1], channels[2]};
}

// b has to be in lower case already: only a is folded.
bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

}  // namespace

std::optional<TRgb> RgbNamed(std::string_view text)
{
    if (SameIgnoringCase(text, "white")) return TRgb{255, 255, 255};
    if (SameIgnoringCase(text, "black")) return TRgb{0, 0, 0};
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    return RgbOfDigits(text);
}

std::string RgbText(TRgb colour)
{
    // Seven characters and the terminating zero fill the array exactly.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.Red, colour.Green, colour.Blue);
    return text;
}
