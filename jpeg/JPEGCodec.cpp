/*
 * Runs libjpeg compressions and decompressions so that its errors come back as return codes. The
 * Run functions that call the library set a jump point in the job's error manager, and the
 * callbacks reach their own state by casting libjpeg's pointers back to the larger structs. An
 * encoding pulls strips through Rows and pushes bytes out through Output. A decoding goes from
 * header to start to rows while the source records when its input ran dry; Truncated and
 * RaiseIfDecodingFailed judge that record afterwards.
 */
#include "JPEGCodec.h"

#include <algorithm>
#include <iterator>

#include <jerror.h>

#include "JPEG.h"
#include "Streams.h"

namespace {

extern "C" void JumpOnError(j_common_ptr info)
{
    // The cast holds because Manager is the first member of TJpegErrorManager; the destination and
    // source structs rely on the same layout.
    auto* error = reinterpret_cast<TJpegErrorManager*>(info->err);
    error->Code = info->err->msg_code;
    // libjpeg requires that an error exit does not return. The jump lands at the setjmp armed
    // last, whose function must still be running.
    std::longjmp(error->Jump, 1);
}

// Damaged data decodes as libjpeg makes of it. Only the warnings that it filled in missing data
// count: after the data ran out they tell of rows that are not in the file.
extern "C" void CountFilledInWarnings(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    // Warnings arrive with level -1, trace messages with 0 or more.
    if (level < 0 && (code == JWRN_HIT_MARKER || code == JWRN_MUST_RESYNC))
        ++reinterpret_cast<TJpegErrorManager*>(info->err)->FilledInWarnings;
}

jpeg_error_mgr* InstallErrorManager(TJpegErrorManager& error)
{
    // jpeg_std_error fills in every handler, so the two replacements must follow it.
    jpeg_error_mgr* manager = jpeg_std_error(&error.Manager);
    manager->error_exit = JumpOnError;
    manager->emit_message = CountFilledInWarnings;
    error.Code = 0;
    error.Interrupted = false;
    error.FilledInWarnings = 0;
    return manager;
}

}  // namespace

namespace {

TJpegEncodeJob& JobOf(j_compress_ptr info)
{
    return *reinterpret_cast<TJpegDestination*>(info->dest)->Job;
}

extern "C" void StartDestination(j_compress_ptr info)
{
    TJpegEncodeJob& job = JobOf(info);
    info->dest->next_output_byte = job.Buffer;
    info->dest->free_in_buffer = job.BufferSize;
}

// libjpeg cannot be told that the output failed; the error exit leaves its calls instead.
void StopOnOutputFailure(j_compress_ptr info, bool written)
{
    if (written) return;
    // Marks the stop as the callback's failure, since the error code alone would read as an
    // ordinary libjpeg write error.
    JobOf(info).Error.Interrupted = true;
    ERREXIT(info, JERR_FILE_WRITE);
}

extern "C" boolean EmptyDestination(j_compress_ptr info)
{
    TJpegEncodeJob& job = JobOf(info);
    // The whole buffer goes out: libjpeg calls this when it is full, and free_in_buffer need not
    // be up to date then.
    StopOnOutputFailure(info, job.Output(job, job.Buffer, job.BufferSize));
    info->dest->next_output_byte = job.Buffer;
    info->dest->free_in_buffer = job.BufferSize;
    return TRUE;
}

extern "C" void EndDestination(j_compress_ptr info)
{
    TJpegEncodeJob& job = JobOf(info);
    // The last buffer is usually part full: with 4096 bytes and 1000 still free, 3096 are written.
    const size_t used = job.BufferSize - info->dest->free_in_buffer;
    if (used > 0) StopOnOutputFailure(info, job.Output(job, job.Buffer, used));
}

void InstallDestination(TJpegEncodeJob* job)
{
    TJpegDestination& destination = job->Destination;
    destination.Manager.init_destination = StartDestination;
    destination.Manager.empty_output_buffer = EmptyDestination;
    destination.Manager.term_destination = EndDestination;
    destination.Job = job;
    job->Info.dest = &destination.Manager;
}

void SetUpCompression(TJpegEncodeJob* job)
{
    jpeg_compress_struct* info = &job->Info;
    info->image_width = static_cast<JDIMENSION>(job->Width);
    info->image_height = static_cast<JDIMENSION>(job->Height);
    info->input_components = 3;
    info->in_color_space = JCS_EXT_BGR;
    // Needs in_color_space set already, and resets quality, sampling and density, so every setting
    // below has to come after it.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, job->Settings.Quality, TRUE);
    if (job->Settings.Grayscale) jpeg_set_colorspace(info, JCS_GRAYSCALE);
    // The scan script depends on the number of components, so the colour space must be final by
    // now.
    if (job->Settings.Progressive) jpeg_simple_progression(info);
    if (job->Settings.OptimizeCoding) info->optimize_coding = TRUE;
    if (job->Settings.ChromaFactorX > 0 && !job->Settings.Grayscale) {
        // Chroma keeps the default factors of 1 by 1, so 2 and 1 here halve it across only. A grey
        // picture has no chroma to reduce.
        info->comp_info[0].h_samp_factor = job->Settings.ChromaFactorX;
        info->comp_info[0].v_samp_factor = job->Settings.ChromaFactorY;
    }
    if (job->HasDensity) {
        info->density_unit = job->Density.Unit;
        info->X_density = job->Density.X;
        info->Y_density = job->Density.Y;
    }
}

}  // namespace

