/*
 * Checks the files that conversions write, by reading them back from the target folder. The first
 * tests go through the window: they add sources, pick a target kind, convert, and load what the
 * window lists. The later ones call the conversion directly through a table of writers, so each
 * source can be paired with each target kind. There a failed conversion has to give a message and
 * leave its folder empty, which is why each attempt gets a folder of its own.
 */
#include <cstddef>
#include <cstdio>
#include <functional>

#include <jpeglib.h>

#include "AppFixture.h"
#include "GLDPNG.h"
#include "JPEG.h"
#include "Canvas.h"
#include "Conversion.h"
#include "Paths.h"
#include "Picture.h"

namespace {

// The header fields that show which options reached the JPEG writer. FirstQuantizer is the first
// entry of quantization table 0, which follows from the quality.
struct TJpegHeader {
    bool Progressive;
    int Components;
    unsigned FirstQuantizer;
};

// Reads the header only; no pixels are decoded. The standard error handler ends the process on a
// fatal error, so data has to hold a readable JPEG header.
TJpegHeader ReadJpegHeader(const std::vector<uint8_t>& data)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // libjpeg needs the error handler in place before the create call, which can already report
    // errors.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
    // Copied out before the destroy call, which frees the quantization table that the pointer
    // leads to.
    const TJpegHeader header{info.progressive_mode != 0, info.num_components,
                             info.quant_tbl_ptrs[0]->quantval[0]};
    jpeg_destroy_decompress(&info);
    return header;
}

}  // namespace

TEST_F(AppTest, JpegTargetUsesQualityAndProgression)
{
    struct Row {
        const char* quality;
        bool progressive;
        unsigned firstQuantizer;  // libjpeg's 16 scaled for the quality
    };
    // Typed values outside 5..100 are brought into that range: 300 acts as 100, 1 as 5.
    const Row rows[] = {{"80", false, 6}, {"80", true, 6}, {"300", false, 1}, {"1", false, 160}};
    window->SetSavePicFormatIndex(tkJpeg);
    // An 8-bit palette source, so the three components checked below show that the palette was
    // expanded to colours.
    AddSources({WriteBitmap("a.bmp", 16, 16, pf8bit)});
    for (const Row& row : rows) {
        window->CompressionQuality1->setText(row.quality);
        // A click flips the box, so it is made only when the row wants the other state.
        if (window->Progressive1->isChecked() != row.progressive) window->Progressive1->click();
        // Every row writes the same a.jpg, which exists from the second row on. The box and the
        // queued answer are set afresh so that no row depends on what the one before left.
        window->ExistIgnore->setChecked(false);
        dialogs.Answers = {1};
        Convert();
        ASSERT_EQ(Listed(), std::vector<std::string>{out.File("a.jpg")});
        const TJpegHeader header = ReadJpegHeader(ReadBytes(out.File("a.jpg")));
        EXPECT_EQ(header.Progressive, row.progressive) << row.quality;
        EXPECT_EQ(header.Components, 3) << "palette sources are expanded";
        // libjpeg scales by 200 - 2q percent from quality 50 up, and by 5000 / q below. Quality 80
        // gives 40 %: (16 * 40 + 50) / 100 = 6. Quality 100 gives 0, raised to the minimum of 1.
        // Quality 5 gives 1000 %: 160, so the typed 1 was indeed brought up to 5.
        EXPECT_EQ(header.FirstQuantizer, row.firstQuantizer) << row.quality;
    }
}

