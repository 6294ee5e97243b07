// Our PNG codec beside libpng on a photograph, at the same settings: zlib level 6, filter None,
// 24-bit blue-green-red rows in and out.
//
//   png_bench PHOTO1.jpg PHOTO2.jpg PHOTO3.jpg PHOTO4.jpg [benchmark options]
//
// The four JPEG photographs, of one size, are tiled two by two into one picture.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GLDPNG.h"
#include "Streams.h"

namespace {

// One decoded JPEG: rows from top to bottom without padding, three bytes a pixel, so pixel x of
// row y starts at 3 * (y * Width + x). In a photo 100 pixels wide, pixel 2 of row 1 starts at byte
// 306.
struct TPhoto {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgb;
};

// The inputs are the package's photographs: a file libjpeg cannot read ends the program.
void ExitOnJpegError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    // libjpeg expects error_exit not to return, so DecodeJpeg has no error path of its own after a
    // failed libjpeg call.
    std::exit(1);
}

TPhoto DecodeJpeg(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    // The error table must be in place before jpeg_create_decompress, which can already report an
    // error through it.
    info.err = jpeg_std_error(&errors);
    errors.error_exit = ExitOnJpegError;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // jpeg_read_header sets the default output colour space, so the choice comes after it; RGB
    // gives the three bytes a pixel that the buffer size below counts on.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    TPhoto photo;
    photo.Width = static_cast<int>(info.output_width);
    photo.Height = static_cast<int>(info.output_height);
    photo.Rgb.resize(static_cast<size_t>(photo.Width) * photo.Height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &photo.Rgb[static_cast<size_t>(info.output_scanline) * photo.Width * 3];
        // Each call advances output_scanline by the rows it delivered, which moves the row pointer
        // and ends the loop.
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return photo;
}

// Decodes every photo before building the picture, so a size mismatch is found before any pixel is
// copied. The caller must pass four paths, as the tiling reads photos 0 to 3.
std::unique_ptr<TBitmap> TilePhotos(const std::vector<std::string>& paths)
{
    std::vector<TPhoto> photos;
    for (const std::string& path : paths) photos.push_back(DecodeJpeg(path));
    const int w = photos[0].Width;
    const int h = photos[0].Height;
    for (const TPhoto& photo : photos)
        if (photo.Width != w || photo.Height != h) throw std::runtime_error("photos differ in size");
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf24bit);
    bitmap->SetSize(2 * w, 2 * h);
    for (size_t i = 0; i < 4; ++i) {
        // Photo 0 goes top left, 1 top right, 2 bottom left and 3 bottom right: for i = 3, 3 % 2 =
        // 1 and 3 / 2 = 1 give left = w and top = h.
        const int left = static_cast<int>(i % 2) * w;
        const int top = static_cast<int>(i / 2) * h;
        for (int y = 0; y < h; ++y) {
            const uint8_t* rgb = &photos[i].Rgb[static_cast<size_t>(y) * w * 3];
            uint8_t* bgr = bitmap->ScanLine(top + y) + 3 * left;
            for (int x = 0; x < w; ++x) {
                bgr[3 * x] = rgb[3 * x + 2];
                bgr[3 * x + 1] = rgb[3 * x + 1];
                bgr[3 * x + 2] = rgb[3 * x];
            }
        }
    }
    return bitmap;
}

std::unique_ptr<TBitmap> Photograph;
std::vector<uint8_t> EncodedPhotograph;

// libpng, as an application would use it on the same rows.

void WriteToVector(png_structp png, png_bytep data, png_size_t count)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// The bytes are already in the vector, so there is nothing to flush; without a function of ours
// libpng would use its default flush, which takes the io pointer for a FILE.
void FlushNothing(png_structp)
{
}

// Holds the setjmp frame of the encoder: a libpng error jumps back here and comes out as false.
// The vectors belong to the caller, so the jump skips none of their destructors and the caller can
// still free libpng's structures.
bool LibpngEncodeInFrame(png_structp png, png_infop info, const TBitmap& bitmap,
                         const std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.Width()),
                 static_cast<png_uint_32>(bitmap.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // Has libpng swap red and blue while writing, so the bitmap's rows go in as they are.
    png_set_bgr(png);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> LibpngEncode(const TBitmap& bitmap)
{
    std::vector<uint8_t> out;
    std::vector<png_bytep> rows;
    for (int y = 0; y < bitmap.Height(); ++y) rows.push_back(const_cast<png_bytep>(bitmap.ScanLine(y)));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    const bool written = LibpngEncodeInFrame(png, info, bitmap, rows);
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("libpng could not encode");
    return out;
}

struct TReadPosition {
    const std::vector<uint8_t>* Data;
    size_t At;
};

void ReadFromVector(png_structp png, png_bytep out, png_size_t count)
{
    auto* position = static_cast<TReadPosition*>(png_get_io_ptr(png));
    // png_error does not return but jumps to the setjmp in LibpngDecodeInFrame, so the copy below
    // is not reached with too few bytes left.
    if (position->At + count > position->Data->size()) png_error(png, "truncated");
    std::memcpy(out, position->Data->data() + position->At, count);
    position->At += count;
}

// Rows points into Pixels, so its pointers hold only as long as Pixels does. LibpngDecodeInFrame
// appends to Rows, so each decode needs a fresh object.
struct TDecodedRows {
    size_t Stride = 0;
    std::unique_ptr<uint8_t[]> Pixels;
    std::vector<png_bytep> Rows;
};

bool LibpngDecodeInFrame(png_structp png, png_infop info, TDecodedRows& decoded)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_set_bgr(png);
    // Puts the requested transforms into info, so the row size asked for below is that of the rows
    // as delivered.
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // A fresh picture per load, rows 4-byte aligned, as the bitmap our decoder fills.
    decoded.Stride = (png_get_rowbytes(png, info) + 3) & ~size_t{3};
    // A row of 5 pixels has 15 bytes and a stride of (15 + 3) & ~3 = 16. The closing parentheses
    // zero the memory.
    decoded.Pixels.reset(new uint8_t[decoded.Stride * height]());
    for (png_uint_32 y = 0; y < height; ++y) decoded.Rows.push_back(&decoded.Pixels[y * decoded.Stride]);
    png_read_image(png, decoded.Rows.data());
    png_read_end(png, nullptr);
    return true;
}

