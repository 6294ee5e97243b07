// Shared by the tests of the icon and metafile classes: fixtures read from tests/data, loading
// and saving through memory streams, damaged copies of fixtures.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "Graphic.h"
#include "Streams.h"

using Bytes = std::vector<uint8_t>;

inline Bytes ReadFixture(const std::string& name)
{
    std::ifstream file(std::string(VESK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void LoadBytes(TGraphic& graphic, const Bytes& bytes)
{
    TMemoryViewStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
    graphic.LoadFromStream(stream);
}

inline Bytes SaveBytes(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return {stream.Memory(), stream.Memory() + stream.Size()};
}

// The message of the EInvalidGraphic that action raises.
inline std::string InvalidGraphicMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "(nothing raised)";
}

inline bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

inline void Put16(Bytes& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    Put16(bytes, offset, static_cast<uint16_t>(value));
    Put16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

// A damaged copy of a fixture.
struct TDamageCase {
    const char* Name;
    const char* Fixture;
    std::function<void(Bytes&)> Damage;
};

// A test name for a fixture file: "frame.emf" gives "frame_emf".
inline std::string FixtureCaseName(std::string file)
{
    std::replace(file.begin(), file.end(), '.', '_');
    return file;
}

inline std::string DamageCaseName(const testing::TestParamInfo<TDamageCase>& info)
{
    return info.param.Name;
}
