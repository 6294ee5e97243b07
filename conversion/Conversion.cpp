#include "Conversion.h"

#include <memory>

#include "BmpRowReader.h"
#include "ColourStage.h"
#include "ConversionPlan.h"
#include "Exceptions.h"
#include "FileFormats.h"
#include "FlattenedRows.h"
#include "GLDPNG.h"
#include "GLDPNGRowReader.h"
#include "JPEG.h"
#include "JPEGMetadata.h"
#include "JPEGRowReader.h"
#include "KeptRowSource.h"
#include "LosslessTransform.h"
#include "LzExpand.h"
#include "MetadataEdit.h"
#include "Orientation.h"
#include "Paths.h"
#include "Picture.h"
#include "PictureRows.h"
#include "ResizedRows.h"
#include "Streams.h"
#include "TargetWriters.h"
#include "Translate.h"

// A source whose rows are read from its file as the target takes them.
struct TStreamedSource {
    std::unique_ptr<TFileStream> File;
    std::unique_ptr<TRowSource> Rows;
    TPictureMetadata Metadata;
    // The rows' reader when it can decode a smaller picture.
    TJPEGRowReader* Jpeg = nullptr;
};

namespace {

// Handles of one file's copy, closed on every way out: the target first, then the source.
struct TLzPair {
    int Target = LZERROR_BADOUTHANDLE;
    int Source = LZERROR_BADINHANDLE;
    TLzPair() = default;
    TLzPair(const TLzPair&) = delete;
    TLzPair& operator=(const TLzPair&) = delete;
    ~TLzPair()
    {
        if (Target >= 0) LZClose(Target);
        if (Source >= 0) LZClose(Source);
    }
};

// The graphic class the whole-picture path loads the source with: chosen by extension alone.
TGraphicClass GraphicClassOf(const std::string& source)
{
    std::string extension = ExtractFileExt(source);
    if (!extension.empty()) extension.erase(0, 1);
    return FormatRegistry().ClassOfExtension(extension);
}

// The rows of a JPEG file, unless the whole-picture path would turn them upright.
std::optional<TStreamedSource> JpegRows(TStreamedSource opened, bool autoOrient)
{
    auto reader = std::make_unique<TJPEGRowReader>(*opened.File);
    if (!reader->GivesBgrRows()) return std::nullopt;
    if (autoOrient && PictureOrientation(reader->Metadata()).value_or(1) != 1) return std::nullopt;
    opened.Metadata = reader->Metadata();
    opened.Metadata.StoredOrientationKept = !autoOrient;
    opened.Jpeg = reader.get();
    opened.Rows = std::move(reader);
    return opened;
}

template <typename TReader>
std::optional<TStreamedSource> RowsOf(TStreamedSource opened)
{
    auto reader = std::make_unique<TReader>(*opened.File);
    if (!reader->GivesBgrRows()) return std::nullopt;
    opened.Metadata = reader->Metadata();
    opened.Rows = std::move(reader);
    return opened;
}

// The source's rows when its reader gives them as the whole-picture load would. A source that
// cannot even be opened or whose header is refused does not stream: the whole-picture path then
// fails it in its own words.
std::optional<TStreamedSource> OpenStreamed(const TConversionRequest& request)
{
    const TGraphicClass graphicClass = GraphicClassOf(request.Source);
    const bool jpeg = graphicClass == &TJPEGImage::Class;
    const bool png = graphicClass == &TGLDPNG::Class;
    const bool bmp = graphicClass == &TBitmap::Class;
    if (!jpeg && !png && !bmp) return std::nullopt;
    try {
        TStreamedSource opened;
        opened.File = std::make_unique<TFileStream>(request.Source, fmOpenRead | fmShareDenyWrite);
        if (jpeg) return JpegRows(std::move(opened), request.AutoOrient);
        if (png) return RowsOf<TGLDPNGRowReader>(std::move(opened));
        return RowsOf<TBmpRowReader>(std::move(opened));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The stages a plan runs, each reading the rows of the one before.
class TStageChain {
public:
    explicit TStageChain(TRowSource& source) : last_(&source) {}

    void Add(std::unique_ptr<TRowSource> stage)
    {
        last_ = stage.get();
        stages_.push_back(std::move(stage));
    }
    TRowSource& Last() { return *last_; }

private:
    std::vector<std::unique_ptr<TRowSource>> stages_;
    TRowSource* last_;
};

TMetadataWarnings WriteThroughStages(TRowSource& source, const TPictureMetadata& sourceMetadata,
                                     const TConversionPlan& plan, const TConversionRequest& request,
                                     const TTargetWriter& writer)
{
    TStageChain chain(source);
    if (plan.ConvertsToSrgb)
        if (auto srgb = SrgbRowsOf(chain.Last(), sourceMetadata)) chain.Add(std::move(srgb));
    if (NeedsFlattening(writer, chain.Last().Channels()))
        chain.Add(std::make_unique<TFlattenedRows>(chain.Last(), request.Background));
    if (chain.Last().Width() != plan.Width || chain.Last().Height() != plan.Height)
        chain.Add(std::make_unique<TResizedRows>(chain.Last(), plan.Width, plan.Height, request.Resize.Filter));
    TPictureMetadata metadata = plan.Metadata;
    TAtomicFileStream target(request.Target);
    writer.WriteRows(chain.Last(), target, request, metadata);
    target.Commit();
    return metadata.Warnings;
}

void HandOver(TKeptRowSource& kept, TPicture& picture)
{
    const std::unique_ptr<TBitmap> bitmap = kept.TakePicture();
    picture.SetGraphic(bitmap.get());
}

TMetadataWarnings WriteKeeping(TRowSource& rows, const TPictureMetadata& metadata, const TConversionPlan& plan,
                               const TConversionRequest& request, const TTargetWriter& writer,
                               TPicture& picture)
{
    TKeptRowSource kept(rows, [&picture](TObject* sender, TProgressStage stage, uint8_t percent, bool redraw,
                                         const TRect& rect, const std::string& message) {
        picture.Progress(sender, stage, percent, redraw, rect, message);
    });
    TMetadataWarnings warnings;
    try {
        warnings = WriteThroughStages(kept, metadata, plan, request, writer);
    } catch (...) {
        if (kept.SourceFailed()) throw;
        // The target failed: the picture is read all the same, and a source that fails now
        // raises its own failure instead.
        kept.ReadRest();
        HandOver(kept, picture);
        throw;
    }
    HandOver(kept, picture);
    return warnings;
}

// Converts a streamed source; with a picture to show, the rows are kept in it as they pass.
TMetadataWarnings ConvertStreamed(TStreamedSource& source, const TConversionRequest& request,
                                  const TTargetWriter& writer, TPicture* shown)
{
    TRowSource& rows = *source.Rows;
    const TConversionPlan plan = PlanConversion(request, writer, rows.Width(), rows.Height(), source.Metadata);
    if (plan.Resizes && source.Jpeg != nullptr) source.Jpeg->ShrinkToCover(plan.Width, plan.Height);
    if (shown == nullptr) return WriteThroughStages(rows, source.Metadata, plan, request, writer);
    return WriteKeeping(rows, source.Metadata, plan, request, writer, *shown);
}

// Loads source into picture; a source that yields no picture with pixels fails here.
TGraphic& LoadSource(TPicture& picture, const std::string& source)
{
    picture.LoadFromFile(source);
    TGraphic* graphic = picture.Graphic();
    if (graphic == nullptr || graphic->Empty() || graphic->Width() <= 0 || graphic->Height() <= 0)
        throw EInvalidGraphic(Format(Tr("Conversion", "%s holds no picture"), source.c_str()));
    return *graphic;
}

// A JPEG picture shrunk to at most half its size decodes at the smallest of libjpeg's scales
// (1/2, 1/4, 1/8) that still covers the target: libjpeg scales by averaging within each block, and
// the decoded picture is 4 to 64 times smaller. The copy shares the compressed bytes; the picture
// itself stays at full size for the window's preview. None when the target needs more than half.
std::unique_ptr<TJPEGImage> ShrunkOnLoad(TGraphic& graphic, int width, int height)
{
    auto* jpeg = dynamic_cast<TJPEGImage*>(&graphic);
    if (jpeg == nullptr) return nullptr;
    std::unique_ptr<TJPEGImage> shrunk;
    for (const TJPEGScale scale : {jsHalf, jsQuarter, jsEighth}) {
        auto candidate = std::make_unique<TJPEGImage>();
        candidate->Assign(jpeg);
        candidate->SetScale(scale);
        if (candidate->Width() < width || candidate->Height() < height) break;
        shrunk = std::move(candidate);
    }
    return shrunk;
}

// A JPEG picture decodes when first drawn; one that is to be shown decodes here, so that a damaged
// source leaves no picture to show.
void DecodeShownPicture(TPicture& picture)
{
    auto* jpeg = dynamic_cast<TJPEGImage*>(picture.Graphic());
    if (jpeg == nullptr) return;
    try {
        jpeg->Bitmap();
    } catch (...) {
        picture.SetGraphic(nullptr);
        throw;
    }
}

// The transform decodes nothing: the picture shown is loaded once the target is written.
TMetadataWarnings ConvertLosslesslyShowing(const TConversionRequest& request, TPicture& picture)
{
    const TMetadataWarnings warnings = ConvertLosslessly(request);
    picture.AutoOrient = request.AutoOrient;
    LoadSource(picture, request.Source);
    DecodeShownPicture(picture);
    return warnings;
}

TMetadataWarnings ConvertHeld(const TConversionRequest& request, const TTargetWriter& writer, TPicture& picture,
                              bool shown)
{
    picture.AutoOrient = request.AutoOrient;
    TGraphic& graphic = LoadSource(picture, request.Source);
    if (shown) DecodeShownPicture(picture);
    const TConversionPlan plan =
        PlanConversion(request, writer, graphic.Width(), graphic.Height(), graphic.Metadata);
    if (plan.KeepsPicture() && writer.WriteHeld != nullptr) {
        TPictureMetadata metadata = plan.Metadata;
        if (writer.WriteHeld(graphic, request.Target, metadata)) return metadata.Warnings;
    }
    const std::unique_ptr<TJPEGImage> shrunk = ShrunkOnLoad(graphic, plan.Width, plan.Height);
    TPictureRows rows(shrunk ? *shrunk : graphic);
    return WriteThroughStages(rows.Rows(), graphic.Metadata, plan, request, writer);
}

// What a JPEG source's header says; none when it is no JPEG file or its header is refused (the
// pixel paths then fail it in their own words).
std::optional<TJpegHeader> ReadJpegHeader(const std::string& source)
{
    if (GraphicClassOf(source) != &TJPEGImage::Class) return std::nullopt;
    try {
        TFileStream file(source, fmOpenRead | fmShareDenyWrite);
        TJPEGRowReader reader(file);
        return TJpegHeader{reader.Width(), reader.Height(), reader.Components(), reader.Metadata()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string FileBytes(const std::string& path)
{
    TFileStream file(path, fmOpenRead | fmShareDenyWrite);
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

bool SameMarkerMetadata(const TPictureMetadata& a, const TPictureMetadata& b)
{
    return a.Exif == b.Exif && a.Xmp == b.Xmp && a.Icc == b.Icc;
}

// The source's coded bytes with the metadata the plan leaves: the file as it is when the plan
// changes nothing in its markers, so that the JPEG rebuilt from the target is the source itself.
std::optional<TCodedJpeg> CodedJpegOf(const std::string& source, const TJpegHeader& header,
                                      TPictureMetadata& metadata)
{
    TCodedJpeg coded{FileBytes(source), header.Width, header.Height,
                     PictureOrientation(header.Metadata).value_or(1)};
    if (SameMarkerMetadata(metadata, header.Metadata)) return coded;
    std::optional<std::string> edited = WithMetadataMarkers(coded.Bytes, metadata, metadata.Warnings);
    if (!edited) return std::nullopt;
    coded.Bytes = std::move(*edited);
    return coded;
}

void ReportProgress(TPicture& picture, TProgressStage stage, uint8_t percent)
{
    picture.Progress(nullptr, stage, percent, false, Rect(0, 0, 0, 0), "");
}

// Converts a JPEG source from its coded bytes when the writer takes them and the plan allows; with
// a picture to show, the source is loaded into it first. None when the pixels are to be encoded,
// or the writer refuses the file.
std::optional<TMetadataWarnings> ConvertCodedJpeg(const TConversionRequest& request, const TTargetWriter& writer,
                                                  TPicture* shown)
{
    if (writer.WriteCodedJpeg == nullptr) return std::nullopt;
    const std::optional<TJpegHeader> header = ReadJpegHeader(request.Source);
    if (!header) return std::nullopt;
    const TConversionPlan plan = PlanCodedJpegConversion(request, writer, *header);
    if (!plan.TakesCodedJpeg) return std::nullopt;
    TPictureMetadata metadata = plan.Metadata;
    const std::optional<TCodedJpeg> coded = CodedJpegOf(request.Source, *header, metadata);
    if (!coded) return std::nullopt;
    if (shown != nullptr) {
        shown->AutoOrient = request.AutoOrient;
        LoadSource(*shown, request.Source);
        DecodeShownPicture(*shown);
        // The encoding is the conversion's work: the window sees it start and end, as it sees
        // streamed rows pass.
        ReportProgress(*shown, psStarting, 0);
    }
    TAtomicFileStream target(request.Target);
    if (!writer.WriteCodedJpeg(*coded, target, request, metadata)) return std::nullopt;
    target.Commit();
    if (shown != nullptr) ReportProgress(*shown, psEnding, 100);
    return metadata.Warnings;
}

}  // namespace

std::string TargetExtensionOf(TTargetKind kind, const std::string& source)
{
    if (kind == tkLz) return ExtractFileExt(source);
    return TargetWriterOf(kind).Extension;
}

std::string TargetPathOf(const std::string& folder, const std::string& source,
                         const std::string& extension)
{
    // The folder keeps its case: on a case-sensitive file system another case names another folder.
    const std::string name = ChangeFileExt(ExtractFileName(source), extension);
    const bool endsWithSeparator = !folder.empty() && folder.back() == '/';
    return folder + (endsWithSeparator ? "" : "/") + name;
}

std::string SameTargetReason(const std::string& earlierSource)
{
    return Format(Tr("Conversion", "%s converts to the same target and comes first in the list"),
                  earlierSource.c_str());
}

TSourceHeader ReadSourceHeader(const std::string& source, bool autoOrient)
{
    const TGraphicClass graphicClass = GraphicClassOf(source);
    if (const std::optional<TJpegHeader> header = ReadJpegHeader(source)) {
        const bool turned = autoOrient && OrientationSwapsSides(PictureOrientation(header->Metadata).value_or(1));
        return {turned ? header->Height : header->Width, turned ? header->Width : header->Height, header->Metadata};
    }
    // PNG pictures are never turned, and BMP files state no orientation.
    if (graphicClass == &TGLDPNG::Class || graphicClass == &TBitmap::Class) {
        try {
            TFileStream file(source, fmOpenRead | fmShareDenyWrite);
            if (graphicClass == &TGLDPNG::Class) {
                const TGLDPNGRowReader reader(file);
                return {reader.Width(), reader.Height(), reader.Metadata()};
            }
            const TBmpRowReader reader(file);
            return {reader.Width(), reader.Height(), reader.Metadata()};
        } catch (const std::exception&) {
            // The whole-picture load below fails it in its own words, or reads what the headers
            // alone refuse.
        }
    }
    TPicture picture;
    picture.AutoOrient = autoOrient;
    const TGraphic& graphic = LoadSource(picture, source);
    return {graphic.Width(), graphic.Height(), graphic.Metadata};
}

TOpenedSource::TOpenedSource() = default;
TOpenedSource::~TOpenedSource() = default;
TOpenedSource::TOpenedSource(TOpenedSource&&) noexcept = default;
TOpenedSource& TOpenedSource::operator=(TOpenedSource&&) noexcept = default;

int TOpenedSource::Width() const
{
    return streamed_ ? streamed_->Rows->Width() : 0;
}

int TOpenedSource::Height() const
{
    return streamed_ ? streamed_->Rows->Height() : 0;
}

bool TOpenedSource::ProgressiveJpeg() const
{
    return streamed_ && streamed_->Jpeg != nullptr && streamed_->Jpeg->Progressive();
}

TOpenedSource OpenSource(const TConversionRequest& request)
{
    TOpenedSource source;
    source.opened_ = true;
    if (std::optional<TStreamedSource> streamed = OpenStreamed(request))
        source.streamed_ = std::make_unique<TStreamedSource>(std::move(*streamed));
    return source;
}

TMetadataWarnings Convert(const TConversionRequest& request, TOpenedSource source)
{
    if (request.LosslessTransform) return ConvertLosslessly(request);
    const TTargetWriter& writer = TargetWriterOf(request.Kind);
    if (std::optional<TMetadataWarnings> warnings = ConvertCodedJpeg(request, writer, nullptr)) return *warnings;
    if (!source.opened_) source = OpenSource(request);
    if (source.streamed_) return ConvertStreamed(*source.streamed_, request, writer, nullptr);
    TPicture picture;
    return ConvertHeld(request, writer, picture, false);
}

TMetadataWarnings ConvertShowing(const TConversionRequest& request, TPicture& picture)
{
    if (request.LosslessTransform) return ConvertLosslesslyShowing(request, picture);
    const TTargetWriter& writer = TargetWriterOf(request.Kind);
    if (std::optional<TMetadataWarnings> warnings = ConvertCodedJpeg(request, writer, &picture)) return *warnings;
    // A JPEG picture that may be shrunk on load is held whole instead: the picture shown keeps its
    // full size, and the target is made from a second, smaller decoding, as the rows would be.
    std::optional<TStreamedSource> source = OpenStreamed(request);
    if (source && !(source->Jpeg != nullptr && request.Resize.Mode != TResizeMode::None))
        return ConvertStreamed(*source, request, writer, &picture);
    return ConvertHeld(request, writer, picture, true);
}

TMetadataWarnings ConvertHeldWhole(const TConversionRequest& request, TPicture& picture)
{
    const TTargetWriter& writer = TargetWriterOf(request.Kind);
    if (std::optional<TMetadataWarnings> warnings = ConvertCodedJpeg(request, writer, &picture)) return *warnings;
    return ConvertHeld(request, writer, picture, true);
}

bool ConvertsByRows(const TConversionRequest& request)
{
    return OpenSource(request).Streams();
}

long ExpandLzFile(const std::string& source, const std::string& target)
{
    TLzPair files;
    files.Target = LZOpenFileA(target, OF_CREATE | OF_WRITE);
    files.Source = LZOpenFileA(source, OF_READ);
    return LZCopy(files.Source, files.Target);
}

std::string LzFailureText(long result)
{
    const char* meaning = nullptr;
    switch (result) {
    case LZERROR_BADINHANDLE: meaning = VESK_TRANSLATE_NOOP("Conversion", "the source cannot be opened"); break;
    case LZERROR_BADOUTHANDLE: meaning = VESK_TRANSLATE_NOOP("Conversion", "the target cannot be made"); break;
    case LZERROR_READ: meaning = VESK_TRANSLATE_NOOP("Conversion", "the source cannot be read: it is damaged or cut short"); break;
    case LZERROR_WRITE: meaning = VESK_TRANSLATE_NOOP("Conversion", "the target cannot be written: the disk may be full"); break;
    case LZERROR_GLOBALLOC: meaning = VESK_TRANSLATE_NOOP("Conversion", "out of memory"); break;
    case LZERROR_BADVALUE: meaning = VESK_TRANSLATE_NOOP("Conversion", "the target would replace its own source"); break;
    case LZERROR_UNKNOWNALG: meaning = VESK_TRANSLATE_NOOP("Conversion", "the source is compressed in a way that cannot be expanded"); break;
    default: return Format("LzCopy Error [%ld]", result);
    }
    return Format("LzCopy Error [%ld]: %s", result, Tr("Conversion", meaning));
}
