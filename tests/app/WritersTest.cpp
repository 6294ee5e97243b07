#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "AppFixture.h"
#include "GLDPNG.h"
#include "JPEG.h"
#include "Canvas.h"
#include "Paths.h"
#include "Picture.h"

namespace {

struct TJpegHeader {
    bool Progressive;
    int Components;
    unsigned FirstQuantizer;
};

TJpegHeader ReadJpegHeader(const std::vector<uint8_t>& data)
{
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), data.size());
    jpeg_read_header(&info, TRUE);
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
    AddSources({WriteBitmap("a.bmp", 16, 16, pf8bit)});
    for (const Row& row : rows) {
        window->CompressionQuality1->setText(row.quality);
        if (window->Progressive1->isChecked() != row.progressive) window->Progressive1->click();
        window->ExistIgnore->setChecked(false);
        dialogs.Answers = {1};
        Convert();
        ASSERT_EQ(Listed(), std::vector<std::string>{out.File("a.jpg")});
        const TJpegHeader header = ReadJpegHeader(ReadBytes(out.File("a.jpg")));
        EXPECT_EQ(header.Progressive, row.progressive) << row.quality;
        EXPECT_EQ(header.Components, 3) << "palette sources are expanded";
        EXPECT_EQ(header.FirstQuantizer, row.firstQuantizer) << row.quality;
    }
}

TEST_F(AppTest, GreyJpegSourcesArriveAsEightBitPictures)
{
    TBitmap grey;
    grey.SetPixelFormat(pf24bit);
    grey.SetSize(16, 16);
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

TEST_F(AppTest, PicturesWithoutABitmapFormFailUnderJpegAndPng)
{
    const std::string icon = std::string(VESK_TEST_DATA_DIR) + "/icon/multi.ico";
    const std::string metafile = std::string(VESK_TEST_DATA_DIR) + "/metafile/placeable.wmf";
    for (TTargetKind kind : {tkJpeg, tkPng}) {
        window->SrcFilelist1->clear();
        dialogs.Records.clear();
        AddSources({icon, metafile});
        window->SetSavePicFormatIndex(kind);
        Convert();
        EXPECT_EQ(Asked("MessageBox").size(), 2u) << kind;
        EXPECT_TRUE(Listed().empty());
    }
}

TEST_F(AppTest, IconsAndMetafilesBecomeResizedBitmaps)
{
    const std::string data = std::string(VESK_TEST_DATA_DIR);
    AddSources({data + "/icon/multi.ico", data + "/metafile/drawing.emf", data + "/metafile/drawing.wmf"});
    window->AccseptBox->click();
    window->WidthAcc->setText("50");
    window->HeightAcc->setText("100");
    Convert();
    ASSERT_EQ(Listed().size(), 3u) << (dialogs.Records.empty() ? "" : dialogs.Records[0].Text);
    for (const char* name : {"multi.bmp", "drawing.bmp"}) {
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

TEST_F(AppTest, PreviewDrawsIconsAndMetafiles)
{
    const std::string data = std::string(VESK_TEST_DATA_DIR);
    AddSources({data + "/icon/multi.ico", data + "/metafile/drawing.emf"});
    window->PreView1->click();
    for (int row : {0, 1}) {
        window->SrcFilelist1->setCurrentRow(row);
        ASSERT_NE(window->Image1->Picture().Graphic(), nullptr);
        TBitmap surface;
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