void LibpngDecode(const std::vector<uint8_t>& file, TDecodedRows& decoded)
{
    TReadPosition position{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &position, ReadFromVector);
    const bool read = LibpngDecodeInFrame(png, info, decoded);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) throw std::runtime_error("libpng could not decode");
}

void SetPhotographCounters(benchmark::State& state)
{
    const auto pixels = static_cast<double>(Photograph->Width()) * Photograph->Height();
    // The invariant-rate flag multiplies the value by the iterations and divides by the elapsed
    // time, so one iteration's pixels are enough: 48 million pixels at 0.5 s an iteration show as
    // 96.
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Encode_Ours(benchmark::State& state)
{
    TGLDPNG png;
    // The picture and the settings are assigned once, outside the loop, so only saving is timed.
    png.Assign(Photograph.get());
    png.SetCompressLevel(pcDefault);
    png.SetFilter(fiNone);
    size_t size = 0;
    for (auto _ : state) {
        // A new stream each time makes its growth part of the measurement, as the new vector is in
        // LibpngEncode.
        TMemoryStream stream;
        png.SaveToStream(stream);
        size = static_cast<size_t>(stream.Size());
    }
    state.counters["bytes"] = static_cast<double>(size);
    SetPhotographCounters(state);
}

void BM_Encode_Libpng(benchmark::State& state)
{
    size_t size = 0;
    for (auto _ : state) size = LibpngEncode(*Photograph).size();
    state.counters["bytes"] = static_cast<double>(size);
    SetPhotographCounters(state);
}

void BM_Decode_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        // The object is built and destroyed inside the loop, as TDecodedRows is for libpng, so
        // both pay for a fresh picture each time.
        TGLDPNG png;
        TMemoryViewStream stream(EncodedPhotograph.data(), static_cast<int64_t>(EncodedPhotograph.size()));
        png.LoadFromStream(stream);
        benchmark::DoNotOptimize(png.Bitmap().ScanLine(png.Height() - 1));
    }
    SetPhotographCounters(state);
}

void BM_Decode_Libpng(benchmark::State& state)
{
    for (auto _ : state) {
        TDecodedRows decoded;
        LibpngDecode(EncodedPhotograph, decoded);
        benchmark::DoNotOptimize(decoded.Rows.back());
    }
    SetPhotographCounters(state);
}

// Both decoders must give the photograph back; a benchmark of a wrong decoder is worthless.
void CheckRoundTrips()
{
    TGLDPNG ours;
    TMemoryViewStream stream(EncodedPhotograph.data(), static_cast<int64_t>(EncodedPhotograph.size()));
    ours.LoadFromStream(stream);
    TDecodedRows theirs;
    // libpng reads back its own encoding here, while ours reads EncodedPhotograph, so each codec
    // is checked as a pair of encoder and decoder.
    LibpngDecode(LibpngEncode(*Photograph), theirs);
    const size_t rowBytes = 3 * static_cast<size_t>(Photograph->Width());
    for (int y = 0; y < Photograph->Height(); ++y)
        if (std::memcmp(ours.Bitmap().ScanLine(y), Photograph->ScanLine(y), rowBytes) != 0 ||
            std::memcmp(theirs.Rows[static_cast<size_t>(y)], Photograph->ScanLine(y), rowBytes) != 0)
            throw std::runtime_error("a decoder did not give the photograph back");
}

}  // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark options out of argv, so the count that follows sees only the program
    // name and the four paths.
    benchmark::Initialize(&argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PHOTO1.jpg PHOTO2.jpg PHOTO3.jpg PHOTO4.jpg [options]\n", argv[0]);
        return 2;
    }
    Photograph = TilePhotos({argv[1], argv[2], argv[3], argv[4]});
    TGLDPNG png;
    png.Assign(Photograph.get());
    TMemoryStream stream;
    png.SaveToStream(stream);
    // Both decode benchmarks read these same bytes, written by our encoder.
    EncodedPhotograph.assign(stream.Memory(), stream.Memory() + stream.Size());
    CheckRoundTrips();
    std::printf("photograph: %d x %d (%.1f megapixels), PNG %zu bytes\n", Photograph->Width(),
                Photograph->Height(), Photograph->Width() * static_cast<double>(Photograph->Height()) / 1e6,
                EncodedPhotograph.size());

    for (auto* bench : {benchmark::RegisterBenchmark("Encode/Ours", BM_Encode_Ours),
                        benchmark::RegisterBenchmark("Encode/Libpng", BM_Encode_Libpng),
                        benchmark::RegisterBenchmark("Decode/Ours", BM_Decode_Ours),
                        benchmark::RegisterBenchmark("Decode/Libpng", BM_Decode_Libpng)})
        bench->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
