// The libjpeg calls of TJPEGImage. libjpeg reports errors by long-jumping out of the library, so
// every call runs in a frame that owns no C++ objects; the error code comes back as a value and
// becomes an exception in the caller.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include <jpeglib.h>

#include "JPEGMetadata.h"

class TStream;

struct TJpegErrorManager {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    int Code;
    // A callback of the caller failed and stopped libjpeg.
    bool Interrupted;
    // Warnings that libjpeg met a marker where it needed compressed data, and filled in zeros.
    int FilledInWarnings;
};

struct TJpegEncodeSettings {
    int Quality;
    bool Progressive;
    bool Grayscale;
    // Huffman tables made for the picture instead of the standard ones.
    bool OptimizeCoding = false;
    // The luminance's samples per chroma sample across and down (1 or 2); 0 keeps libjpeg's.
    int ChromaFactorX = 0;
    int ChromaFactorY = 0;
};

struct TJpegEncodeJob;

// Where a compression gets its rows and puts its bytes. Both run inside libjpeg's calls, so they
// must not raise: a failure returns false, and the encoder stops libjpeg and returns
// JpegEncodeInterrupted; the caller keeps what failed and raises it afterwards.
// Fills job.Strip[0 .. count - 1] with the next count rows (blue, green, red pixels).
using TJpegRowsProc = bool (*)(TJpegEncodeJob& job, int count);
// Takes the next size bytes of the file.
using TJpegBytesProc = bool (*)(TJpegEncodeJob& job, const uint8_t* data, size_t size);

// The encoder's output buffer, emptied through the job's Output callback.
struct TJpegDestination {
    jpeg_destination_mgr Manager;
    TJpegEncodeJob* Job;
};

// One compression, fed a strip of rows at a time. libjpeg keeps pointers into the job.
struct TJpegEncodeJob {
    TJpegEncodeJob() = default;
    TJpegEncodeJob(const TJpegEncodeJob&) = delete;
    TJpegEncodeJob& operator=(const TJpegEncodeJob&) = delete;

    jpeg_compress_struct Info{};
    TJpegErrorManager Error{};
    TJpegDestination Destination{};
    TJpegEncodeSettings Settings{};
    int Width = 0;
    int Height = 0;
    // Written after the JFIF header, in this order.
    const TJpegMarker* Markers = nullptr;
    size_t MarkerCount = 0;
    // The JFIF header's density; libjpeg's default (no unit, 1:1) when not given.
    bool HasDensity = false;
    TJfifDensity Density{};
    // Pointers to StripRows rows, which the Rows callback sets (at the latest on its first call,
    // when libjpeg has accepted the picture's size) and fills.
    uint8_t* const* Strip = nullptr;
    int StripRows = 0;
    TJpegRowsProc Rows = nullptr;
    // BufferSize bytes the encoder fills before handing them to Output.
    uint8_t* Buffer = nullptr;
    size_t BufferSize = 0;
    TJpegBytesProc Output = nullptr;
    // The caller's own state for its callbacks.
    void* Context = nullptr;
};

// What RunJpegEncode returns when a callback failed.
constexpr int JpegEncodeInterrupted = -1;

// 0, libjpeg's message code, or JpegEncodeInterrupted. libjpeg is destroyed on return.
int RunJpegEncode(TJpegEncodeJob* job);

struct TJpegDecodeSettings {
    bool Grayscale;
    bool Quantize;  // 8-bit output with a colour map
    bool FastDct;
    bool Smoothing;
    unsigned ScaleDenominator;
};

// A file read by libjpeg a buffer at a time instead of held whole. Fill never throws: a failed
// read is kept in Failure and the decoding stops with libjpeg's read error.
struct TJpegStreamInput {
    TStream* Stream = nullptr;
    std::unique_ptr<JOCTET[]> Buffer;
    size_t BufferSize = 0;
    std::exception_ptr Failure;
    // Bytes read into Buffer; 0 at the end of the stream or after a failure.
    size_t Fill() noexcept;
};

// The stored bytes, or a stream, as libjpeg's input. When the data runs out (libjpeg gets the
// stored bytes all at once, so any request for more means that) the source supplies an
// end-of-image marker, as libjpeg's own memory source does, and records when it happened.
// libjpeg reads ahead, so a file that lacks only its own end marker runs out too.
struct TJpegSource {
    jpeg_source_mgr Manager;
    TJpegStreamInput* Input;
    bool RanOut;
    // The error manager's FilledInWarnings when the data ran out: any later one means libjpeg
    // needed data that was not there.
    int FilledInWarningsBeforeRunningOut;
    // The data of an arithmetic-coded file ran out before its last output row. Its decoder reads
    // zeros past a marker without a warning, as a whole file lets it, so this is all that tells.
    bool ArithmeticDataEndedBeforeLastRow;
};

// What a decoding produces per pixel.
enum class TJpegOutput { Bgr, Indexed, Cmyk };

// One decoding in two steps: the header, then the rows into memory the caller provides.
struct TJpegDecodeJob {
    TJpegDecodeJob() = default;
    TJpegDecodeJob(const TJpegDecodeJob&) = delete;
    TJpegDecodeJob& operator=(const TJpegDecodeJob&) = delete;
    ~TJpegDecodeJob();

    jpeg_decompress_struct Info;
    TJpegErrorManager Error;
    TJpegSource Source;
    bool Created = false;
    TJpegDecodeSettings Settings;
    // The input: the stored bytes, or a stream when Input is set.
    const uint8_t* Data = nullptr;
    size_t Size = 0;
    TJpegStreamInput* Input = nullptr;
    // The header step keeps the markers ReadJpegMetadata reads.
    bool SaveMarkers = false;
    // Set by the header step.
    TJpegOutput Output = TJpegOutput::Bgr;
    int Width = 0;
    int Height = 0;
    // Given to the rows step: one pointer per output row.
    uint8_t* const* Rows = nullptr;
    // Set by the rows step: the rows it filled, from the top.
    int RowsDone = 0;
    // Set by the start, when libjpeg has read every scan of a multi-scan file: a component that no
    // scan covered, or a progression that stopped before the coefficients' last bit.
    bool ScansMissing = false;
};

// Whether the decoding failed or lost rows or scans because the data ended early: set after a
// call failed, or after the rows step.
bool Truncated(const TJpegDecodeJob& job);

// Reads the header and starts the decompression. 0, or libjpeg's message code.
int RunJpegDecodeHeader(TJpegDecodeJob* job);
// Reads all rows and finishes. 0, or libjpeg's message code.
int RunJpegDecodeRows(TJpegDecodeJob* job);
// Reads only the header for the picture's size. 0, or libjpeg's message code.
int RunJpegReadSize(TJpegDecodeJob* job);
// After RunJpegReadSize: starts the decompression as RunJpegDecodeHeader does. 0, or libjpeg's
// message code.
int RunJpegStartDecompress(TJpegDecodeJob* job);
// After the start: the next count rows into Rows[0 .. count - 1], then, once the last row is
// read, the end of the decompression. 0, or libjpeg's message code.
int RunJpegReadRows(TJpegDecodeJob* job, int count);

// What a decompression gives for the file's colour space and the settings (its header read).
TJpegOutput JpegOutputOf(const jpeg_decompress_struct& info, const TJpegDecodeSettings& settings);

// EJPEG with libjpeg's message code when code is not 0.
void RaiseIfFailed(int code);
// A decoding that lost rows or scans because the data ended early fails as truncated, whatever
// libjpeg filled in; otherwise as RaiseIfFailed.
void RaiseIfDecodingFailed(const TJpegDecodeJob& job, int code);
