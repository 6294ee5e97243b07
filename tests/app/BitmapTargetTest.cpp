// "Windows Bitmap" writes a Windows BMP file for every kind of source, checked with Qt's BMP
// reader: bitmaps keep their depth, other pictures arrive drawn at their own size, with their
// transparency when they have one.
#include <QColor>
#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <functional>

#include "AppFixture.h"
#include "Canvas.h"
#include "Picture.h"

namespace {

// Converts one source of each kind through the window and checks the target twice: first the
// header fields as raw bytes, then the pixels as Qt reads them. Each table row brings a function
// that writes its source, an oracle that gives the expected picture, and the header values to
// find. The oracle is Qt's reader for the source's format where there is one. For the opaque icon
// it is stored pixels, and for metafiles a drawing made through TPicture. Pixels are compared with
// a tolerance per row.
const std::string Data = VESK_TEST_DATA_DIR;

QImage ReadImage(const std::string& path, const char* format)
{
    // The caller names the format, so a source called four.dib can still be read as "bmp".
    QImageReader reader(QString::fromStdString(path), format);
    // The file's content must not override the named format. A read that fails gives a null image,
    // which the test checks for on its targets.
    reader.setDecideFormatFromContent(false);
    return reader.read();
}

// Bytes past the end count as zero, so a short file gives a wrong value and not a read out of
// bounds. The size must be at most 4, or the shift leaves the 32 bits. The bytes 42 4D at offset 0
// give 0x42 | 0x4D << 8 = 0x4D42.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, size_t offset, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size && offset + i < bytes.size(); ++i) value |= uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

// The largest difference of opacity or of colour weighted by it (a colour that cannot be seen
// has nothing to compare), or a text naming a difference of size.
std::string LargestDifference(const QImage& have, const QImage& want, int& largest)
{
    // Stays 0 when the sizes differ, so the caller has to check the returned text as well as this
    // number.
    largest = 0;
    if (have.size() != want.size())
        return "size " + std::to_string(have.width()) + " x " + std::to_string(have.height()) + ", want " +
               std::to_string(want.width()) + " x " + std::to_string(want.height());
    // Premultiplying turns every fully transparent pixel into 0,0,0,0, so a transparent red and a
    // transparent black differ by 0.
    const QImage a = have.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = want.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qAlpha(p) - qAlpha(q), qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                largest = std::max(largest, std::abs(d));
        }
    return "";
}

// Width and height must be at least 2, because both are divisors after subtracting 1. Column 0 is
// fully transparent and the rest rise to opaque: at width 21, x = 1 has alpha 40 + 215 / 20 = 50
// and x = 20 has 255. Formats without alpha keep only the colours.
QImage Gradient(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 255 / (width - 1), y * 255 / (height - 1), (x + y) * 4 % 256,
                                       x == 0 ? 0 : 40 + x * 215 / (width - 1)));
    return image;
}

// A palette picture whose first entry is fully transparent: a PNG palette with a tRNS chunk.
QImage TransparentEntry()
{
    QImage image(9, 7, QImage::Format_Indexed8);
    // The table has to be set before the pixels, since setPixel takes an index into it here and
    // refuses one that is out of range.
    image.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(20, 40, 200)});
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) image.setPixel(x, y, static_cast<uint>((x + y) % 4));
    return image;
}

// ImageMagick's reading of the picture that multi.ico shows (its 32 x 32 picture of 32 bits).
QImage MultiIconShown()
{
    const std::vector<uint8_t> rgba = ReadBytes(Data + "/icon/multi-2.rgba");
    // QImage only borrows the buffer it is given, and the vector dies on return, so copy() gives
    // the result its own pixels.
    return QImage(rgba.data(), 32, 32, QImage::Format_RGBA8888).copy();
}

// A metafile has no reader but ours: its drawing on white at its own size.
QImage DrawnOnWhite(const std::string& path)
{
    TPicture picture;
    picture.LoadFromFile(path);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(picture.Width(), picture.Height());
    bitmap.Canvas().Brush.Color = clWhite;
    // The fill comes before the drawing so that places the metafile leaves unpainted compare as
    // white.
    bitmap.Canvas().FillRect(Rect(0, 0, picture.Width(), picture.Height()));
    bitmap.Canvas().Draw(0, 0, *picture.Graphic());
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TColor c = bitmap.Pixel(x, y);
            // TColor keeps red in its lowest byte and QRgb keeps it in the third, so the channels
            // are taken apart and not copied as one number.
            image.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
        }
    return image;
}

}  // namespace

