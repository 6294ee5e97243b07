// Builders and readers the DIB engine's tests share: BMP files put together field by field,
// bodies made from rows, and pictures read back as RGB text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "NkDIB.h"
#include "Streams.h"
#include "TempDir.h"

inline std::string DibFixture(const std::string& name)
{
    return std::string(VESK_TEST_DATA_DIR) + "/dib/" + name;
}

template <class T>
void AppendBytes(std::vector<uint8_t>& bytes, const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof value);
}

inline BITMAPINFOHEADER InfoHeader(int32_t width, int32_t height, uint16_t bits,
                                   uint32_t compression = BI_RGB, uint32_t colorsUsed = 0)
{
    return BITMAPINFOHEADER{40, width, height, 1, bits, compression, 0, 3780, 3780, colorsUsed, 0};
}

// A BMP file: file header, info header, the colour area bytes (masks and entries), gap bytes and
// the pixels. bfOffBits and bfSize follow from the parts unless given.
struct TBmpParts {
    BITMAPINFOHEADER Header;
    std::vector<uint8_t> ColorArea;
    std::vector<uint8_t> Pixels;
    size_t Gap = 0;
    int64_t OffBits = -1;
    int64_t FileSize = -1;
};

inline std::vector<uint8_t> BmpFile(const TBmpParts& parts)
{
    const auto offBits = static_cast<uint32_t>(
        parts.OffBits >= 0 ? parts.OffBits : 54 + static_cast<int64_t>(parts.ColorArea.size() + parts.Gap));
    const auto size = static_cast<uint32_t>(
        parts.FileSize >= 0 ? parts.FileSize
                            : 54 + static_cast<int64_t>(parts.ColorArea.size() + parts.Gap + parts.Pixels.size()));
    std::vector<uint8_t> bytes;
    AppendBytes(bytes, BITMAPFILEHEADER{BitmapSignature, size, 0, 0, offBits});
    AppendBytes(bytes, parts.Header);
    bytes.insert(bytes.end(), parts.ColorArea.begin(), parts.ColorArea.end());
    bytes.insert(bytes.end(), parts.Gap, 0xEE);
    bytes.insert(bytes.end(), parts.Pixels.begin(), parts.Pixels.end());
    return bytes;
}

// count colour entries: entry i is (i, 255 - i, 3i) as red, green, blue.
inline std::vector<uint8_t> RampTable(unsigned count)
{
    std::vector<uint8_t> table;
    for (unsigned i = 0; i < count; ++i)
        AppendBytes(table, RGBQUAD{static_cast<uint8_t>(3 * i), static_cast<uint8_t>(255 - i),
                                   static_cast<uint8_t>(i), 0});
    return table;
}

inline std::vector<uint8_t> SaveBody(const TNkInternalDIB& body)
{
    TMemoryStream stream;
    body.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

inline std::vector<uint8_t> Pixels(const TNkDIBRecord& record)
{
    return {record.Bits, record.Bits + record.ImageSize};
}

// A 1-, 4-, 8- or 24-bit body whose buffer rows (in buffer order) are given, unpadded.
inline void FillRows(TNkInternalDIB& body, int32_t width, int32_t height, int32_t bits,
                     const std::vector<std::vector<uint8_t>>& rows, int32_t colors = -1)
{
    body.CreateDIB(width, height, colors >= 0 ? colors : (bits <= 8 ? 1 << bits : 0), bits);
    const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    for (size_t y = 0; y < rows.size(); ++y)
        std::memcpy(body.DIB.Bits + y * stride, rows[y].data(), rows[y].size());
}

inline void SetColor(TNkDIBRecord& record, unsigned index, uint8_t red, uint8_t green, uint8_t blue)
{
    record.BitmapInfo.bmiColors[index] = RGBQUAD{blue, green, red, 0};
}

// "rrggbb" per pixel, rows top first separated by "/".
inline std::string RgbText(const TBitmap& bitmap)
{
    std::string text;
    for (int y = 0; y < bitmap.Height(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const COLORREF c = ColorToRGB(bitmap.Pixel(x, y));
            text += Format("%02x%02x%02x ", GetRValue(c), GetGValue(c), GetBValue(c));
        }
        text += "/";
    }
    return text;
}

// The same from an RGBA file, top row first.
inline std::string RgbText(const std::vector<uint8_t>& rgba, int width, int height)
{
    std::string text;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x))];
            text += Format("%02x%02x%02x ", p[0], p[1], p[2]);
        }
        text += "/";
    }
    return text;
}

// A DIB graphic's picture as seen through a 24-bit bitmap.
inline std::string RgbText(TNkDIB& dib)
{
    TBitmap bitmap;
    dib.AssignTo(&bitmap);
    return RgbText(bitmap);
}

// Expects a call to raise exception type E with exactly the message.
#define EXPECT_RAISES(statement, E, message)                                              \
    do {                                                                                  \
        try {                                                                             \
            statement;                                                                    \
            ADD_FAILURE() << "no exception, want " #E " \"" << (message) << "\"";       \
        } catch (const E& e) {                                                            \
            EXPECT_EQ(std::string(message), e.Message());                                 \
        }                                                                                 \
    } while (0)

// The same for an assertion failure, whose message also names the unit and line.
#define EXPECT_ASSERTION(statement, text)                                                 \
    do {                                                                                  \
        try {                                                                             \
            statement;                                                                    \
            ADD_FAILURE() << "no assertion failure, want \"" << (text) << "\"";          \
        } catch (const EAssertionFailed& e) {                                             \
            EXPECT_EQ(std::string(text), e.Assertion());                                  \
        }                                                                                 \
    } while (0)
