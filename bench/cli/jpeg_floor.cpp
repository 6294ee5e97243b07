// What libjpeg-turbo alone costs on the JPEG-target tasks, in one process and without any picture
// held whole: the floor that a converter built on it cannot go below.
//
//   jpeg_floor transcode FILE.jpg... -o DIR
//       decodes each JPEG file a strip of rows at a time to blue-green-red and encodes the rows
//       as they come at quality 80 (libjpeg's defaults otherwise: baseline, 4:2:0), into
//       DIR/NAME.jpg.
//   jpeg_floor encode FILE.bmp... -o DIR
//       the same from the rows of each uncompressed 24-bit BMP file, read a strip at a time.
// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Quality = 80;
constexpr int StripRows = 16;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File Open(const fs::path& path, const char* mode)
{
    File file(std::fopen(path.c_str(), mode), &std::fclose);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    return file;
}

// A damaged file ends the run: the benchmark's corpus has none.
[[noreturn]] void Fail(j_common_ptr info)
{
    std::array<char, JMSG_LENGTH_MAX> message{};
    (*info->err->format_message)(info, message.data());
    std::fprintf(stderr, "jpeg_floor: %s\n", message.data());
    std::exit(1);
}

// Hands out the rows of a picture top row first, a strip at a time.
class RowReader {
public:
    virtual ~RowReader() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual void Read(JSAMPARRAY rows, int count) = 0;
};

class JpegRows : public RowReader {
public:
    explicit JpegRows(const fs::path& path) : file_(Open(path, "rb"))
    {
        info_.err = jpeg_std_error(&error_);
        error_.error_exit = Fail;
        jpeg_create_decompress(&info_);
        jpeg_stdio_src(&info_, file_.get());
        jpeg_read_header(&info_, TRUE);
        info_.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&info_);
    }
    ~JpegRows() override { jpeg_destroy_decompress(&info_); }

    int Width() const override { return static_cast<int>(info_.output_width); }
    int Height() const override { return static_cast<int>(info_.output_height); }
    void Read(JSAMPARRAY rows, int count) override
    {
        for (int done = 0; done < count;)
            done += static_cast<int>(jpeg_read_scanlines(&info_, rows + done, static_cast<JDIMENSION>(count - done)));
    }

private:
    File file_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr error_{};
};

uint32_t Field32(const uint8_t* bytes)
{
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// An uncompressed 24-bit BMP file: the stored rows of each strip lie together in the file (in
// reverse order when the file is bottom-up), so a strip takes one seek and one read.
class BmpRows : public RowReader {
public:
    explicit BmpRows(const fs::path& path) : file_(Open(path, "rb"))
    {
        std::array<uint8_t, 54> header{};
        if (std::fread(header.data(), 1, header.size(), file_.get()) != header.size() || header[0] != 'B' ||
            header[1] != 'M' || header[28] != 24 || Field32(&header[30]) != 0)
            throw std::runtime_error(path.string() + " is not an uncompressed 24-bit BMP file");
        offset_ = Field32(&header[10]);
        width_ = static_cast<int>(Field32(&header[18]));
        const auto height = static_cast<int32_t>(Field32(&header[22]));
        bottomUp_ = height > 0;
        height_ = bottomUp_ ? height : -height;
        if (width_ <= 0 || height_ <= 0) throw std::runtime_error(path.string() + " has no pixels");
        stride_ = (static_cast<size_t>(width_) * 3 + 3) & ~size_t{3};
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Read(JSAMPARRAY rows, int count) override
    {
        const int firstStored = bottomUp_ ? height_ - next_ - count : next_;
        strip_.resize(static_cast<size_t>(count) * stride_);
        if (std::fseek(file_.get(), static_cast<long>(offset_ + static_cast<size_t>(firstStored) * stride_), SEEK_SET) != 0 ||
            std::fread(strip_.data(), 1, strip_.size(), file_.get()) != strip_.size())
            throw std::runtime_error("a BMP file ends early");
        for (int i = 0; i < count; ++i) {
            const int stored = bottomUp_ ? count - 1 - i : i;
            std::memcpy(rows[i], strip_.data() + static_cast<size_t>(stored) * stride_, static_cast<size_t>(width_) * 3);
        }
        next_ += count;
    }

private:
    File file_;
    size_t offset_ = 0;
    size_t stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool bottomUp_ = true;
    int next_ = 0;
    std::vector<uint8_t> strip_;
};

void Encode(RowReader& rows, const fs::path& target)
{
    File file = Open(target, "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    error.error_exit = Fail;
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file.get());
    info.image_width = static_cast<JDIMENSION>(rows.Width());
    info.image_height = static_cast<JDIMENSION>(rows.Height());
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, Quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t rowBytes = static_cast<size_t>(rows.Width()) * 3;
    std::vector<JSAMPLE> strip(rowBytes * StripRows);
    std::array<JSAMPROW, StripRows> pointers{};
    for (int i = 0; i < StripRows; ++i) pointers[i] = strip.data() + i * rowBytes;
    while (info.next_scanline < info.image_height) {
        const int count = std::min<int>(StripRows, static_cast<int>(info.image_height - info.next_scanline));
        rows.Read(pointers.data(), count);
        jpeg_write_scanlines(&info, pointers.data(), static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
}

int Usage()
{
    std::fputs("usage: jpeg_floor transcode|encode FILE... -o DIR\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || std::string_view(argv[argc - 2]) != "-o") return Usage();
    const std::string_view mode = argv[1];
    if (mode != "transcode" && mode != "encode") return Usage();
    const fs::path folder = argv[argc - 1];
    try {
        for (int i = 2; i < argc - 2; ++i) {
            const fs::path source = argv[i];
            const fs::path target = folder / source.filename().replace_extension(".jpg");
            if (mode == "transcode") {
                JpegRows rows(source);
                Encode(rows, target);
            } else {
                BmpRows rows(source);
                Encode(rows, target);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "jpeg_floor: %s\n", error.what());
        return 1;
    }
    return 0;
}
