// TNkDIB: the graphic class over a shared DIB body.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Gdi.h"
#include "NkDIBInternal.h"

// Implements a graphic whose picture lives in a reference-counted body that several graphics can
// share. Assigning one such graphic to another only raises the count, and a method that edits the
// body in place first calls UniqueDIB to get a private copy. Methods that replace the whole
// picture build a new body aside and swap it in through InstallBody, so a failure while building
// leaves the old picture in place. After either kind of change, UpdatePaletteModified moves the
// body's palette flag to the graphic, which requires a body with a single owner. Drawing goes
// straight to the canvas in normal mode, or through a temporary DIB of the target size in the
// halftone modes.
const TGraphicClassInfo TNkDIB::Class{"TNkDIB", &TNkGraphic::Class, CreateGraphic<TNkDIB>};

namespace {

// Restores a canvas's stretch mode, and its palette when one was selected, however drawing ends.
class TSavedDeviceContext {
public:
    explicit TSavedDeviceContext(TCanvas& canvas) : canvas_(canvas) {}
    ~TSavedDeviceContext()
    {
        // The flags limit the restoring to what was really changed, so a canvas with no palette
        // selected keeps its own.
        if (modeSet_) SetStretchBltMode(canvas_, mode_);
        if (paletteSelected_) SelectPalette(canvas_, palette_, true);
    }
    TSavedDeviceContext(const TSavedDeviceContext&) = delete;
    TSavedDeviceContext& operator=(const TSavedDeviceContext&) = delete;

    void SelectBackgroundPalette(HPALETTE palette)
    {
        // Passing true selects the palette as a background one, so realizing it maps to colours
        // already in the system palette where it can rather than taking entries from the
        // foreground.
        palette_ = SelectPalette(canvas_, std::move(palette), true);
        paletteSelected_ = true;
        RealizePalette(canvas_);
    }

    void SetStretchMode(int mode)
    {
        mode_ = SetStretchBltMode(canvas_, mode);
        modeSet_ = true;
    }

private:
    TCanvas& canvas_;
    HPALETTE palette_;
    bool paletteSelected_ = false;
    int mode_ = 0;
    bool modeSet_ = false;
};

// Uses the whole DIB as the source and returns the result of StretchDIBits, where 0 means that
// nothing was transferred. The source height is made absolute because biHeight is negative in a
// top-down DIB. A negative target width or height mirrors the picture.
int StretchWholeDIB(TCanvas& canvas, const TNkDIBRecord& dib, int x, int y, int width,
                    int height, uint32_t rop)
{
    return StretchDIBits(canvas, x, y, width, height, 0, 0, dib.Header().biWidth,
                         AbsoluteHeight(dib), dib.Bits, static_cast<size_t>(dib.ImageSize),
                         dib.BitmapInfo.Info(), DIB_RGB_COLORS, rop);
}

// The body's rows uncompressed, decoded by the engine's own converters so that a refusal of the
// data reaches the caller with its message; the drawing transfer would only fail without one.
// Plain bodies give an empty record and are drawn as they are.
TNkDIBRecord DecodedRecord(const TNkInternalDIB& body)
{
    // Callers test Bits of the result: null means that the body's own record is to be drawn.
    switch (body.GetPixelFormat()) {
    case nk4BitRLE: return Convert4BitRLETo4BitRGB(body.DIB, body.UseFMO);
    case nk8BitRLE: return Convert8BitRLETo8BitRGB(body.DIB, body.UseFMO);
    default: return {};
    }
}

// Run-length formats map to the plain depth of the same size, since their rows are decoded before
// they reach the bitmap. A format without a case raises an assertion.
TPixelFormat BitmapFormatOf(TNkPixelFormat format)
{
    switch (format) {
    case nk1Bit: return pf1bit;
    case nk4Bit:
    case nk4BitRLE: return pf4bit;
    case nk8Bit:
    case nk8BitRLE: return pf8bit;
    case nk24Bit: return pf24bit;
    default: RaiseAssertion("TNkDIB.AssignTo: Illegal PixelFormat", __FILE__, __LINE__);
    }
}

}  // namespace

