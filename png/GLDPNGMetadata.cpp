#include "GLDPNGMetadata.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace GLDPNG {

namespace {

constexpr size_t MaxKeywordLength = 79;

// Inflates a zlib stream; none when it is damaged, cut short or inflates beyond limit.
std::optional<std::string> Inflate(const char* data, size_t size, size_t limit)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    std::string output;
    std::vector<char> buffer(size_t{1} << 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    int status = Z_OK;
    size_t remaining = size;
    while (status == Z_OK) {
        // zlib counts input in 32 bits; hand it over in pieces.
        if (stream.avail_in == 0 && remaining > 0) {
            stream.avail_in = static_cast<uInt>(std::min<size_t>(remaining, UINT32_MAX));
            remaining -= stream.avail_in;
        }
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = buffer.size() - stream.avail_out;
        if (output.size() + produced > limit) status = Z_MEM_ERROR;
        else output.append(buffer.data(), produced);
        if (status == Z_BUF_ERROR && (stream.avail_in > 0 || remaining > 0)) status = Z_OK;
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return output;
}

std::string Deflate(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string output(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(output.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::bad_alloc();
    output.resize(size);
    return output;
}

// The end of a keyword of 1 to 79 characters, or npos.
size_t KeywordEnd(const std::string& data)
{
    const size_t end = data.find('\0');
    if (end == 0 || end == std::string::npos || end > MaxKeywordLength) return std::string::npos;
    return end;
}

}  // namespace

std::optional<std::string> IccProfileOfChunk(const std::string& data)
{
    const size_t nameEnd = KeywordEnd(data);
    // The compression method (0, deflate) follows the name's terminator.
    if (nameEnd == std::string::npos || nameEnd + 2 > data.size() || data[nameEnd + 1] != 0)
        return std::nullopt;
    const size_t start = nameEnd + 2;
    return Inflate(data.data() + start, data.size() - start, MaxIccProfileBytes);
}

std::string IccChunkOf(const std::string& icc, const std::string& name)
{
    std::string data = name.substr(0, MaxKeywordLength);
    data += '\0';
    data += '\0';
    return data + Deflate(icc);
}

bool HasKeyword(const std::string& data)
{
    return KeywordEnd(data) != std::string::npos;
}

bool IsXmpTextChunk(const std::string& data)
{
    const size_t end = KeywordEnd(data);
    return end != std::string::npos && data.compare(0, end, XmpKeyword) == 0;
}

std::optional<std::string> XmpOfTextChunk(const std::string& data)
{
    if (!IsXmpTextChunk(data)) return std::nullopt;
    // Keyword, compression flag, compression method, then a language tag and a translated
    // keyword, each ended by a zero byte.
    size_t position = std::strlen(XmpKeyword) + 1;
    if (position + 2 > data.size()) return std::nullopt;
    const bool compressed = data[position] != 0;
    if (compressed && data[position + 1] != 0) return std::nullopt;
    position += 2;
    for (int field = 0; field < 2; ++field) {
        const size_t end = data.find('\0', position);
        if (end == std::string::npos) return std::nullopt;
        position = end + 1;
    }
    if (!compressed) return data.substr(position);
    return Inflate(data.data() + position, data.size() - position, MaxIccProfileBytes);
}

std::string XmpTextChunkOf(const std::string& xmp)
{
    std::string data = XmpKeyword;
    // Keyword end, not compressed, method 0, empty language tag, empty translated keyword.
    data.append(5, '\0');
    return data + xmp;
}

}  // namespace GLDPNG