int RunJpegEncode(TJpegEncodeJob* job)
{
    jpeg_compress_struct* info = &job->Info;
    info->err = InstallErrorManager(job->Error);
    if (setjmp(job->Error.Jump)) {
        // Also valid when jpeg_create_compress itself failed: libjpeg then leaves its memory
        // manager null and the destroy skips it.
        jpeg_destroy_compress(info);
        return job->Error.Interrupted ? JpegEncodeInterrupted : job->Error.Code;
    }
    jpeg_create_compress(info);
    InstallDestination(job);
    SetUpCompression(job);
    jpeg_start_compress(info, TRUE);
    // libjpeg accepts markers only between the start and the first scanline.
    for (size_t i = 0; i < job->MarkerCount; ++i) {
        const TJpegMarker& marker = job->Markers[i];
        jpeg_write_marker(info, marker.Code, reinterpret_cast<const JOCTET*>(marker.Data.data()),
                          static_cast<unsigned>(marker.Data.size()));
    }
    while (info->next_scanline < info->image_height) {
        // The last strip may be shorter: 100 rows in strips of 16 make six full strips and one of
        // 4.
        const auto count = static_cast<int>(std::min<JDIMENSION>(
            static_cast<JDIMENSION>(job->StripRows), info->image_height - info->next_scanline));
        // Runs between libjpeg's calls, so a failure can clean up and return without the error
        // exit.
        if (!job->Rows(*job, count)) {
            jpeg_destroy_compress(info);
            return JpegEncodeInterrupted;
        }
        // libjpeg only reads the rows it is given, and takes them all: the destination never
        // suspends.
        jpeg_write_scanlines(info, const_cast<JSAMPARRAY>(job->Strip), static_cast<JDIMENSION>(count));
    }
    jpeg_finish_compress(info);
    jpeg_destroy_compress(info);
    return 0;
}

TJpegDecodeJob::~TJpegDecodeJob()
{
    // Info is not initialised by the job, so it may be destroyed only once libjpeg has created it.
    // The decoding functions leave this cleanup to the destructor, also after errors.
    if (Created) jpeg_destroy_decompress(&Info);
}

