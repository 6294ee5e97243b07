/*
 * Decides whether a conversion can pass from reader to writer in rows, and runs it that way or
 * through a whole TPicture. OpenRows makes the decision from the target kind, then the source's
 * extension, then its header; an empty result means that no target has been touched and
 * ConvertWhole may run. WriteTarget writes into a stream that has to be committed.
 * ConvertByRowsKeeping puts a TKeptRowSource between reader and writer, so that the same pass also
 * fills the caller's picture.
 */
#include "StreamedConversion.h"

#include <memory>

#include "BmpRowReader.h"
#include "BmpRowWriter.h"
#include "FileFormats.h"
#include "GLDPNG.h"
#include "GLDPNGRowReader.h"
#include "GLDPNGRowWriter.h"
#include "JPEG.h"
#include "JPEGRowReader.h"
#include "JPEGRowWriter.h"
#include "KeptRowSource.h"
#include "Paths.h"
#include "Picture.h"
#include "Streams.h"

namespace {

// Rows reads from *File, so File is declared first and destroyed last. The stream sits behind a
// pointer, which keeps its address fixed while this struct is moved.
struct TOpenedRows {
    std::unique_ptr<TFileStream> File;
    std::unique_ptr<TRowSource> Rows;
    TPictureMetadata Metadata;
};

bool TargetTakesRows(const TConversionRequest& request)
{
    switch (request.Kind) {
    case tkJpeg:
    case tkPng: return true;
    // A resize rules out rows for a bitmap alone: the other kinds do not look at Resize here, and
    // ConvertWhole likewise hands it only to SaveAsBitmap.
    case tkBitmap: return !request.Resize;
    default: return false;
    }
}

// The graphic class the whole-picture path loads the source with: chosen by extension alone.
TGraphicClass GraphicClassOf(const std::string& source)
{
    std::string extension = ExtractFileExt(source);
    if (!extension.empty()) extension.erase(0, 1);
    return FormatRegistry().ClassOfExtension(extension);
}

// The rows of a JPEG file, unless the whole-picture path would turn them upright.
std::optional<TOpenedRows> JpegRows(TOpenedRows opened, bool autoOrient)
{
    auto reader = std::make_unique<TJPEGRowReader>(*opened.File);
    if (!reader->GivesBgrRows()) return std::nullopt;
    // A file without an orientation counts as 1, upright. One with 6 goes to the whole-picture
    // path under autoOrient, and streams as stored without it.
    if (autoOrient && PictureOrientation(reader->Metadata()).value_or(1) != 1) return std::nullopt;
    opened.Metadata = reader->Metadata();
    opened.Metadata.StoredOrientationKept = !autoOrient;
    opened.Rows = std::move(reader);
    return opened;
}

template <typename TReader>
std::optional<TOpenedRows> RowsOf(TOpenedRows opened)
{
    auto reader = std::make_unique<TReader>(*opened.File);
    if (!reader->GivesBgrRows()) return std::nullopt;
    opened.Metadata = reader->Metadata();
    opened.Rows = std::move(reader);
    return opened;
}

// The source's rows when the request streams. A source that cannot even be opened or whose
// header is refused does not stream: the whole-picture path then fails it in its own words.
std::optional<TOpenedRows> OpenRows(const TConversionRequest& request)
{
    if (!TargetTakesRows(request)) return std::nullopt;
    const TGraphicClass graphicClass = GraphicClassOf(request.Source);
    const bool jpeg = graphicClass == &TJPEGImage::Class;
    const bool png = graphicClass == &TGLDPNG::Class;
    const bool bmp = graphicClass == &TBitmap::Class;
    if (!jpeg && !png && !bmp) return std::nullopt;
    // The try covers opening the file and building the reader. Damage met later, while rows are
    // read, lies outside it and reaches the caller as an exception.
    try {
        TOpenedRows opened;
        opened.File = std::make_unique<TFileStream>(request.Source, fmOpenRead | fmShareDenyWrite);
        if (jpeg) return JpegRows(std::move(opened), request.AutoOrient);
        if (png) return RowsOf<TGLDPNGRowReader>(std::move(opened));
        return RowsOf<TBmpRowReader>(std::move(opened));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the whole-picture writers give each target of the source's metadata.
TMetadataWarnings WriteRows(TRowSource& rows, const TPictureMetadata& source, TStream& target,
                            const TConversionRequest& request)
{
    switch (request.Kind) {
    case tkJpeg: {
        TPictureMetadata metadata = MetadataForTarget(source, request.Metadata);
        WriteJpegFromRows(rows, target, ClampJpegQuality(request.Jpeg.Quality), request.Jpeg.Progressive,
                          metadata);
        return metadata.Warnings;
    }
    case tkPng: {
        TPictureMetadata metadata = MetadataForTarget(source, request.Metadata);
        WritePngFromRows(rows, target, metadata);
        return metadata.Warnings;
    }
    // Only tkBitmap gets here, as TargetTakesRows lets through no kind besides it and the two
    // above.
    default:
        // A BMP file holds only the density of all the metadata.
        WriteBmpFromRows(rows, target,
                         request.Metadata == TMetadataChoice::None ? std::nullopt : source.Resolution);
        return {};
    }
}

TMetadataWarnings WriteTarget(TRowSource& rows, const TPictureMetadata& source, const TConversionRequest& request)
{
    TAtomicFileStream target(request.Target);
    TMetadataWarnings warnings = WriteRows(rows, source, target, request);
    // Not reached when WriteRows throws, so a half-written target does not replace an existing
    // file.
    target.Commit();
    return warnings;
}

void HandOver(TKeptRowSource& kept, TPicture& picture)
{
    // The bitmap lives only until this function returns, so SetGraphic has to have taken what it
    // needs by then.
    const std::unique_ptr<TBitmap> bitmap = kept.TakePicture();
    picture.SetGraphic(bitmap.get());
}

}  // namespace

TMetadataWarnings ConvertWhole(const TConversionRequest& request, TPicture& picture)
{
    picture.AutoOrient = request.AutoOrient;
    switch (request.Kind) {
    case tkJpeg: return SaveAsJpeg(picture, request.Source, request.Target, request.Jpeg, request.Metadata);
    case tkPng: return SaveAsPng(picture, request.Source, request.Target, request.Metadata);
    default: return SaveAsBitmap(picture, request.Source, request.Target, request.Resize, request.Metadata);
    }
}

bool ConvertsByRows(const TConversionRequest& request)
{
    // The opened source is dropped again at once; ConvertByRows opens it afresh and decides for
    // itself.
    return OpenRows(request).has_value();
}

std::optional<TMetadataWarnings> ConvertByRows(const TConversionRequest& request)
{
    std::optional<TOpenedRows> opened = OpenRows(request);
    if (!opened) return std::nullopt;
    return WriteTarget(*opened->Rows, opened->Metadata, request);
}

std::optional<TMetadataWarnings> ConvertByRowsKeeping(const TConversionRequest& request, TPicture& picture)
{
    std::optional<TOpenedRows> opened = OpenRows(request);
    if (!opened) return std::nullopt;
    TKeptRowSource kept(*opened->Rows, [&picture](TObject* sender, TProgressStage stage, uint8_t percent,
                                                 bool redraw, const TRect& rect, const std::string& message) {
        picture.Progress(sender, stage, percent, redraw, rect, message);
    });
    TMetadataWarnings warnings;
    try {
        warnings = WriteTarget(kept, opened->Metadata, request);
    } catch (...) {
        // A failed source has no full picture to give, so picture is left as it was.
        if (kept.SourceFailed()) throw;
        // The target failed: the picture is read all the same, and a source that fails now
        // raises its own failure instead.
        kept.ReadRest();
        HandOver(kept, picture);
        // Raises the target's failure, which is still the current exception once ReadRest and
        // HandOver have returned.
        throw;
    }
    HandOver(kept, picture);
    return warnings;
}

TMetadataWarnings ConvertShowing(const TConversionRequest& request, TPicture& picture)
{
    // Only an empty result falls through to ConvertWhole; a failure while streaming passes to the
    // caller without a second attempt.
    if (auto warnings = ConvertByRowsKeeping(request, picture)) return *warnings;
    return ConvertWhole(request, picture);
}
