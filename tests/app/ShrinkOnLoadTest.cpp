// A JPEG picture resized to at most half its size by the bitmap target is decoded at a reduced
// scale: its pixels must stay close to the average of the full picture over each target pixel,
// worked out here from libjpeg's own full-size decoding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <jpeglib.h>

#include "Bitmap.h"
#include "Conversion.h"
#include "Picture.h"
#include "TempDir.h"

namespace {

struct TRgbPicture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Pixels;  // red, green, blue
    const uint8_t* At(int x, int y) const { return &Pixels[(static_cast<size_t>(y) * Width + x) * 3]; }
};

// Soft shapes and gradients, as photographs have, with some detail finer than a block.
TRgbPicture PhotoLikePicture(int width, int height)
{
    TRgbPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = &picture.Pixels[(static_cast<size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<uint8_t>(128 + 100 * std::sin(x / 23.0) * std::cos(y / 31.0));
            pixel[1] = static_cast<uint8_t>(x * 200 / width + 20 * std::sin((x + y) / 3.0) + 25);
            pixel[2] = static_cast<uint8_t>(y * 255 / height);
        }
    return picture;
}

void WriteJpeg(const std::string& path, const TRgbPicture& picture)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(picture.Width);
    info.image_height = static_cast<JDIMENSION>(picture.Height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.At(0, static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

TRgbPicture DecodeFullSize(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    TRgbPicture picture{static_cast<int>(info.output_width), static_cast<int>(info.output_height), {}};
    picture.Pixels.resize(static_cast<size_t>(picture.Width) * picture.Height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &picture.Pixels[static_cast<size_t>(info.output_scanline) * picture.Width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return picture;
}

// The mean of the full picture's channel over the part that target pixel (x, y) stands for.
double AreaMean(const TRgbPicture& full, int width, int height, int x, int y, int channel)
{
    const int left = x * full.Width / width, right = (x + 1) * full.Width / width;
    const int top = y * full.Height / height, bottom = (y + 1) * full.Height / height;
    double sum = 0;
    for (int sy = top; sy < bottom; ++sy)
        for (int sx = left; sx < right; ++sx) sum += full.At(sx, sy)[channel];
    return sum / ((right - left) * (bottom - top));
}

struct TDifference {
    double Mean = 0;
    double Largest = 0;
};

// Channel c of pixel (x, y) of a width x height picture.
using TSampler = std::function<int(int x, int y, int c)>;

TDifference DifferenceFromAreaMeans(const TSampler& sample, int width, int height, const TRgbPicture& full)
{
    TDifference difference;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = std::abs(sample(x, y, c) - AreaMean(full, width, height, x, y, c));
                difference.Mean += d;
                difference.Largest = std::max(difference.Largest, d);
            }
    difference.Mean /= 3.0 * width * height;
    return difference;
}

// BMP rows hold blue, green, red.
TSampler WrittenPixels(const TBitmap& written)
{
    return [&written](int x, int y, int c) { return written.ScanLine(y)[3 * x + 2 - c]; };
}

// What nearest-pixel sampling of the full picture gives, as a resize without shrinking does.
TSampler NearestPixels(const TRgbPicture& full, int width, int height)
{
    return [&full, width, height](int x, int y, int c) {
        return full.At(x * full.Width / width, y * full.Height / height)[c];
    };
}

}  // namespace

TEST(ShrinkOnLoad, ShrunkPicturesStayCloseToTheAreaMeans)
{
    struct Row {
        const char* name;
        int widthPercent;
        int heightPercent;
        int width;
        int height;
        bool scaleIsTheTarget;  // the decoded scale needs no stretch afterwards
    };
    // 640 x 480: half, quarter and eighth scale, sides of their own, and a side beyond an eighth.
    const Row rows[] = {
        {"half", 50, 50, 320, 240, true},
        {"quarter", 25, 25, 160, 120, true},
        {"eighth, stretched down a little", 12, 12, 76, 57, false},
        {"half across, a fifth down", 50, 20, 320, 96, false},
        {"a tenth, from an eighth", 10, 10, 64, 48, false},
    };
    TempDir folder;
    const std::string source = folder.File("photo.jpg");
    WriteJpeg(source, PhotoLikePicture(640, 480));
    const TRgbPicture full = DecodeFullSize(source);
    for (const Row& row : rows) {
        const std::string target = folder.File(std::string(row.name) + ".bmp");
        TConversionRequest request;
        request.Source = source;
        request.Target = target;
        request.Kind = tkBitmap;
        request.Resize = PercentResize(row.widthPercent, row.heightPercent);
        TPicture picture;
        ConvertShowing(request, picture);
        TBitmap written;
        written.LoadFromFile(target);
        ASSERT_EQ(written.Width(), row.width) << row.name;
        ASSERT_EQ(written.Height(), row.height) << row.name;
        written.SetPixelFormat(pf24bit);
        const TDifference shrunk =
            DifferenceFromAreaMeans(WrittenPixels(written), row.width, row.height, full);
        // A stretch after the scaled decoding picks whole blocks where the area means straddle
        // them, so the bounds leave room for that; photographs differ less than this pattern.
        EXPECT_LE(shrunk.Mean, 5.0) << row.name << ": mean difference from the area means";
        EXPECT_LE(shrunk.Largest, 32.0) << row.name << ": largest difference from the area means";
        if (row.scaleIsTheTarget) {
            const TDifference nearest = DifferenceFromAreaMeans(
                NearestPixels(full, row.width, row.height), row.width, row.height, full);
            EXPECT_LT(shrunk.Mean, nearest.Mean)
                << row.name << ": have " << shrunk.Mean << ", nearest-pixel sampling " << nearest.Mean;
        }
        EXPECT_EQ(picture.Width(), 640) << row.name << ": the kept picture shrank";
    }
}