namespace {

// Chooses the output the graphic can hold for the file's colour space and the settings.
void ChooseOutput(TJpegDecodeJob* job)
{
    jpeg_decompress_struct* info = &job->Info;
    job->Output = JpegOutputOf(*info, job->Settings);
    switch (job->Output) {
    case TJpegOutput::Cmyk: info->out_color_space = JCS_CMYK; break;
    case TJpegOutput::Bgr: info->out_color_space = JCS_EXT_BGR; break;
    case TJpegOutput::Indexed:
        info->out_color_space = job->Settings.Grayscale || info->num_components == 1 ? JCS_GRAYSCALE
                                                                                      : JCS_EXT_BGR;
        info->quantize_colors = TRUE;
        // The same limit as JPEGQuantizedColors; the two have to change together.
        info->desired_number_of_colors = 236;
        break;
    }
}

TJpegSource& SourceOf(j_decompress_ptr info)
{
    return *reinterpret_cast<TJpegSource*>(info->src);
}

extern "C" void StartSource(j_decompress_ptr) {}

extern "C" boolean SupplyEndOfImage(j_decompress_ptr info)
{
    static const JOCTET endOfImage[2] = {0xFF, JPEG_EOI};
    TJpegSource& source = SourceOf(info);
    // libjpeg can ask again after the end, and only the first time tells what was lost.
    if (!source.RanOut) {
        source.RanOut = true;
        source.FilledInWarningsBeforeRunningOut =
            reinterpret_cast<const TJpegErrorManager*>(info->err)->FilledInWarnings;
        // output_height is 0 until the decompression starts, so running out during the header
        // counts as before the last row.
        source.ArithmeticDataEndedBeforeLastRow =
            info->arith_code && (info->output_height == 0 || info->output_scanline < info->output_height);
    }
    source.Manager.next_input_byte = endOfImage;
    source.Manager.bytes_in_buffer = sizeof endOfImage;
    return TRUE;
}

extern "C" void SkipBytes(j_decompress_ptr info, long count)
{
    jpeg_source_mgr& manager = SourceOf(info).Manager;
    if (count <= 0) return;
    // Skipping exactly the bytes left is not running out: it leaves 0, and the next request
    // decides.
    if (static_cast<unsigned long>(count) > manager.bytes_in_buffer) {
        SupplyEndOfImage(info);
        return;
    }
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= static_cast<size_t>(count);
}

// A failed read stops the decoding through the error exit, from this C frame that owns nothing.
extern "C" boolean FillFromStream(j_decompress_ptr info)
{
    TJpegSource& source = SourceOf(info);
    const size_t count = source.Input->Fill();
    if (source.Input->Failure) {
        // error_exit reads the code from here and jumps away, so the lines below see only
        // successful reads. The stream's own exception stays in Failure.
        info->err->msg_code = JERR_FILE_READ;
        (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    }
    if (count == 0) return SupplyEndOfImage(info);
    source.Manager.next_input_byte = source.Input->Buffer.get();
    source.Manager.bytes_in_buffer = count;
    return TRUE;
}

// As SkipBytes: data skipped past the end runs out.
extern "C" void SkipInStream(j_decompress_ptr info, long count)
{
    TJpegSource& source = SourceOf(info);
    jpeg_source_mgr& manager = source.Manager;
    if (count <= 0) return;
    auto left = static_cast<unsigned long>(count);
    // With 1000 bytes left and buffers of 4096, skipping 6000 leaves 5000, then 904, and ends 904
    // bytes into the third buffer.
    while (left > manager.bytes_in_buffer) {
        left -= manager.bytes_in_buffer;
        manager.bytes_in_buffer = 0;
        FillFromStream(info);
        // The buffer now holds the end-of-image marker, which libjpeg must still read.
        if (source.RanOut) return;
    }
    manager.next_input_byte += left;
    manager.bytes_in_buffer -= left;
}

extern "C" void EndSource(j_decompress_ptr) {}

void InstallSource(TJpegDecodeJob* job)
{
    TJpegSource& source = job->Source;
    const bool streamed = job->Input != nullptr;
    source.Manager.init_source = StartSource;
    source.Manager.fill_input_buffer = streamed ? FillFromStream : SupplyEndOfImage;
    source.Manager.skip_input_data = streamed ? SkipInStream : SkipBytes;
    source.Manager.resync_to_restart = jpeg_resync_to_restart;
    source.Manager.term_source = EndSource;
    source.Manager.next_input_byte = streamed ? nullptr : job->Data;
    // A stream starts with no bytes, which makes libjpeg's first read call FillFromStream.
    source.Manager.bytes_in_buffer = streamed ? 0 : job->Size;
    source.Input = job->Input;
    source.RanOut = false;
    source.FilledInWarningsBeforeRunningOut = 0;
    source.ArithmeticDataEndedBeforeLastRow = false;
    job->Info.src = &source.Manager;
}

bool CoefficientsIncomplete(const int (&bits)[DCTSIZE2])
{
    // A coefficient that no scan has sent stands at -1 and one with bits still to come above 0, so
    // both count as incomplete.
    return std::any_of(std::begin(bits), std::end(bits), [](int bit) { return bit != 0; });
}

// libjpeg keeps a component's quantisation table once a scan covers it, and counts down each
// coefficient's successive-approximation bit to 0 as a progression completes.
bool ScansMissing(const jpeg_decompress_struct& info)
{
    for (int c = 0; c < info.num_components; ++c) {
        if (info.comp_info[c].quant_table == nullptr) return true;
        // coef_bits is null for files that are not progressive, which leaves only the table test.
        if (info.coef_bits != nullptr && CoefficientsIncomplete(info.coef_bits[c])) return true;
    }
    return false;
}

}  // namespace

bool Truncated(const TJpegDecodeJob& job)
{
    const TJpegSource& source = job.Source;
    if (!source.RanOut) return false;
    // Running out alone proves no loss. With 2 warnings when the data ended, a final count of 2
    // adds nothing, while 3 means truncated.
    return job.Error.Code != 0 || job.Error.FilledInWarnings > source.FilledInWarningsBeforeRunningOut ||
           source.ArithmeticDataEndedBeforeLastRow || job.ScansMissing;
}

int RunJpegReadSize(TJpegDecodeJob* job)
{
    jpeg_decompress_struct* info = &job->Info;
    // Must precede the create call, which can already report an error.
    info->err = InstallErrorManager(job->Error);
    if (setjmp(job->Error.Jump)) return job->Error.Code;
    if (!job->Created) {
        jpeg_create_decompress(info);
        job->Created = true;
    }
    InstallSource(job);
    // Has to come before the header is read, because libjpeg discards markers it was not told to
    // keep.
    if (job->SaveMarkers) SaveMetadataMarkers(*info);
    jpeg_read_header(info, TRUE);
    job->Width = static_cast<int>(info->image_width);
    job->Height = static_cast<int>(info->image_height);
    return 0;
}

int RunJpegDecodeHeader(TJpegDecodeJob* job)
{
    const int code = RunJpegReadSize(job);
    if (code != 0) return code;
    return RunJpegStartDecompress(job);
}

int RunJpegStartDecompress(TJpegDecodeJob* job)
{
    jpeg_decompress_struct* info = &job->Info;
    // Each step arms the jump again: the frame that armed it before has returned, and jumping into
    // it would be undefined.
    if (setjmp(job->Error.Jump)) return job->Error.Code;
    // Reading the header resets these fields to defaults and the start uses them, so they can only
    // be set in between.
    info->scale_num = 1;
    info->scale_denom = job->Settings.ScaleDenominator;
    info->do_block_smoothing = job->Settings.Smoothing ? TRUE : FALSE;
    if (job->Settings.FastDct) {
        info->dct_method = JDCT_IFAST;
        info->do_fancy_upsampling = FALSE;
        info->dither_mode = JDITHER_ORDERED;
    }
    ChooseOutput(job);
    jpeg_start_decompress(info);
    // Known only now, and only until the finish frees libjpeg's picture memory.
    job->ScansMissing = ScansMissing(*info);
    // Replaces the file's size with the scaled one, rounded up: a width of 1001 at denominator 8
    // becomes 126.
    job->Width = static_cast<int>(info->output_width);
    job->Height = static_cast<int>(info->output_height);
    return 0;
}

int RunJpegDecodeRows(TJpegDecodeJob* job)
{
    jpeg_decompress_struct* info = &job->Info;
    if (setjmp(job->Error.Jump)) return job->Error.Code;
    while (info->output_scanline < info->output_height) {
        // One call may return fewer rows than asked, so the pointers advance with output_scanline.
        JSAMPARRAY rows = const_cast<JSAMPARRAY>(job->Rows + info->output_scanline);
        if (jpeg_read_scanlines(info, rows, info->output_height - info->output_scanline) == 0) break;
    }
    // Stored before the finish, which can itself jump out on an error.
    job->RowsDone = static_cast<int>(info->output_scanline);
    jpeg_finish_decompress(info);
    return 0;
}

int RunJpegReadRows(TJpegDecodeJob* job, int count)
{
    jpeg_decompress_struct* info = &job->Info;
    if (setjmp(job->Error.Jump)) return job->Error.Code;
    const JDIMENSION last = info->output_scanline + static_cast<JDIMENSION>(count);
    int done = 0;
    while (info->output_scanline < last) {
        // Rows starts again at 0 on each call: if 32 rows are done and 16 are asked for, picture
        // rows 32 to 47 go into Rows[0] to Rows[15].
        JSAMPARRAY rows = const_cast<JSAMPARRAY>(job->Rows + done);
        const JDIMENSION read = jpeg_read_scanlines(info, rows, last - info->output_scanline);
        if (read == 0) break;
        done += static_cast<int>(read);
    }
    job->RowsDone = static_cast<int>(info->output_scanline);
    // libjpeg raises an error when finished with rows unread, so this waits for the last one.
    if (info->output_scanline == info->output_height) jpeg_finish_decompress(info);
    return 0;
}

TJpegOutput JpegOutputOf(const jpeg_decompress_struct& info, const TJpegDecodeSettings& settings)
{
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    if (cmyk && !settings.Grayscale) return TJpegOutput::Cmyk;
    const bool grey = settings.Grayscale || info.num_components == 1;
    // Grey output is indexed even when Quantize is off.
    return grey || settings.Quantize ? TJpegOutput::Indexed : TJpegOutput::Bgr;
}

size_t TJpegStreamInput::Fill() noexcept
{
    try {
        return static_cast<size_t>(Stream->Read(Buffer.get(), static_cast<int64_t>(BufferSize)));
    } catch (...) {
        // An exception must not unwind through libjpeg's C frames, so it waits here for
        // RaiseIfDecodingFailed.
        Failure = std::current_exception();
        return 0;
    }
}

void RaiseIfFailed(int code)
{
    if (code != 0) RaiseJpegError(code);
}

void RaiseIfDecodingFailed(const TJpegDecodeJob& job, int code)
{
    // Checked first, so that the caller gets the stream's own exception rather than libjpeg's read
    // error.
    if (job.Input != nullptr && job.Input->Failure) std::rethrow_exception(job.Input->Failure);
    // Comes before the code is looked at, because a truncated file can decode with code 0.
    if (Truncated(job)) throw EJPEG("JPEG data truncated: the file ends before the last row");
    RaiseIfFailed(code);
}