// The new body must start with a RefCount of 1, or the assertion in UpdatePaletteModified would
// fail here.
TNkDIB::TNkDIB() : internalDIB_(new TNkInternalDIB(DefaultUseFMO))
{
    UpdatePaletteModified();
}

TNkDIB::~TNkDIB()
{
    if (internalDIB_ != nullptr) ReleaseInternalDIB();
}

// Gives the body after asserting that there is one; each caller passes its own message so that a
// failure names the method. The body can be changed even through a const graphic, which GetPalette
// relies on to cache its handle.
TNkInternalDIB& TNkDIB::Body(const char* assertion) const
{
    VESK_ASSERT(internalDIB_ != nullptr, assertion);
    return *internalDIB_;
}

// Gives up this graphic's share and deletes the body only when no other graphic holds it. The
// pointer is cleared, so a caller must install another body before using the graphic again.
void TNkDIB::ReleaseInternalDIB()
{
    VESK_ASSERT(internalDIB_ != nullptr, "TNKDIB.ReleaseInternalDIB: InternalDIB should not be Nil");
    if (--internalDIB_->RefCount == 0) delete internalDIB_;
    internalDIB_ = nullptr;
}

// Takes over the new body and its count. Other graphics that share the old body keep it unchanged.
void TNkDIB::InstallBody(std::unique_ptr<TNkInternalDIB> body)
{
    if (internalDIB_ != nullptr) ReleaseInternalDIB();
    internalDIB_ = body.release();
}

// Copy on write: must run before any change to the body in place, or the change would show in
// every graphic sharing it. With a count of 1 nothing is copied. Otherwise the copy is completed
// before InstallBody drops the shared body, so with a count of 3 the old body ends at 2 and the
// copy has 1. The palette handle is not copied; GetPalette makes one from the colour table when
// needed.
void TNkDIB::UniqueDIB()
{
    TNkInternalDIB& shared = Body("TNkDIB.UniqueDIB: InternalDIB Should not be Nil");
    if (shared.RefCount == 1) return;
    auto copy = std::make_unique<TNkInternalDIB>(shared.UseFMO);
    copy->FreeDIB();
    TNkDIBRecord record = shared.DIB.Shape();
    record.Allocate(static_cast<size_t>(shared.DIB.ImageSize), shared.UseFMO);
    std::memcpy(record.Bits, shared.DIB.Bits, static_cast<size_t>(shared.DIB.ImageSize));
    copy->DIB = std::move(record);
    copy->Width = shared.Width;
    copy->Height = shared.Height;
    InstallBody(std::move(copy));
    UpdatePaletteModified();
}

// Passes the body's flag on once and clears it. The single owner is required because clearing the
// flag in a shared body would hide the change from the other graphics.
void TNkDIB::UpdatePaletteModified()
{
    VESK_ASSERT(internalDIB_ != nullptr && internalDIB_->RefCount == 1,
                "TNkDIB.UpdatePaletteModified RefCount Must be 1");
    if (!internalDIB_->PaletteModified) return;
    internalDIB_->PaletteModified = false;
    SetPaletteModified(true);
}

bool TNkDIB::GetEmpty() const
{
    Body("TNkDIB.GetEmpty: InternalDIB Should not be Nil");
    return false;
}

int TNkDIB::GetWidth() const
{
    return Body("TNkDIB.GetWidth: InternalDIB Should not be Nil").Width;
}

int TNkDIB::GetHeight() const
{
    return Body("TNkDIB.GetHeight: InternalDIB Should not be Nil").Height;
}

bool TNkDIB::UseFMO() const
{
    return Body("TNkDIB.GetUseFMO: InternalDIB Should not be Nil").UseFMO;
}

int TNkDIB::BitCount() const
{
    return Body("TNkDIB.GetBitCount: InternalDIB Should not be Nil").DIB.Header().biBitCount;
}

// Swaps in a new body of the given shape, so the old pixels are lost. The sizes come by value
// because callers read them from the body that InstallBody may delete.
void TNkDIB::ReplaceByBlank(int32_t width, int32_t height, int32_t colorCount, int32_t bitCount)
{
    auto blank = std::make_unique<TNkInternalDIB>(internalDIB_->UseFMO);
    blank->CreateDIB(width, height, colorCount, bitCount);
    InstallBody(std::move(blank));
    UpdatePaletteModified();
    SetModified(true);
}

