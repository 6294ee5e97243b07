// The window's JPEG, PNG and further writers: the shared writers with the window's settings, run off the
// window's thread, the target listed on success and a failure reported.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <exception>

#include "Controls.h"
#include "Conversion.h"
#include "Exceptions.h"
#include "OffThread.h"
#include "Picture.h"
#include "VeskC.h"

void TVesk1::ConvertOffThread(const TConversionRequest& request)
{
    TPicture loaded;
    loaded.OnProgress = ProgressOnWindowThread();
    std::exception_ptr failure;
    try {
        // Rows that stream are kept as they pass to the target: the preview's picture is decoded
        // once, and written while it decodes.
        RunOffThread([&request, &loaded] { ConvertShowing(request, loaded); });
    } catch (...) {
        failure = std::current_exception();
    }
    // A source that failed to load left nothing to hand over, and the preview keeps its picture.
    if (loaded.Graphic() != nullptr) Image1->Picture().TakeGraphicFrom(loaded);
    if (failure) std::rethrow_exception(failure);
}

TProgressEvent TVesk1::ProgressOnWindowThread()
{
    // Readers report every few rows; only a new percentage is worth a trip to the window.
    return [this, lastPercent = -1](TObject*, TProgressStage stage, uint8_t percentDone, bool,
                                    const TRect&, const std::string&) mutable {
        if (percentDone == lastPercent) return;
        lastPercent = percentDone;
        QMetaObject::invokeMethod(
            this, [this, stage, percentDone] { Image1Progress(stage, percentDone); },
            Qt::QueuedConnection);
    };
}

TConversionRequest TVesk1::RequestFor(const std::string& source, const std::string& target, TTargetKind kind) const
{
    TConversionRequest request;
    request.Source = source;
    request.Target = target;
    request.Kind = kind;
    request.Metadata = MetadataChoice();
    request.Colour = ColourChoice();
    request.Background = Background();
    return request;
}

TRunStep TVesk1::SaveAsJpeg(const std::string& source, const std::string& target)
{
    TConversionRequest request = RequestFor(source, target, tkJpeg);
    request.Jpeg = {StrToInt(CompressionQuality1->text().toStdString()), Progressive1->isChecked()};
    return ConvertListed(request);
}

TRunStep TVesk1::SaveAsPng(const std::string& source, const std::string& target)
{
    return ConvertListed(RequestFor(source, target, tkPng));
}

TRunStep TVesk1::SaveAsMoreTarget(const std::string& source, const std::string& target, TTargetKind kind)
{
    TConversionRequest request = RequestFor(source, target, kind);
    request.Encoder.Lossless = Lossless1->isEnabled() && Lossless1->isChecked();
    // A lossless target keeps the encoders' own quality, as the command line does: the field is
    // not live then.
    if (!request.Encoder.Lossless) request.Jpeg.Quality = StrToInt(CompressionQuality1->text().toStdString());
    return ConvertListed(request);
}

TRunStep TVesk1::ConvertListed(const TConversionRequest& request)
{
    try {
        ConvertOffThread(request);
        DestFileList1->addItem(QString::fromStdString(request.Target));
        tally_.Converted();
    } catch (const std::exception& error) {
        // The box is shown whatever "Error Nonstop" says.
        return FileFailed(request.Source, request.Target, error, true);
    }
    return TRunStep::GoOn;
}
