/*
 * Takes in a whole metafile as bytes, works out which of three layouts it has and checks that its
 * record sizes lead from one record to the next up to an end record. Loading runs from the stream
 * into a buffer, then through ReadLayout to one reader per layout, which reports the kind, the
 * start of the records and a size in pixels. The object takes over the buffer and these results
 * only once all checks have passed. Painting is left to one renderer function, shared by all
 * metafiles, which must be installed before Draw is called.
 */
#include "Metafile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

#include "ByteOrder.h"
#include "Canvas.h"
#include "Exceptions.h"
#include "SafeSize.h"
#include "Streams.h"

const TGraphicClassInfo TMetafile::Class{"TMetafile", &TGraphic::Class, CreateGraphic<TMetafile>};

namespace {

TMetafileRenderer Renderer = nullptr;

// No metafile comes near this; a larger one is refused before anything is allocated for it.
constexpr int64_t MaxMetafileBytes = int64_t{256} << 20;

constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr size_t PlaceableHeaderBytes = 22;
constexpr size_t WmfHeaderBytes = 18;
constexpr uint16_t WmfHeaderWords = 9;
constexpr size_t WmfRecordHeaderBytes = 6;
constexpr uint16_t META_EOF = 0x0000;
constexpr uint16_t META_SETWINDOWEXT = 0x020C;

constexpr uint32_t EMR_HEADER = 1;
constexpr uint32_t EMR_EOF = 14;
constexpr size_t EmfSignatureOffset = 40;
constexpr uint32_t EmfSignature = 0x464D4520;  // " EMF"
// The header up to szlMillimeters: the part that every writer fills in.
constexpr uint32_t EmfHeaderBytes = 88;
constexpr size_t EmfRecordHeaderBytes = 8;

constexpr int ScreenPixelsPerInch = 96;
constexpr int HundredthMillimetresPerInch = 2540;

[[noreturn]] void Fail(const std::string& detail)
{
    throw EInvalidGraphic("Invalid metafile: " + detail);
}

// The four readers do no range check: a caller must first make sure that offset plus the width of
// the value lies within data.
uint16_t ReadU16(const std::vector<uint8_t>& data, size_t offset)
{
    return LoadLE16(&data[offset]);
}

int16_t ReadI16(const std::vector<uint8_t>& data, size_t offset)
{
    return static_cast<int16_t>(ReadU16(data, offset));
}

uint32_t ReadU32(const std::vector<uint8_t>& data, size_t offset)
{
    return LoadLE32(&data[offset]);
}

int32_t ReadI32(const std::vector<uint8_t>& data, size_t offset)
{
    return static_cast<int32_t>(ReadU32(data, offset));
}

std::vector<uint8_t> ReadRestOfStream(TStream& stream)
{
    if (BytesLeft(stream) > MaxMetafileBytes) Fail("the file is larger than 256 MiB");
    return ReadToEnd(stream);
}

// Sizes from hostile headers can exceed int.
int ClampToInt(int64_t size)
{
    // A negative size becomes 0, as with bounds whose right edge lies well left of the left one.
    return static_cast<int>(std::clamp<int64_t>(size, 0, INT_MAX));
}

// length * numerator / denominator rounded to the nearest pixel; a flipped extent still has a
// size.
int ScaleToPixels(int64_t length, int64_t numerator, int64_t denominator)
{
    // Half the denominator is added so that the integer division rounds: 21000 hundredths of a
    // millimetre give (21000 * 96 + 1270) / 2540 = 794 pixels. The denominator must not be 0.
    return ClampToInt((std::abs(length) * numerator + denominator / 2) / denominator);
}

struct TMetafileLayout {
    TMetafileKind Kind = TMetafileKind::None;
    size_t RecordsOffset = 0;
    int Width = 0;
    int Height = 0;
};

void CheckWmfHeader(const std::vector<uint8_t>& data, size_t offset)
{
    if (!RangeFits(offset, WmfHeaderBytes, data.size()))
        Fail("the file is shorter than its header");
    const uint16_t type = ReadU16(data, offset);
    if ((type != 1 && type != 2) || ReadU16(data, offset + 2) != WmfHeaderWords)
        Fail("not a metafile");
}

// Walks the records from offset to the end record. The result is the extent (x, y) of the last
// META_SETWINDOWEXT record, if there is one.
std::optional<TPoint> WalkWmfRecords(const std::vector<uint8_t>& data, size_t offset)
{
    std::optional<TPoint> windowExtent;
    for (;;) {
        // Landing exactly on the end of the data means that the sizes added up but no end record
        // came, which deserves its own message.
        if (offset == data.size()) Fail("the records end without an end record");
        if (!RangeFits(offset, WmfRecordHeaderBytes, data.size()))
            Fail(Format("the record at offset %zu runs past the end of the file", offset));
        // Record sizes count 16-bit words and include the size and function fields.
        const uint64_t bytes = uint64_t{ReadU32(data, offset)} * 2;
        const uint16_t function = ReadU16(data, offset + 4);
        // A size of 0 would leave offset where it is and the loop would never end.
        if (bytes < WmfRecordHeaderBytes)
            Fail(Format("the record at offset %zu is shorter than its header", offset));
        if (!RangeFits(offset, bytes, data.size()))
            Fail(Format("the record at offset %zu runs past the end of the file", offset));
        // Tested only after the size checks, so the end record itself must fit in the file too.
        // Bytes after it are not looked at.
        if (function == META_EOF) return windowExtent;
        // The parameters stand in reverse order: y, then x.
        if (function == META_SETWINDOWEXT && bytes >= WmfRecordHeaderBytes + 4)
            windowExtent = TPoint{ReadI16(data, offset + 8), ReadI16(data, offset + 6)};
        offset += bytes;
    }
}

void WalkEmfRecords(const std::vector<uint8_t>& data)
{
    size_t offset = 0;
    for (;;) {
        if (offset == data.size()) Fail("the records end without an end record");
        if (!RangeFits(offset, EmfRecordHeaderBytes, data.size()))
            Fail(Format("the record at offset %zu runs past the end of the file", offset));
        const uint32_t type = ReadU32(data, offset);
        const uint32_t bytes = ReadU32(data, offset + 4);
        // The lower bound guarantees progress, as a size of 0 would repeat the same record for
        // ever. A size of 10 is refused as well, since it is not a multiple of 4.
        if (bytes < EmfRecordHeaderBytes || bytes % 4 != 0)
            Fail(Format("the record at offset %zu has a bad size (%u)", offset, bytes));
        if (!RangeFits(offset, bytes, data.size()))
            Fail(Format("the record at offset %zu runs past the end of the file", offset));
        if (type == EMR_EOF) return;
        offset += bytes;
    }
}

TMetafileLayout ReadPlaceableWmf(const std::vector<uint8_t>& data)
{
    if (data.size() < PlaceableHeaderBytes) Fail("the file is shorter than its header");
    // The checksum (at 20) is not checked: writers often get it wrong, and it guards nothing the
    // records depend on.
    const int left = ReadI16(data, 6);
    const int top = ReadI16(data, 8);
    const int right = ReadI16(data, 10);
    const int bottom = ReadI16(data, 12);
    const uint16_t unitsPerInch = ReadU16(data, 14);
    // ScaleToPixels divides by this value.
    if (unitsPerInch == 0) Fail("the header gives no units per inch");
    CheckWmfHeader(data, PlaceableHeaderBytes);
    const size_t recordsOffset = PlaceableHeaderBytes + WmfHeaderBytes;
    // Called only for its checks: the size comes from the header's box, so the window extent it
    // returns is dropped. A box 2880 units wide at 1440 units per inch gives 192 pixels.
    WalkWmfRecords(data, recordsOffset);
    return {TMetafileKind::PlaceableWmf, recordsOffset,
            ScaleToPixels(right - left, ScreenPixelsPerInch, unitsPerInch),
            ScaleToPixels(bottom - top, ScreenPixelsPerInch, unitsPerInch)};
}

TMetafileLayout ReadPlainWmf(const std::vector<uint8_t>& data)
{
    CheckWmfHeader(data, 0);
    const std::optional<TPoint> extent = WalkWmfRecords(data, WmfHeaderBytes);
    // This layout states no physical size. The window extent is taken as pixels, without its sign,
    // and a file that never sets one gets the size 0 by 0.
    if (!extent) return {TMetafileKind::Wmf, WmfHeaderBytes, 0, 0};
    return {TMetafileKind::Wmf, WmfHeaderBytes, std::abs(extent->X), std::abs(extent->Y)};
}

TMetafileLayout ReadEmf(const std::vector<uint8_t>& data)
{
    // The fields read below end at byte 40, and ReadLayout has already made sure of 44 bytes.
    if (ReadU32(data, 4) < EmfHeaderBytes) Fail("the header record is too short");
    WalkEmfRecords(data);
    // rclFrame, in 0.01 mm, is the picture's size as its author meant it. Without one, rclBounds
    // gives the size in device pixels, counting both of its edges.
    const int64_t frameWidth = int64_t{ReadI32(data, 32)} - ReadI32(data, 24);
    // Widened before the subtraction, because the difference of two 32-bit edges can exceed 32
    // bits.
    const int64_t frameHeight = int64_t{ReadI32(data, 36)} - ReadI32(data, 28);
    if (frameWidth > 0 && frameHeight > 0)
        return {TMetafileKind::Emf, 0,
                ScaleToPixels(frameWidth, ScreenPixelsPerInch, HundredthMillimetresPerInch),
                ScaleToPixels(frameHeight, ScreenPixelsPerInch, HundredthMillimetresPerInch)};
    // Edges 0 and 99 give 100 pixels; edges 0 and -1 give 0.
    const int64_t boundsWidth = int64_t{ReadI32(data, 16)} - ReadI32(data, 8) + 1;
    const int64_t boundsHeight = int64_t{ReadI32(data, 20)} - ReadI32(data, 12) + 1;
    return {TMetafileKind::Emf, 0, ClampToInt(boundsWidth), ClampToInt(boundsHeight)};
}

TMetafileLayout ReadLayout(const std::vector<uint8_t>& data)
{
    // Each test checks the length before it reads. The order of this test and the next does not
    // matter for valid files, as their first four bytes differ.
    if (data.size() >= 4 && ReadU32(data, 0) == PlaceableKey) return ReadPlaceableWmf(data);
    if (data.size() >= EmfSignatureOffset + 4 && ReadU32(data, 0) == EMR_HEADER &&
        ReadU32(data, EmfSignatureOffset) == EmfSignature)
        return ReadEmf(data);
    // Everything unrecognised ends up here, so CheckWmfHeader is what refuses a file of some other
    // format. A plain header cannot be caught by the test above: its first four bytes hold the
    // type and the header size, 0x00090001 for type 1, and not 1.
    return ReadPlainWmf(data);
}

}  // namespace