// Setting the current width keeps the picture; any other positive width replaces it with a blank
// one of the same height, depth and colour count.
void TNkDIB::SetWidth(int value)
{
    const TNkInternalDIB& body = Body("TNkDIB.SetWidth: InternalDIB Should not be Nil");
    if (value <= 0) throw ENkDIBInvalidDIBPara("TNkDIB.SetWidth: Invalid Width");
    if (value == body.Width) return;
    ReplaceByBlank(value, body.Height, static_cast<int32_t>(body.DIB.Header().biClrUsed),
                   body.DIB.Header().biBitCount);
}

// Works like SetWidth, but only zero is refused here; a negative height goes on to CreateDIB.
void TNkDIB::SetHeight(int value)
{
    const TNkInternalDIB& body = Body("TNkDIB.SetWidth: InternalDIB Should not be Nil");
    if (value == 0) throw ENkDIBInvalidDIBPara("TNkDIB.SetWidth: Invalid Height");
    if (value == body.Height) return;
    ReplaceByBlank(body.Width, value, static_cast<int32_t>(body.DIB.Header().biClrUsed),
                   body.DIB.Header().biBitCount);
}

// Changes the depth by discarding the pixels, whereas SetPixelFormat converts them. The colour
// count is taken anew from the depth, because the old table's size belongs to the old depth.
void TNkDIB::SetBitCount(int value)
{
    const TNkInternalDIB& body = Body("TNkDIB.SetBitCount: InternalDIB Should not be Nil");
    if (value != 1 && value != 4 && value != 8 && value != 24)
        throw ENkDIBInvalidDIBPara("TNkDIB.SetBitCount: Invalid BitCount");
    if (value == body.DIB.Header().biBitCount) return;
    ReplaceByBlank(body.Width, body.Height,
                   static_cast<int32_t>(DefaultColorCount(static_cast<uint32_t>(value))), value);
}

// The halftone modes answer with their fixed palettes whatever the body holds, so code that needs
// the picture's own colours must switch to dmNormal first. In normal mode the handle is made from
// the colour table on first use and kept in the body, where sharing graphics find it too. A body
// without colours and without a handle gives null.
HPALETTE TNkDIB::GetPalette() const
{
    TNkInternalDIB& body = Body("TNkDIB.GetPalette: InternalDIB Should not be Nil");
    if (DrawMode == dmHalfTone) return HalfTonePalette();
    if (DrawMode == dmHalfToneBW) return BWPalette();
    if (!body.Palette && body.DIB.Header().biClrUsed > 0) body.Palette = GetPaletteFromDIBInfos(body.DIB);
    return body.Palette;
}