// Writes a grey JPEG and converts it to PNG, whose pixel format then shows how the source was
// loaded: as 8 bits with a palette, not as 24-bit colour.
TEST_F(AppTest, GreyJpegSourcesArriveAsEightBitPictures)
{
    TBitmap grey;
    grey.SetPixelFormat(pf24bit);
    grey.SetSize(16, 16);
    // Sixteen grey columns from 0 to 240 in steps of 16.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) grey.SetPixel(x, y, static_cast<TColor>(RGB(x * 16, x * 16, x * 16)));
    TJPEGImage jpeg;
    jpeg.SetGrayscale(true);
    jpeg.Assign(&grey);
    jpeg.StoreToFile(in.File("grey.jpg"));
    AddSources({in.File("grey.jpg")});
    window->SetSavePicFormatIndex(tkPng);
    Convert();
    TGLDPNG png;
    png.LoadFromFile(out.File("grey.png"));
    EXPECT_EQ(png.Bitmap().PixelFormat(), pf8bit);
    EXPECT_LE(png.Bitmap().Palette()->Entries.size(), 236u);
}

// Icons and metafiles are drawn for every target, as for the bitmap target, at their own size.
TEST_F(AppTest, IconsAndMetafilesAreDrawnForEveryTarget)
{
    const std::string data = std::string(VESK_TEST_DATA_DIR);
    const std::string icon = data + "/icon/multi.ico";
    const std::string metafile = data + "/metafile/placeable.wmf";
    // The metafile loaded directly, as the measure for the size of the converted pictures.
    TPicture drawn;
    drawn.LoadFromFile(metafile);
    for (TTargetKind kind : {tkJpeg, tkPng}) {
        SCOPED_TRACE(kind);
        // A new folder for each kind, so the second pass does not meet the files of the first.
        TempDir folder;
        window->DestDir1->setText(QString::fromStdString(folder.File("")));
        // Without this the second pass would convert four sources and list four results.
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        AddSources({icon, metafile});
        ASSERT_TRUE(window->ChooseTargetKind(kind));
        Convert();
        EXPECT_TRUE(dialogs.Records.empty()) << dialogs.Records.front().Text;
        ASSERT_EQ(Listed().size(), 2u);
        TPicture written;
        // Results are listed in source order, so index 1 is the metafile.
        written.LoadFromFile(Listed()[1]);
        EXPECT_EQ(written.Width(), drawn.Width());
        EXPECT_EQ(written.Height(), drawn.Height());
    }
}

// Resizes by 50 % across and 100 % down. The two differ so that swapped sides would show in the
// icon's size at the end. The target kind is left at the bitmap the window starts with.
TEST_F(AppTest, IconsAndMetafilesBecomeResizedBitmaps)
{
    const std::string data = std::string(VESK_TEST_DATA_DIR);
    AddSources({data + "/icon/multi.ico", data + "/metafile/drawing.emf", data + "/metafile/placeable.wmf"});
    window->AccseptBox->click();
    window->WidthAcc->setText("50");
    window->HeightAcc->setText("100");
    Convert();
    // The count can be wrong without any message having been recorded, so the first record is read
    // only if there is one.
    ASSERT_EQ(Listed().size(), 3u) << (dialogs.Records.empty() ? "" : dialogs.Records[0].Text);
    for (const char* name : {"multi.bmp", "drawing.bmp", "placeable.bmp"}) {
        TBitmap written;
        written.LoadFromFile(out.File(name));
        EXPECT_GT(written.Width(), 0) << name;
    }
    TPicture icon;
    icon.LoadFromFile(data + "/icon/multi.ico");
    TBitmap written;
    written.LoadFromFile(out.File("multi.bmp"));
    EXPECT_EQ(written.Width(), icon.Width() / 2);
    EXPECT_EQ(written.Height(), icon.Height());
}

