// The writers of the picture targets: JPEG, PNG and the resized bitmap.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>

#include "Bitmap.h"
#include "Canvas.h"
#include "Controls.h"
#include "Exceptions.h"
#include "GLDPNG.h"
#include "JPEG.h"
#include "NkDIB.h"
#include "VeskC.h"

namespace {

// The quality spinner's range; a typed value outside it is brought into it.
constexpr int MinQuality = 5;
constexpr int MaxQuality = 100;

}  // namespace

TRunStep TVesk1::SaveAsJpeg(const std::string& source, const std::string& target)
{
    TJPEGImage jpeg;
    TBitmap bitmap;
    jpeg.SetProgressiveEncoding(Progressive1->isChecked());
    jpeg.SetCompressionQuality(
        std::clamp(StrToInt(CompressionQuality1->text().toStdString()), MinQuality, MaxQuality));
    try {
        TPicture& picture = Image1->Picture();
        picture.LoadFromFile(source);
        bitmap.Assign(picture.Graphic());
        jpeg.Assign(&bitmap);
        jpeg.StoreToFile(target);
        DestFileList1->addItem(QString::fromStdString(target));
    } catch (const std::exception&) {
        return ReportFailure(source, target);
    }
    return TRunStep::GoOn;
}

TRunStep TVesk1::SaveAsPng(const std::string& source, const std::string& target)
{
    TGLDPNG png;
    TBitmap bitmap;
    try {
        TPicture& picture = Image1->Picture();
        picture.LoadFromFile(source);
        bitmap.Assign(picture.Graphic());
        png.Assign(&bitmap);
        png.StoreToFile(target);
        DestFileList1->addItem(QString::fromStdString(target));
    } catch (const std::exception&) {
        return ReportFailure(source, target);
    }
    return TRunStep::GoOn;
}

void TVesk1::SaveResizedBmp(const std::string& target, TGraphic& graphic, int width, int height)
{
    const HPALETTE palette = graphic.Palette();
    try {
        TBitmap bitmap;
        TNkDIB dib;
        bitmap.SetWidth(width);
        bitmap.SetHeight(height);
        bitmap.Canvas().StretchDraw(Rect(0, 0, width, height), graphic);
        dib.Assign(&bitmap);
        dib.SetPalette(CopyPalette(palette));
        dib.StoreToFile(target);
    } catch (...) {
        graphic.SetPalette(palette);
        throw;
    }
    graphic.SetPalette(palette);
}