void TNkDIB::SetPalette(HPALETTE value)
{
    Body("TNkDIB.SetPalette: InternalDIB Should not be Nil");
    // The header and colour table are written in place below, so the body must be private first.
    // References to it are taken only afterwards, since this call may replace it.
    UniqueDIB();
    TNkInternalDIB& body = *internalDIB_;
    BITMAPINFOHEADER& header = body.DIB.Header();
    if (!value) {
        // An indexed DIB keeps its colour count: its pixels still need the table, and a file
        // without it would not read back.
        if (header.biBitCount > 8) header.biClrUsed = 0;
    } else {
        PALETTEENTRY entries[256];
        const unsigned count = GetPaletteEntries(value, 0, 256, entries);
        if (count == 0) throw ENkDIBInvalidPalette("TNkDIB.SetPalette: Invalid Palette");
        header.biClrUsed = count;
        // A palette entry stores red first and RGBQUAD stores blue first, hence the reversed
        // order.
        for (unsigned i = 0; i < count; ++i)
            body.DIB.BitmapInfo.bmiColors[i] = RGBQUAD{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    }
    body.Palette = std::move(value);
    body.PaletteModified = true;
    UpdatePaletteModified();
    SetModified(true);
}

TNkPixelFormat TNkDIB::PixelFormat() const
{
    return Body("TNkDIB.GetPixelFormat: InternalDIB Should not be Nil").GetPixelFormat();
}

// Looks the conversion up in the table and, when it is listed, resets the counter and announces
// the start. The result tells the caller whether to send the matching end; conversions not listed
// send neither.
bool TNkDIB::StartProgress(TNkPixelFormat current, TNkPixelFormat target)
{
    struct TReported {
        TNkPixelFormat Current;
        TNkPixelFormat Target;
        const char* Message;
        int32_t Total;
    };
    static const TReported reported[] = {
        {nk24Bit, nk4Bit, "PixelFormat 24Bit -> 4Bit", 16},
        {nk24Bit, nk4BitRLE, "PixelFormat 24Bit -> 4BitRLE", 16},
        {nk24Bit, nk8Bit, "PixelFormat 24Bit -> 8Bit", 256},
        {nk24Bit, nk8BitRLE, "PixelFormat 24Bit -> 8BitRLE", 256},
        {nk8Bit, nk4Bit, "PixelFormat 8Bit -> 4Bit", 16},
        {nk8Bit, nk4BitRLE, "PixelFormat 8Bit -> 4BitRLE", 16},
        {nk8BitRLE, nk4Bit, "PixelFormat 8BitRLE -> 4Bit", 16},
        {nk8BitRLE, nk4BitRLE, "PixelFormat 8BitRLE -> 4BitRLE", 16},
    };
    for (const TReported& entry : reported) {
        if (entry.Current != current || entry.Target != target) continue;
        progressMessage_ = entry.Message;
        progressTotal_ = entry.Total;
        progressCount_ = 0;
        SendProgress(psStarting, 0, false);
        return true;
    }
    return false;
}

// Called back by the converter for each step. With a total of 16, step 1 reports 6 percent and
// step 15 reports 93; step 16 reports nothing, as the 100 is left to the ending message.
void TNkDIB::ProgressStep()
{
    ++progressCount_;
    if (progressCount_ >= progressTotal_) return;
    SendProgress(psRunning, static_cast<uint8_t>(progressCount_ * 100 / progressTotal_), false);
}

void TNkDIB::SendProgress(TProgressStage stage, uint8_t percent, bool redraw)
{
    Progress(this, stage, percent, redraw, Rect(0, 0, Width(), Height()), progressMessage_);
}

void TNkDIB::SetPixelFormat(TNkPixelFormat value)
{
    const TNkPixelFormat current = Body("TNkDIB.GetPixelFormat: InternalDIB Should not be Nil").GetPixelFormat();
    if (value == current) return;
    // The conversion rewrites the body in place, so graphics sharing it must be split off first.
    UniqueDIB();
    const bool reporting = StartProgress(current, value);
    try {
        SetPixelsFormat(*internalDIB_, value, ConvertMode, [this] { ProgressStep(); },
                        ColorToRGB(MaskColor));
    } catch (...) {
        // A failed conversion still passes on the palette flag and closes the progress report, so
        // a listener that saw the start also sees the end. The graphic is not marked as modified
        // on this path.
        UpdatePaletteModified();
        if (reporting) SendProgress(psEnding, 100, true);
        throw;
    }
    UpdatePaletteModified();
    if (reporting) SendProgress(psEnding, 100, true);
    UpdatePaletteModified();
    SetModified(true);
}

// Reads into a separate body, so a stream that is refused leaves the current picture untouched.
// Only the UseFMO setting carries over from the old body.
void TNkDIB::LoadFromStream(TStream& stream)
{
    auto loaded = std::make_unique<TNkInternalDIB>(UseFMO());
    loaded->LoadFromStream(stream);
    InstallBody(std::move(loaded));
    UpdatePaletteModified();
    SetModified(true);
}

void TNkDIB::SaveToStream(TStream& stream)
{
    Body("TNkDIB.SaveToStream: InternalDIB Should not be Nil").SaveToStream(stream);
}

void TNkDIB::LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                     const HPALETTE&)
{
    // Just CF_DIB with some data is accepted; the palette argument is ignored because a CF_DIB
    // block carries its own colour table.
    if (format != CF_DIB || data.empty())
        throw EInvalidGraphic("TNkDIB.LoadFromClipboardFormat: Invalid Clipboard Format or No Data");
    auto loaded = std::make_unique<TNkInternalDIB>(UseFMO());
    loaded->LoadFromClipboardFormat(data);
    InstallBody(std::move(loaded));
    UpdatePaletteModified();
    SetModified(true);
}

