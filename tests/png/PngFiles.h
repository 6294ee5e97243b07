// Small PNG files made by hand for the tests, and the chunks of a written file taken apart.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "GLDPNG.h"
#include "Streams.h"

using TBytes = std::vector<uint8_t>;

// One chunk without its length and CRC, which BuildPng works out from these two fields.
struct TChunk {
    std::string Type;
    TBytes Data;
};

inline void AppendLongBE(TBytes& out, uint32_t value)
{
    // The highest byte goes first: 0x01020304 is appended as 1, 2, 3, 4.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

inline uint32_t LongBE(const uint8_t* p)
{
    // Each byte is widened before its shift; as a plain int, a first byte of 128 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline TBytes PngSignature()
{
    return {137, 80, 78, 71, 13, 10, 26, 10};
}

// Signature and chunks with correct lengths and CRCs.
inline TBytes BuildPng(const std::vector<TChunk>& chunks)
{
    TBytes out = PngSignature();
    for (const TChunk& chunk : chunks) {
        AppendLongBE(out, static_cast<uint32_t>(chunk.Data.size()));
        out.insert(out.end(), chunk.Type.begin(), chunk.Type.end());
        out.insert(out.end(), chunk.Data.begin(), chunk.Data.end());
        // Exactly four bytes are read here, so Type must have four characters. The length field
        // stays out of the checksum.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.Type.data()), 4);
        crc = crc32(crc, chunk.Data.data(), static_cast<uInt>(chunk.Data.size()));
        AppendLongBE(out, static_cast<uint32_t>(crc));
    }
    return out;
}

inline TChunk Header(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                     uint8_t interlace = 0)
{
    TBytes data;
    AppendLongBE(data, width);
    AppendLongBE(data, height);
    // With the two sides this makes the 13 bytes of IHDR; the two zeros are the compression and
    // filter methods.
    data.insert(data.end(), {depth, colorType, 0, 0, interlace});
    return {"IHDR", data};
}

inline TBytes Deflated(const TBytes& raw)
{
    // compressBound gives the largest size the result can have; compress then puts the real size
    // into the same variable, and the buffer is cut to it.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    TBytes out(size);
    compress(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    out.resize(size);
    return out;
}

// Image data from rows that already carry their filter-type bytes.
inline TChunk ImageData(const std::vector<TBytes>& filteredRows)
{
    TBytes raw;
    for (const TBytes& row : filteredRows) raw.insert(raw.end(), row.begin(), row.end());
    return {"IDAT", Deflated(raw)};
}

inline TChunk End()
{
    return {"IEND", {}};
}

// The chunks of a PNG file, after its signature.
inline std::vector<TChunk> ListChunks(const TBytes& png)
{
    std::vector<TChunk> chunks;
    // Starts behind the eight signature bytes, which are not compared.
    size_t at = 8;
    // Twelve bytes are the least a chunk takes: length, type and CRC of four each. An IHDR at 8
    // with 13 data bytes puts the next chunk at 8 + 12 + 13 = 33.
    while (at + 12 <= png.size()) {
        const uint32_t length = LongBE(&png[at]);
        // A last chunk that is cut short is left out, and the chunks before it are still returned.
        // CRCs are not compared.
        if (at + 12 + length > png.size()) break;
        TChunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8), {}};
        chunk.Data.assign(png.begin() + at + 8, png.begin() + at + 8 + length);
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

inline std::vector<std::string> ChunkTypes(const std::vector<TChunk>& chunks)
{
    std::vector<std::string> types;
    for (const TChunk& chunk : chunks) types.push_back(chunk.Type);
    return types;
}

inline std::vector<TChunk> ChunksOfType(const std::vector<TChunk>& chunks, const std::string& type)
{
    // Copies in file order; the list is empty when no chunk has the type.
    std::vector<TChunk> found;
    for (const TChunk& chunk : chunks)
        if (chunk.Type == type) found.push_back(chunk);
    return found;
}

// The IDAT chunks' zlib stream inflated.
inline TBytes InflatedImageData(const std::vector<TChunk>& chunks)
{
    // One zlib stream may be spread over several IDAT chunks, so their data is joined before
    // inflating.
    TBytes compressed;
    for (const TChunk& chunk : ChunksOfType(chunks, "IDAT"))
        compressed.insert(compressed.end(), chunk.Data.begin(), chunk.Data.end());
    z_stream z{};
    inflateInit(&z);
    // The output has room for 1 MiB, filter bytes included, so this suits small test pictures
    // only.
    TBytes out(1 << 20);
    z.next_in = compressed.data();
    z.avail_in = static_cast<uInt>(compressed.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

inline TBytes SaveToBytes(TGraphic& graphic)
{
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

inline void LoadFromBytes(TGraphic& graphic, const TBytes& data)
{
    // Exceptions from the load pass through to the caller, which LoadError in the reader tests
    // depends on.
    TMemoryViewStream stream(data.data(), static_cast<int64_t>(data.size()));
    graphic.LoadFromStream(stream);
}

inline HPALETTE MakeTestPalette(const std::vector<PALETTEENTRY>& entries)
{
    TLogPalette description;
    description.palPalEntry = entries;
    return CreatePalette(description);
}