void TMetafile::Assign(TPersistent* source)
{
    if (source == nullptr) {
        // An empty vector and not a null pointer, because Data() dereferences data_ without a
        // test.
        data_ = std::make_shared<const std::vector<uint8_t>>();
        kind_ = TMetafileKind::None;
        recordsOffset_ = 0;
        width_ = 0;
        height_ = 0;
        Changed(this);
        return;
    }
    if (const auto* metafile = dynamic_cast<const TMetafile*>(source)) {
        // Sharing works because the bytes are const: loading into either object replaces its own
        // pointer and leaves the other's data alone.
        data_ = metafile->data_;
        kind_ = metafile->kind_;
        recordsOffset_ = metafile->recordsOffset_;
        width_ = metafile->width_;
        height_ = metafile->height_;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TMetafile::LoadFromStream(TStream& stream)
{
    // Reading and checking work on locals. An exception from here or from ReadLayout therefore
    // leaves the fields untouched.
    auto data = std::make_shared<const std::vector<uint8_t>>(ReadRestOfStream(stream));
    const TMetafileLayout layout = ReadLayout(*data);
    data_ = std::move(data);
    kind_ = layout.Kind;
    recordsOffset_ = layout.RecordsOffset;
    width_ = layout.Width;
    height_ = layout.Height;
    // Comes last, so that whoever is notified finds the data, kind and size already in agreement.
    Changed(this);
}

void TMetafile::SaveToStream(TStream& stream)
{
    if (Empty()) throw EInvalidGraphic("Cannot save an empty metafile");
    stream.WriteBuffer(data_->data(), static_cast<int64_t>(data_->size()));
}

void SetMetafileRenderer(TMetafileRenderer renderer)
{
    Renderer = renderer;
}

void TMetafile::Draw(TCanvas& canvas, const TRect& rect)
{
    // Tested before the early return below, so a missing renderer raises even for an empty
    // metafile or an empty rectangle.
    if (Renderer == nullptr) throw EInvalidGraphic("Drawing TMetafile pictures is not supported");
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    Renderer(*this, canvas, rect);
    canvas.Changed();
}

void TMetafile::SetWidth(int value)
{
    if (value < 0) throw EInvalidGraphic("The size of a metafile cannot be negative");
    // Returning here avoids a change notification for nothing. Otherwise only the display size
    // changes: the height stays as it is, with no regard to proportions, and the bytes that
    // SaveToStream writes are not affected.
    if (value == width_) return;
    width_ = value;
    Changed(this);
}

void TMetafile::SetHeight(int value)
{
    if (value < 0) throw EInvalidGraphic("The size of a metafile cannot be negative");
    if (value == height_) return;
    height_ = value;
    Changed(this);
}