void TNkDIB::SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data, HPALETTE& palette)
{
    const TNkInternalDIB& body = Body("TNkDIB.SaveToClipboardFormat: InternalDIB Should not be Nil");
    data = body.SaveToClipboardFormat();
    format = CF_DIB;
    palette = nullptr;
}

void TNkDIB::Assign(TPersistent* source)
{
    Body("TNkDIB.Assign: InternalDIB Should not be Nil");
    if (auto* dib = dynamic_cast<TNkDIB*>(source)) {
        if (dib == this) return;
        TNkInternalDIB& shared = dib->Body("TNkDIB.Assign: InternalDIB Should not be Nil");
        // Shares the body instead of copying pixels. If both graphics already hold the same body,
        // its count goes from 2 to 3 and back to 2.
        ++shared.RefCount;
        ReleaseInternalDIB();
        internalDIB_ = &shared;
        MaskColor = dib->MaskColor;
        ConvertMode = dib->ConvertMode;
        DrawMode = dib->DrawMode;
        // The flag is set directly because UpdatePaletteModified asserts a count of 1, and the
        // body now has at least two owners.
        SetPaletteModified(true);
        SetModified(true);
        return;
    }
    if (source == nullptr) {
        // A null source resets the picture to a newly constructed body. The setting is read from
        // the old body before InstallBody releases it.
        InstallBody(std::make_unique<TNkInternalDIB>(internalDIB_->UseFMO));
        UpdatePaletteModified();
        SetModified(true);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(source)) {
        AssignBitmap(*bitmap);
        return;
    }
    TNkGraphic::Assign(source);
}

// The bitmap's pixels at its own depth (16 and 32 bits as 24), its colour table for 8 bits or
// fewer. The transfer interprets a bitmap by the colours it carries, so no screen palette is
// selected for it.
void TNkDIB::AssignBitmap(const TBitmap& bitmap)
{
    const BITMAP description = GetObject(bitmap);
    auto copy = std::make_unique<TNkInternalDIB>(internalDIB_->UseFMO);
    copy->FreeDIB();
    int32_t bits = description.bmPlanes * description.bmBitsPixel;
    if (bits == 16 || bits == 32) bits = 24;
    copy->CreateDIB(description.bmWidth, description.bmHeight, 0, bits);
    // GetDIBits converts to the depth set in the header, so a 32-bit bitmap arrives here as 24-bit
    // rows, and it fills the colour table for indexed depths. The header fields still zero
    // afterwards are completed below.
    GetDIBits(bitmap, 0, static_cast<unsigned>(copy->Height), copy->DIB.Bits,
              copy->DIB.BitmapInfo.Info(), DIB_RGB_COLORS);
    BITMAPINFOHEADER& header = copy->DIB.Header();
    if (header.biClrUsed == 0) header.biClrUsed = DefaultColorCount(header.biBitCount);
    if (header.biXPelsPerMeter == 0) header.biXPelsPerMeter = DefaultPelsPerMeter;
    if (header.biYPelsPerMeter == 0) header.biYPelsPerMeter = DefaultPelsPerMeter;
    InstallBody(std::move(copy));
    // Runs on the installed body once its colour table and count are final, and before the palette
    // flag is passed on.
    internalDIB_->UpdatePalette();
    UpdatePaletteModified();
    SetModified(true);
}

void TNkDIB::AssignTo(TPersistent* dest)
{
    Body("TNkDIB.AssignTo: InternalDIB Should not be Nil");
    if (auto* dib = dynamic_cast<TNkDIB*>(dest)) {
        // Goes through Assign, so the target ends up sharing this body.
        dib->Assign(this);
        return;
    }
    if (auto* bitmap = dynamic_cast<TBitmap*>(dest)) {
        AssignToBitmap(*bitmap);
        return;
    }
    TNkGraphic::AssignTo(dest);
}