// Checks that the previewed graphic really draws something: it is stretched over a surface of one
// known colour, and at least one pixel must have changed.
TEST_F(AppTest, PreviewDrawsIconsAndMetafiles)
{
    const std::string data = std::string(VESK_TEST_DATA_DIR);
    AddSources({data + "/icon/multi.ico", data + "/metafile/drawing.emf"});
    window->PreView1->click();
    for (int row : {0, 1}) {
        window->SrcFilelist1->setCurrentRow(row);
        ASSERT_NE(window->Image1->Picture().Graphic(), nullptr);
        TBitmap surface;
        // 24 bits hold the fill colour exactly. In a format that rounds colours, untouched pixels
        // could differ from 0x123456 and be counted as changed.
        surface.SetPixelFormat(pf24bit);
        surface.SetSize(111, 107);
        surface.Canvas().Brush.Color = 0x123456;
        surface.Canvas().FillRect(Rect(0, 0, 111, 107));
        surface.Canvas().StretchDraw(Rect(0, 0, 111, 107), *window->Image1->Picture().Graphic());
        int changed = 0;
        for (int y = 0; y < 107; ++y)
            for (int x = 0; x < 111; ++x) changed += surface.Pixel(x, y) != 0x123456;
        EXPECT_GT(changed, 0) << "row " << row;
    }
    EXPECT_TRUE(Asked("ShowException").empty());
}

namespace {

using TWriter = std::function<void(TPicture&, const std::string& source, const std::string& target)>;

// A way to convert with the extension its target takes. The name tells the writers apart in
// failure texts, since two of them share .bmp.
struct TNamedWriter {
    const char* name;
    const char* extension;
    TWriter write;
};

// The conversion to kind, resized as resize says, into a picture that is shown.
TWriter Writing(TTargetKind kind, TResizeRule resize = {})
{
    // Captures by value, because the returned function outlives this call and its parameters.
    return [kind, resize](TPicture& picture, const std::string& source, const std::string& target) {
        TConversionRequest request;
        request.Source = source;
        request.Target = target;
        request.Kind = kind;
        request.Resize = resize;
        ConvertShowing(request, picture);
    };
}

const TNamedWriter Writers[] = {
    {"jpeg", ".jpg", Writing(tkJpeg)},
    {"png", ".png", Writing(tkPng)},
    {"bmp", ".bmp", Writing(tkBitmap)},
    {"bmp resized", ".bmp", Writing(tkBitmap, PercentResize(50, 50))},
};

// A Windows metafile of a header and an end record: no window extent, so no size.
std::vector<uint8_t> SizelessMetafile()
{
    return {1, 0, 9, 0, 0, 3, 12, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0,  // header: 12 words, largest record 3
            3, 0, 0, 0, 0, 0};                                         // end record
}

// An enhanced metafile without a frame whose bounds claim width x height pixels.
std::string MetafileClaiming(const TempDir& folder, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes = ReadBytes(std::string(VESK_TEST_DATA_DIR) + "/metafile/bounds.emf");
    // The bounds include their last pixel, so size - 1 is stored, low byte first. A width of 30
    // writes 29, 0, 0, 0 at offset 16; the height goes to offset 20 in the same way.
    for (const auto& [offset, value] : {std::pair{16, width - 1}, std::pair{20, height - 1}})
        for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
    // The size is part of the name, so metafiles of different sizes can share a folder.
    const std::string path = folder.File(std::to_string(width) + "x" + std::to_string(height) + ".emf");
    WriteBytes(path, bytes);
    return path;
}

// What a failed write left: its message, and the names in the target's folder.
struct TFailure {
    // Empty when the write threw no Exception, that is, when it did not fail.
    std::string Message;
    std::vector<std::string> Left;
};

// Runs one write with a fresh picture. The folder is listed in the handler, after the writer's own
// clean-up has run during unwinding, so a name found there is one the writer really left behind.
TFailure WriteFailure(const TWriter& write, const std::string& source, const TempDir& folder, const std::string& target)
{
    TPicture picture;
    try {
        write(picture, source, target);
    } catch (const Exception& error) {
        return {error.Message(), folder.Names()};
    }
    return {"", folder.Names()};
}

}  // namespace

