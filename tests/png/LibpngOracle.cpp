/*
 * Turns PNG bytes into a TOracleImage and RGB rows into PNG bytes, both through libpng with memory
 * in place of files. Each of the two public functions creates the libpng structs, installs its
 * callbacks, runs an inner function that makes the libpng calls under setjmp, and then destroys
 * the structs whatever the result. KeepMessage stores libpng's error text and jumps back to that
 * setjmp, which makes the inner function return false. The memory cursor, the message and the row
 * pointers therefore live outside the frame that is jumped into.
 */
#include "LibpngOracle.h"

#include <png.h>

#include <cstring>

namespace {

// Data is borrowed; Position counts the bytes already handed to libpng.
struct TMemoryReader {
    const std::vector<uint8_t>* Data;
    size_t Position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* reader = static_cast<TMemoryReader*>(png_get_io_ptr(png));
    // png_error does not return, so on a short read neither the copy nor the advance below takes
    // place.
    if (reader->Position + count > reader->Data->size()) png_error(png, "read past end of data");
    std::memcpy(out, reader->Data->data() + reader->Position, count);
    reader->Position += count;
}

void KeepMessage(png_structp png, png_const_charp message)
{
    // The text is copied before the jump, since it may sit in a frame that the jump abandons.
    // libpng requires an error callback not to return.
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadHeaderFields(png_structp png, png_infop info, TOracleImage& image)
{
    png_uint_32 width, height;
    int bitDepth, colorType, interlace;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    image.Width = width;
    image.Height = height;
    image.BitDepth = bitDepth;
    image.ColorType = colorType;
    image.Interlace = interlace;
    png_colorp palette;
    int count;
    // The entries are copied because the array belongs to libpng and goes away with its structs.
    if (png_get_PLTE(png, info, &palette, &count) & PNG_INFO_PLTE)
        for (int i = 0; i < count; ++i)
            image.Palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
    png_bytep alpha;
    int alphaCount;
    png_color_16p color;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &color) & PNG_INFO_tRNS) {
        image.HasTransparency = true;
        // The alpha table may be shorter than the palette; entries past its end count as opaque.
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            image.PaletteAlpha.assign(alpha, alpha + alphaCount);
        image.TransGray = color->gray;
        image.TransRed = color->red;
        image.TransGreen = color->green;
        image.TransBlue = color->blue;
    }
    png_color_16p background;
    if (png_get_bKGD(png, info, &background) & PNG_INFO_bKGD) {
        image.HasBackground = true;
        image.BackgroundIndex = background->index;
        image.BackgroundGray = background->gray;
        image.BackgroundRed = background->red;
        image.BackgroundGreen = background->green;
        image.BackgroundBlue = background->blue;
    }
    // The getter returns 0 when there is no value and Gamma then keeps its default, so the flag
    // has to be asked first.
    image.HasGamma = png_get_gAMA(png, info, &image.Gamma) != 0;
    double* c = image.Chromaticities;
    image.HasChromaticities = png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0;
    image.HasSrgb = png_get_sRGB(png, info, &image.SrgbIntent) != 0;
}

// The frame that libpng may jump out of holds no C++ objects with destructors.
bool DecodeInFrame(png_structp png, png_infop info, TOracleImage& image,
                   std::vector<png_bytep>& pointers)
{
    if (setjmp(png_jmpbuf(png))) return false;
    // Set before the first chunk is read; by default libpng stops at a bad CRC in a critical
    // chunk.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(png, info);
    ReadHeaderFields(png, info, image);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Rows gets its final size before any address is taken; resizing it later would leave the
    // pointers dangling.
    image.Rows.assign(image.Height, std::vector<uint8_t>(rowBytes));
    for (auto& row : image.Rows) pointers.push_back(row.data());
    png_read_image(png, pointers.data());
    // Reads the chunks after the image data too, so texts standing there are found below.
    png_read_end(png, info);
    png_textp texts;
    int textCount;
    // Texts from zTXt and iTXt chunks carry other compression values and are left out.
    if (png_get_text(png, info, &texts, &textCount) > 0)
        for (int i = 0; i < textCount; ++i)
            if (texts[i].compression == PNG_TEXT_COMPRESSION_NONE)
                image.Texts.emplace_back(texts[i].key,
                                         std::string(texts[i].text, texts[i].text_length));
    return true;
}

struct TMemoryWriter {
    std::vector<uint8_t>* Data;
};

void WriteToMemory(png_structp png, png_bytep data, png_size_t count)
{
    auto* writer = static_cast<TMemoryWriter*>(png_get_io_ptr(png));
    writer->Data->insert(writer->Data->end(), data, data + count);
}

void FlushNothing(png_structp) {}

bool EncodeInFrame(png_structp png, png_infop info, const std::vector<png_bytep>& rows,
                   uint32_t width, int level)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, width, static_cast<png_uint_32>(rows.size()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    return true;
}

}  // namespace

int TOracleImage::Channels() const
{
    // Grey and palette images both give 1, as a palette pixel is a single index.
    switch (ColorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    default: return 1;
    }
}

unsigned TOracleImage::Sample(uint32_t x, uint32_t y, int c) const
{
    const std::vector<uint8_t>& row = Rows[y];
    const size_t index = static_cast<size_t>(x) * Channels() + c;
    switch (BitDepth) {
    case 16: return row[2 * index];
    case 8: return row[index];
    default: {
        // With depth 2 and index 5, bit is 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and masked
        // with 3, which gives its second pair of bits from the top.
        const size_t bit = index * BitDepth;
        return (row[bit / 8] >> (8 - BitDepth - bit % 8)) & ((1u << BitDepth) - 1);
    }
    }
}

// Pass a fresh image: palette entries and texts are appended, and a failure after the header
// leaves the fields read so far.
bool DecodeWithLibpng(const std::vector<uint8_t>& data, TOracleImage& image, std::string& error)
{
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, KeepMessage, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    TMemoryReader reader{&data, 0};
    png_set_read_fn(png, &reader, ReadFromMemory);
    std::vector<png_bytep> pointers;
    const bool decoded = DecodeInFrame(png, info, image, pointers);
    png_destroy_read_struct(&png, &info, nullptr);
    return decoded;
}

std::vector<uint8_t> EncodeWithLibpng(const std::vector<std::vector<uint8_t>>& rgbRows,
                                      uint32_t width, int level)
{
    std::string error;
    std::vector<uint8_t> data;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepMessage, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    TMemoryWriter writer{&data};
    png_set_write_fn(png, &writer, WriteToMemory, FlushNothing);
    std::vector<png_bytep> rows;
    for (const auto& row : rgbRows) rows.push_back(const_cast<png_bytep>(row.data()));
    // An empty result means failure; the partial output is dropped and the message is not handed
    // on.
    if (!EncodeInFrame(png, info, rows, width, level)) data.clear();
    png_destroy_write_struct(&png, &info);
    return data;
}