void TNkDIB::AssignToBitmap(TBitmap& bitmap)
{
    const TNkInternalDIB& body = *internalDIB_;
    const TNkDIBRecord decoded = DecodedRecord(body);
    // Binds to one record or the other without copying pixels; the decoded one must outlive the
    // transfer.
    const TNkDIBRecord& rows = decoded.Bits != nullptr ? decoded : body.DIB;
    // Size, format and palette are set before the transfer, because the pixels are converted to
    // what the bitmap has at that moment.
    bitmap.SetHeight(body.Height);
    bitmap.SetWidth(body.Width);
    bitmap.SetPixelFormat(BitmapFormatOf(body.GetPixelFormat()));
    {
        // Without this switch a halftone mode would make GetPalette return its fixed palette
        // instead of the picture's colours. The bitmap gets a copy, so the body keeps its own
        // handle.
        TDrawModeSwitch normal(*this, dmNormal);
        bitmap.SetPalette(CopyPalette(GetPalette()));
    }
    if (StretchWholeDIB(bitmap.Canvas(), rows, 0, 0, body.Width, body.Height, SRCCOPY) == 0)
        throw ENkDIBInvalidDIB("TNkDIB.AssignTo: the pixels cannot be transferred to the bitmap");
    bitmap.Canvas().Changed();
}

void TNkDIB::Draw(TCanvas& canvas, const TRect& rect)
{
    // Drawing without a body does nothing, unlike the other methods, which assert.
    if (internalDIB_ == nullptr) return;
    switch (DrawMode) {
    case dmNormal: DrawNormal(canvas, rect); break;
    case dmHalfTone:
    case dmHalfToneBW: DrawHalfTone(canvas, rect); break;
    }
}

void TNkDIB::DrawNormal(TCanvas& canvas, const TRect& rect)
{
    const TNkDIBRecord decoded = DecodedRecord(*internalDIB_);
    const TNkDIBRecord& rows = decoded.Bits != nullptr ? decoded : internalDIB_->DIB;
    {
        // The inner block puts the canvas's palette and stretch mode back before Changed is
        // called.
        TSavedDeviceContext saved(canvas);
        if (HPALETTE palette = GetPalette()) saved.SelectBackgroundPalette(std::move(palette));
        // COLORONCOLOR drops surplus rows and columns without combining them, so shrinking brings
        // in no blended colours.
        saved.SetStretchMode(COLORONCOLOR);
        StretchWholeDIB(canvas, rows, rect.Left, rect.Top, rect.Width(), rect.Height(),
                        static_cast<uint32_t>(canvas.CopyMode));
    }
    canvas.Changed();
}

// The picture is stretched into a DIB of the rectangle's size first and halftoned there, so the
// halftone pattern keeps the size of the screen's pixels. A mirroring rectangle mirrors only in
// the final draw: the intermediate DIB holds the picture the right way round.
void TNkDIB::DrawHalfTone(TCanvas& canvas, const TRect& rect)
{
    const int width = std::abs(rect.Width());
    const int height = std::abs(rect.Height());
    if (width == 0 || height == 0) return;
    const TNkDrawMode mode = DrawMode;
    TNkDIB stretched;
    {
        // StretchDraw below draws this same graphic; in a halftone mode that would lead back here
        // without end. The switch sends it to DrawNormal and also makes GetPalette return the
        // picture's own colours.
        TDrawModeSwitch normal(*this, dmNormal);
        // The three setters may each install a blank body, so the palette and then the pixels must
        // come after them.
        stretched.SetWidth(width);
        stretched.SetHeight(height);
        stretched.SetBitCount(BitCount());
        stretched.SetPalette(CopyPalette(GetPalette()));
        TNkDIBCanvas stretchedCanvas(&stretched);
        stretchedCanvas.StretchDraw(Rect(0, 0, width, height), *this);
    }
    // Dithering happens at the final size. For a rectangle 60 wide but mirrored, with width -60,
    // the temporary DIB is 60 wide and the Draw below, given the original rectangle, does the
    // mirroring.
    stretched.SetPixelFormat(mode == dmHalfTone ? nkHalfTone : nkHalfToneBW);
    stretched.Draw(canvas, rect);
}
