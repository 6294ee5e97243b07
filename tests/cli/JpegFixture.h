// JPEG source files written with libjpeg itself, so a test controls the frame and the segments
// before it without going through the program's own encoder.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

struct TJpegFixture {
    int Width = 16;
    int Height = 16;
    bool Progressive = false;
    size_t App1Bytes = 0;  // an APP1 segment of this many bytes before the frame, when not 0
};

// A colourful, busy pattern: it compresses poorly, so a large picture takes real work to convert.
inline std::vector<JSAMPLE> JpegFixturePixels(int width, int height)
{
    std::vector<JSAMPLE> pixels(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            JSAMPLE* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<JSAMPLE>(x * 7 + y * 3);
            pixel[1] = static_cast<JSAMPLE>((x ^ y) * 5);
            pixel[2] = static_cast<JSAMPLE>(x * y % 251);
        }
    return pixels;
}

inline void WriteJpegFixture(const std::string& path, const TJpegFixture& fixture)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(fixture.Width);
    info.image_height = static_cast<JDIMENSION>(fixture.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    if (fixture.Progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    if (fixture.App1Bytes != 0) {
        const std::vector<JOCTET> payload(fixture.App1Bytes, 'x');
        jpeg_write_marker(&info, JPEG_APP0 + 1, payload.data(), static_cast<unsigned>(payload.size()));
    }
    std::vector<JSAMPLE> pixels = JpegFixturePixels(fixture.Width, fixture.Height);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &pixels[static_cast<size_t>(info.next_scanline) * fixture.Width * 3];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}