TEST_F(AppTest, BitmapTargetWritesWindowsBitmapsForEverySource)
{
    struct Row {
        const char* name;
        std::function<std::string()> source;  // writes the source, returns its path
        std::function<QImage(const std::string&)> oracle;
        // Also decides the alpha check: a 32-bit target must have an alpha channel and one of any
        // other depth must not.
        uint32_t bits;
        uint32_t headerSize;
        // Largest allowed step per channel, out of 255: 2 for the JPEG rows, 1 for the gradients
        // with alpha, and 0 for exact equality.
        int tolerance;
    };
    // The inner function runs later, inside the loop, so it holds the image by value. It returns a
    // path, which rules out ASSERT macros, as those need a void function.
    const auto saved = [this](const char* name, QImage image, const char* format) {
        return [this, name, image, format] {
            const std::string path = in.File(name);
            EXPECT_TRUE(image.save(QString::fromStdString(path), format)) << name;
            return path;
        };
    };
    // copy_file throws when the destination exists, so each row needs a file name of its own.
    const auto copied = [this](const std::string& from, const char* name) {
        return [this, from, name] {
            std::filesystem::copy_file(from, in.File(name));
            return in.File(name);
        };
    };
    // The expected picture is read back from the written source, not taken from the gradient, so
    // what JPEG compression loses on saving does not count as a difference.
    const auto readAs = [](const char* format) {
        return [format](const std::string& source) { return ReadImage(source, format); };
    };
    const Row rows[] = {
        {"JPEG", saved("photo.jpg", Gradient(23, 17, QImage::Format_RGB32), "JPEG"), readAs("jpeg"), 24, 40, 2},
        {"grey JPEG", saved("grey.jpg", Gradient(23, 17, QImage::Format_Grayscale8), "JPEG"), readAs("jpeg"), 24, 40, 2},
        {"PNG", saved("plain.png", Gradient(21, 13, QImage::Format_RGB32), "PNG"), readAs("png"), 24, 40, 0},
        {"PNG with alpha", saved("alpha.png", Gradient(21, 13, QImage::Format_ARGB32), "PNG"), readAs("png"), 32, 124, 1},
        {"PNG with a transparent palette entry", saved("entry.png", TransparentEntry(), "PNG"), readAs("png"), 32, 124, 0},
        {"icon with alpha", saved("alphaicon.ico", Gradient(32, 32, QImage::Format_ARGB32), "ICO"), readAs("ico"), 32, 124, 1},
        {"opaque icon", copied(Data + "/icon/multi.ico", "multi.ico"), [](const std::string&) { return MultiIconShown(); }, 24, 40, 0},
        {"enhanced metafile", copied(Data + "/metafile/drawing.emf", "drawing.emf"), DrawnOnWhite, 24, 40, 0},
        {"Windows metafile", copied(Data + "/metafile/placeable.wmf", "placeable.wmf"), DrawnOnWhite, 24, 40, 0},
        {"8-bit bitmap", [this] { return WriteBitmap("palette.bmp", 5, 4, pf8bit); }, readAs("bmp"), 8, 40, 0},
        {"4-bit DIB", copied(Data + "/dib/4bit.bmp", "four.dib"), readAs("bmp"), 4, 40, 0},
    };
    for (const Row& row : rows) {
        const std::string source = row.source();
        // Only this row's source may be in the list, and only its dialogs in the records, because
        // the failure text below quotes the first record.
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        AddSources({source});
        Convert();
        const std::string target = window->TargetPathOf(source, ".bmp");
        // The target list is not cleared here, so a single entry also shows that a run does not
        // keep the targets of the row before. A failure ends the whole test, not just this row.
        ASSERT_EQ(Listed(), std::vector<std::string>{target})
            << row.name << (dialogs.Records.empty() ? "" : ": " + dialogs.Records[0].Text);

        const std::vector<uint8_t> bytes = ReadBytes(target);
        // 54 is the 14-byte file header plus the 40-byte information header, which covers every
        // field read below.
        ASSERT_GE(bytes.size(), 54u) << row.name;
        EXPECT_EQ(LittleEndian(bytes, 0, 2), 0x4D42u) << row.name << ": no \"BM\" signature";
        EXPECT_EQ(LittleEndian(bytes, 14, 4), row.headerSize) << row.name << ": information header size";
        EXPECT_EQ(LittleEndian(bytes, 28, 2), row.bits) << row.name << ": bits per pixel";
        const QImage written = ReadImage(target, "bmp");
        ASSERT_FALSE(written.isNull()) << row.name << ": Qt cannot read the target as BMP";
        EXPECT_EQ(written.hasAlphaChannel(), row.bits == 32) << row.name;
        int largest = 0;
        const std::string sizeDifference = LargestDifference(written, row.oracle(source), largest);
        EXPECT_EQ(sizeDifference, "") << row.name;
        EXPECT_LE(largest, row.tolerance) << row.name << ": largest difference from the source";
    }
}
