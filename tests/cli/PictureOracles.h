// Independent readings of the program's targets: libpng for PNG files, libjpeg for JPEG files,
// and Qt's reader for BMP files. Each gives 8-bit RGBA pixels, top row first.
#pragma once

#include <algorithm>
#include <utility>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include <QImage>

#include "TempDir.h"

struct TDecoded {
    bool Read = false;  // the whole file decoded without an error
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba;

    const uint8_t* Pixel(int x, int y) const { return &Rgba[(static_cast<size_t>(y) * Width + x) * 4]; }
    uint8_t* Pixel(int x, int y) { return &Rgba[(static_cast<size_t>(y) * Width + x) * 4]; }
};

struct TDecodedJpeg : TDecoded {
    bool Progressive = false;
    int Components = 0;
    unsigned FirstQuantizer = 0;  // the first luminance quantizer: what the quality scaled to
    std::pair<int, int> LumaSampling;  // luminance samples per chroma sample, across and down
};

namespace oracle_detail {

inline void IgnorePngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump, so nothing in this frame may need a destructor.
inline bool ReadPngRows(std::FILE* file, png_structp png, png_infop info, TDecoded& picture)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_info(png, info);
    // The file's own values: no gamma or colour-space conversion.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    picture.Width = static_cast<int>(png_get_image_width(png, info));
    picture.Height = static_cast<int>(png_get_image_height(png, info));
    picture.Rgba.resize(static_cast<size_t>(picture.Width) * picture.Height * 4);
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < picture.Height; ++y)
            png_read_row(png, picture.Pixel(0, y), nullptr);
    png_read_end(png, nullptr);
    return true;
}

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] inline void JumpOutOfJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

inline void IgnoreJpegMessage(j_common_ptr) {}

// libjpeg reports errors by a long jump, so nothing in this frame may need a destructor.
inline bool ReadJpegRows(std::FILE* file, jpeg_decompress_struct& info, TDecodedJpeg& picture,
                         std::vector<uint8_t>& row)
{
    if (setjmp(reinterpret_cast<TJpegError*>(info.err)->Jump)) return false;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    picture.Progressive = info.progressive_mode != 0;
    picture.Components = info.num_components;
    picture.FirstQuantizer = info.quant_tbl_ptrs[0]->quantval[0];
    picture.LumaSampling = {info.comp_info[0].h_samp_factor, info.comp_info[0].v_samp_factor};
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.Width = static_cast<int>(info.output_width);
    picture.Height = static_cast<int>(info.output_height);
    picture.Rgba.resize(static_cast<size_t>(picture.Width) * picture.Height * 4);
    row.resize(static_cast<size_t>(picture.Width) * 3);
    while (info.output_scanline < info.output_height) {
        const auto y = static_cast<int>(info.output_scanline);
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (int x = 0; x < picture.Width; ++x) {
            uint8_t* pixel = picture.Pixel(x, y);
            std::copy_n(&row[static_cast<size_t>(x) * 3], 3, pixel);
            pixel[3] = 0xFF;
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace oracle_detail

inline TDecoded DecodePng(const std::string& path)
{
    TDecoded picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return picture;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             oracle_detail::IgnorePngWarning);
    png_infop info = png_create_info_struct(png);
    picture.Read = oracle_detail::ReadPngRows(file, png, info, picture);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

inline TDecodedJpeg DecodeJpeg(const std::string& path)
{
    TDecodedJpeg picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return picture;
    jpeg_decompress_struct info;
    oracle_detail::TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = oracle_detail::JumpOutOfJpeg;
    error.Manager.output_message = oracle_detail::IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    std::vector<uint8_t> row;
    picture.Read = oracle_detail::ReadJpegRows(file, info, picture, row);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

inline TDecoded DecodeBmp(const std::string& path)
{
    TDecoded picture;
    QImage image;
    if (!image.load(QString::fromStdString(path), "BMP")) return picture;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    picture.Read = true;
    picture.Width = image.width();
    picture.Height = image.height();
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        picture.Rgba.insert(picture.Rgba.end(), line, line + static_cast<size_t>(image.width()) * 4);
    }
    return picture;
}

// The ImageMagick decoding kept beside a BMP fixture (NAME.rgba) with the fixture's size.
inline TDecoded ExpectedPixels(const std::string& rgbaFile, int width, int height)
{
    TDecoded picture;
    picture.Rgba = ReadBytes(rgbaFile);
    picture.Read = picture.Rgba.size() == static_cast<size_t>(width) * height * 4;
    picture.Width = width;
    picture.Height = height;
    return picture;
}

// The largest difference of any channel between two pictures of one size.
inline int LargestDifference(const TDecoded& a, const TDecoded& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.Rgba.size() && i < b.Rgba.size(); ++i)
        largest = std::max(largest, std::abs(a.Rgba[i] - b.Rgba[i]));
    return largest;
}

// The picture a photograph stored on its side (EXIF orientation 6) shows: turned a quarter
// clockwise.
inline TDecoded TurnedClockwise(const TDecoded& stored)
{
    TDecoded upright = stored;
    std::swap(upright.Width, upright.Height);
    for (int y = 0; y < upright.Height; ++y)
        for (int x = 0; x < upright.Width; ++x)
            std::copy_n(stored.Pixel(y, stored.Height - 1 - x), 4, upright.Pixel(x, y));
    return upright;
}

// The peak signal-to-noise ratio of have against want over every channel, alpha too, in dB; 99
// for the same pixels.
inline double Psnr(const TDecoded& have, const TDecoded& want)
{
    double squares = 0;
    for (size_t i = 0; i < have.Rgba.size() && i < want.Rgba.size(); ++i) {
        const double d = have.Rgba[i] - want.Rgba[i];
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(std::max<size_t>(want.Rgba.size(), 1));
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}
