// An independent PNG decoder for the tests: libpng, with no transform but de-interlacing, so the
// samples come out as the file holds them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TOracleColor {
    uint8_t Red, Green, Blue;
};

struct TOracleImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    int Interlace = 0;
    // Rows of samples as stored: 16-bit samples big-endian, small depths packed high bits first.
    std::vector<std::vector<uint8_t>> Rows;
    std::vector<TOracleColor> Palette;
    bool HasTransparency = false;
    std::vector<uint8_t> PaletteAlpha;
    // Grey level or colour of tRNS, as stored.
    uint16_t TransGray = 0;
    uint16_t TransRed = 0, TransGreen = 0, TransBlue = 0;
    bool HasBackground = false;
    uint8_t BackgroundIndex = 0;
    uint16_t BackgroundGray = 0;
    uint16_t BackgroundRed = 0, BackgroundGreen = 0, BackgroundBlue = 0;
    double Gamma = 0;
    bool HasGamma = false;
    // cHRM as white, red, green and blue x and y; libpng reports sRGB's when an sRGB chunk is
    // there.
    bool HasChromaticities = false;
    double Chromaticities[8] = {};
    bool HasSrgb = false;
    int SrgbIntent = 0;
    // Keywords and texts of the tEXt chunks.
    std::vector<std::pair<std::string, std::string>> Texts;

    int Channels() const;
    // Sample c of pixel x in row y, reduced to its high byte for 16-bit images.
    unsigned Sample(uint32_t x, uint32_t y, int c) const;
};

// Decodes a PNG in memory; bad CRCs are accepted. False, with libpng's message, on failure.
bool DecodeWithLibpng(const std::vector<uint8_t>& data, TOracleImage& image, std::string& error);

// Encodes 8-bit RGB rows with libpng at a zlib level, with filter None, for the benchmarks and
// comparisons.
std::vector<uint8_t> EncodeWithLibpng(const std::vector<std::vector<uint8_t>>& rgbRows,
                                      uint32_t width, int level);