// No writer makes a target without a picture: a source that yields none, or a picture with no
// width or height, fails with a message and leaves nothing in the folder.
TEST(WritersTest, NoTargetWithoutAPicture)
{
    TempDir sources;
    struct Source {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Sources without a picture. signature.png carries the PNG signature and nothing after it, so
    // it looks like a PNG at its start yet has no image.
    const Source empties[] = {
        {"empty.png", {}},
        {"signature.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}},
        {"empty.jpg", {}},
        {"empty.bmp", {}},
        {"empty.dib", {}},
        {"empty.ico", {}},
        {"sizeless.wmf", SizelessMetafile()},
    };
    for (const Source& source : empties) {
        WriteBytes(sources.File(source.name), source.bytes);
        for (const TNamedWriter& writer : Writers) {
            // A folder for each pair of source and writer: both bitmap writers use the same target
            // name, and a leftover has to point to one writer.
            TempDir folder;
            const std::string target = folder.File(ChangeFileExt(source.name, writer.extension));
            const TFailure failure = WriteFailure(writer.write, sources.File(source.name), folder, target);
            EXPECT_NE(failure.Message, "") << source.name << " -> " << writer.name << ": written";
            EXPECT_TRUE(failure.Left.empty()) << source.name << " -> " << writer.name << ": left " << failure.Left[0];
        }
    }

    // A real picture resized to nothing, and the resized writer given no size.
    TBitmap picture;
    picture.SetSize(4, 3);
    picture.StoreToFile(sources.File("small.bmp"));
    TempDir folder;
    const std::string target = folder.File("small.bmp");
    // The 4 x 3 picture at 0 % and 100 % comes to 4 * 0 / 100 = 0 by 3 * 100 / 100 = 3. One empty
    // side is enough to refuse the write, and the message names the target and the size.
    EXPECT_EQ(WriteFailure(Writing(tkBitmap, PercentResize(0, 100)), sources.File("small.bmp"), folder, target).Message,
              target + " を書き込めません: 画像が 0 x 3 ピクセルです");
    EXPECT_TRUE(folder.Names().empty());
}

// The resized size is worked out in 64 bits: a size that wrapped around once made a small
// picture of a huge one.
TEST(WritersTest, ResizedSizesDoNotWrapAround)
{
    TempDir sources;
    struct Row {
        const char* name;
        std::string source;
        TResizeRule percent;
        std::string message;  // empty: written, at width x height
        int width;
        int height;
    };
    // In 32 bits 42949700 * 100 = 4294970000 would wrap to 2704, and 2704 / 100 is a
    // harmless-looking width of 27. In the second row 10000000 * 32767 / 100 = 3276700000 is more
    // than a signed 32-bit side can hold. The third row is the ordinary case: 30 * 300 / 100 = 90
    // and 20 * 150 / 100 = 30.
    const Row rows[] = {
        {"42,949,700 pixels wide at 100 %", MetafileClaiming(sources, 42949700, 100), PercentResize(100, 100),
         "picture of 42949700 x 100 pixels is over the limit of 268435456 pixels", 0, 0},
        {"ten million pixels at 32767 %", MetafileClaiming(sources, 10000000, 1), PercentResize(32767, 100),
         ": リサイズ後の画像の辺が 3276700000 ピクセルになります", 0, 0},
        {"two sides over 100 %", MetafileClaiming(sources, 30, 20), PercentResize(300, 150), "", 90, 30},
    };
    for (const Row& row : rows) {
        TempDir folder;
        const std::string target = folder.File("resized.bmp");
        TPicture picture;
        std::string message;
        try {
            Writing(tkBitmap, row.percent)(picture, row.source, target);
        } catch (const Exception& error) {
            message = error.Message();
        }
        // Rows that expect a refusal compare only a part of the text, because a message can begin
        // with the target's path, as in the test above. They end here, since there is no file to
        // load.
        if (!row.message.empty()) {
            EXPECT_NE(message.find(row.message), std::string::npos) << row.name << ": have \"" << message << "\"";
            EXPECT_TRUE(folder.Names().empty()) << row.name;
            continue;
        }
        // A failure that was not expected shows its message here, before the load below trips over
        // the absent file.
        EXPECT_EQ(message, "") << row.name;
        TBitmap written;
        written.LoadFromFile(target);
        EXPECT_EQ(written.Width(), row.width) << row.name;
        EXPECT_EQ(written.Height(), row.height) << row.name;
    }
}
