// The window's JPEG and PNG writers: the shared writers with the window's settings, the target
// listed on success and a failure reported.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "Controls.h"
#include "Conversion.h"
#include "Exceptions.h"
#include "VeskC.h"

TRunStep TVesk1::SaveAsJpeg(const std::string& source, const std::string& target)
{
    const TJpegSettings settings{StrToInt(CompressionQuality1->text().toStdString()),
                                 Progressive1->isChecked()};
    try {
        ::SaveAsJpeg(Image1->Picture(), source, target, settings);
        DestFileList1->addItem(QString::fromStdString(target));
        tally_.Converted();
    } catch (const std::exception& error) {
        // The box is shown whatever "Error Nonstop" says.
        return FileFailed(source, target, error, true);
    }
    return TRunStep::GoOn;
}

TRunStep TVesk1::SaveAsPng(const std::string& source, const std::string& target)
{
    try {
        ::SaveAsPng(Image1->Picture(), source, target);
        DestFileList1->addItem(QString::fromStdString(target));
        tally_.Converted();
    } catch (const std::exception& error) {
        // The box is shown whatever "Error Nonstop" says.
        return FileFailed(source, target, error, true);
    }
    return TRunStep::GoOn;
}
