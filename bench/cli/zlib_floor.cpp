// What zlib alone costs on the PNG tasks, without any PNG codec around it: the floor that an
// encoder or a decoder of PNG files cannot go below.
//
//   zlib_floor deflate FILE.bmp... -o DIR
//       deflates the rows of each 24-bit BMP, top row first, each behind filter byte 0 as a PNG
//       encoder with filter None feeds zlib (level 6, window 15, memLevel 8, default strategy),
//       and writes the compressed bytes to DIR/NAME.zz, so writing costs what it costs a tool.
//       The rows stay blue-green-red: the byte order does not change deflate's work.
//   zlib_floor inflate FILE.png...
//       inflates the IDAT data of each 8-bit RGB or RGBA PNG into a buffer of its (filtered) rows.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

// Fresh memory that nobody zeroes: the tools do not clear their buffers before filling them either.
Buffer Allocate(uint64_t size)
{
    if (size > std::numeric_limits<size_t>::max())
        throw std::runtime_error("too large for memory");
    return {std::make_unique_for_overwrite<unsigned char[]>(size), static_cast<size_t>(size)};
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File Open(const fs::path& path, const char* mode)
{
    File file(std::fopen(path.c_str(), mode), &std::fclose);
    if (!file)
        throw std::runtime_error("cannot open " + path.string());
    return file;
}

Buffer ReadWholeFile(const fs::path& path)
{
    Buffer buffer = Allocate(fs::file_size(path));
    File file = Open(path, "rb");
    if (std::fread(buffer.data.get(), 1, buffer.size, file.get()) != buffer.size)
        throw std::runtime_error("cannot read " + path.string());
    return buffer;
}

uint32_t ReadLittleEndian(const Buffer& buffer, size_t at, size_t bytes)
{
    if (at > buffer.size || bytes > buffer.size - at)
        throw std::runtime_error("truncated header");
    uint32_t value = 0;
    for (size_t i = bytes; i-- > 0;)
        value = value << 8 | buffer.data[at + i];
    return value;
}

uint32_t ReadBigEndian32(const Buffer& buffer, size_t at)
{
    if (at > buffer.size || 4 > buffer.size - at)
        throw std::runtime_error("truncated chunk");
    const unsigned char* bytes = buffer.data.get() + at;
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

uInt CheckedZlibSize(uint64_t size)
{
    if (size > std::numeric_limits<uInt>::max())
        throw std::runtime_error("too large for one zlib call");
    return static_cast<uInt>(size);
}

// Where the pixel rows of a 24-bit BMP lie, top row first whichever way the file stores them.
struct BmpRows {
    const unsigned char* top = nullptr;
    int64_t step = 0;
    uInt rowBytes = 0;
    uint32_t height = 0;
};

BmpRows LocateBmpRows(const Buffer& file)
{
    if (file.size < 2 || file.data[0] != 'B' || file.data[1] != 'M')
        throw std::runtime_error("not a BMP file");
    const uint32_t pixelOffset = ReadLittleEndian(file, 10, 4);
    const int32_t width = static_cast<int32_t>(ReadLittleEndian(file, 18, 4));
    const int32_t signedHeight = static_cast<int32_t>(ReadLittleEndian(file, 22, 4));
    if (ReadLittleEndian(file, 14, 4) < 40 || ReadLittleEndian(file, 28, 2) != 24
        || ReadLittleEndian(file, 30, 4) != 0)
        throw std::runtime_error("not an uncompressed 24-bit BMP");
    if (width <= 0 || signedHeight == 0 || signedHeight == std::numeric_limits<int32_t>::min())
        throw std::runtime_error("bad picture size");

    const uint64_t rowBytes = uint64_t(width) * 3;
    const uint64_t stride = (rowBytes + 3) / 4 * 4;
    const uint32_t height = signedHeight < 0 ? uint32_t(-signedHeight) : uint32_t(signedHeight);
    if (pixelOffset > file.size || stride * height > file.size - pixelOffset)
        throw std::runtime_error("truncated pixel rows");

    const unsigned char* first = file.data.get() + pixelOffset;
    const bool bottomUp = signedHeight > 0;
    return {bottomUp ? first + stride * (height - 1) : first,
            bottomUp ? -int64_t(stride) : int64_t(stride), CheckedZlibSize(rowBytes), height};
}

// Feeds one piece to deflate and writes out whatever it produces, as zlib's own example does.
void DeflateInto(z_stream& stream, unsigned char* data, uInt size, int flush, std::FILE* output)
{
    unsigned char chunk[1 << 16];
    stream.next_in = data;
    stream.avail_in = size;
    int status = Z_OK;
    do {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = deflate(&stream, flush);
        if (status == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        const size_t produced = sizeof chunk - stream.avail_out;
        if (std::fwrite(chunk, 1, produced, output) != produced)
            throw std::runtime_error("cannot write the output");
    } while (stream.avail_out == 0);
    if (flush == Z_FINISH && status != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
}

void DeflateBmp(const fs::path& source, const fs::path& outputFolder)
{
    const Buffer file = ReadWholeFile(source);
    const BmpRows rows = LocateBmpRows(file);

    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> streamEnd(&stream, &deflateEnd);

    fs::path target = outputFolder / source.filename();
    target.replace_extension(".zz");
    const File output = Open(target, "wb");

    // One filtered row at a time, copied behind its filter byte as an encoder builds it.
    std::vector<unsigned char> row(size_t{rows.rowBytes} + 1, 0);
    for (uint32_t y = 0; y < rows.height; ++y) {
        std::memcpy(row.data() + 1, rows.top + rows.step * int64_t{y}, rows.rowBytes);
        DeflateInto(stream, row.data(), CheckedZlibSize(row.size()), Z_NO_FLUSH, output.get());
    }
    DeflateInto(stream, nullptr, 0, Z_FINISH, output.get());
}

bool IsChunk(const Buffer& file, size_t typeAt, std::string_view type)
{
    return std::memcmp(file.data.get() + typeAt, type.data(), 4) == 0;
}

void InflatePng(const fs::path& source)
{
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const Buffer file = ReadWholeFile(source);
    if (file.size < 33 || std::memcmp(file.data.get(), signature, 8) != 0 || !IsChunk(file, 12, "IHDR"))
        throw std::runtime_error("not a PNG file");
    const uint32_t width = ReadBigEndian32(file, 16);
    const uint32_t height = ReadBigEndian32(file, 20);
    const unsigned depth = file.data[24], colourType = file.data[25], interlace = file.data[28];
    if (depth != 8 || (colourType != 2 && colourType != 6) || interlace != 0)
        throw std::runtime_error("not an 8-bit non-interlaced RGB or RGBA PNG");

    const uint64_t rowBytes = 1 + uint64_t(width) * (colourType == 2 ? 3 : 4);
    if (width == 0 || height == 0 || rowBytes > std::numeric_limits<uInt>::max() / height)
        throw std::runtime_error("bad picture size");
    const uInt expected = static_cast<uInt>(rowBytes * height);
    Buffer rows = Allocate(expected);

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::runtime_error("inflateInit failed");
    const std::unique_ptr<z_stream, int (*)(z_stream*)> streamEnd(&stream, &inflateEnd);
    stream.next_out = rows.data.get();
    stream.avail_out = expected;

    int status = Z_OK;
    for (size_t at = 8; status != Z_STREAM_END;) {
        const uint32_t length = ReadBigEndian32(file, at);
        if (file.size - at < 12 || length > file.size - at - 12)
            throw std::runtime_error("truncated chunk");
        if (IsChunk(file, at + 4, "IEND"))
            break;
        if (IsChunk(file, at + 4, "IDAT")) {
            stream.next_in = file.data.get() + at + 8;
            stream.avail_in = length;
            status = inflate(&stream, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END)
                throw std::runtime_error("corrupt image data");
        }
        at += 12 + size_t{length};
    }
    if (status != Z_STREAM_END || stream.total_out != expected)
        throw std::runtime_error("image data ends early");
}

int Usage()
{
    std::fputs("usage: zlib_floor deflate FILE.bmp... -o DIR\n"
               "       zlib_floor inflate FILE.png...\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string_view mode = argv[1];
    std::vector<fs::path> files;
    fs::path outputFolder;
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "-o" && i + 1 < argc)
            outputFolder = argv[++i];
        else
            files.emplace_back(argv[i]);
    }
    const bool deflating = mode == "deflate";
    const bool wellFormed = deflating ? !outputFolder.empty() : mode == "inflate" && outputFolder.empty();
    if (!wellFormed || files.empty())
        return Usage();

    for (const fs::path& file : files) {
        try {
            if (deflating)
                DeflateBmp(file, outputFolder);
            else
                InflatePng(file);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "zlib_floor: %s: %s\n", file.c_str(), error.what());
            return 1;
        }
    }
    return 0;
}
