// TNkDIBCanvas: drawing straight into a DIB's pixels through a second view of its file mapping.
#include "Gdi.h"
#include "NkDIBInternal.h"

namespace {

// A bitmap over the DIB's own pixel memory, made after the DIB's body became its own.
std::unique_ptr<TBitmap> OpenSection(TNkDIB* dib)
{
    if (dib == nullptr || !dib->UseFMO())
        throw ENkDIBCanvasFailed("TNkDIBCanvas.Create: Cannot Create Canvas");
    dib->UniqueDIB();
    TNkDIBRecord& record = dib->InternalDIB()->DIB;
    uint8_t* bits = nullptr;
    auto section = CreateDIBSection(record.BitmapInfo.Info(), DIB_RGB_COLORS, &bits,
                                    record.FileMapping, 0);
    if (!section) throw EOutOfResources("TNkDIBCanvas.Create: Cannot Create Memory DC");
    return section;
}

}  // namespace

TNkDIBCanvas::TNkDIBCanvas(TNkDIB* dib) : TNkDIBCanvas(dib, OpenSection(dib))
{
}

TNkDIBCanvas::TNkDIBCanvas(TNkDIB* dib, std::unique_ptr<TBitmap> section)
    : TCanvas(*section), section_(std::move(section)), dib_(*dib)
{
    TDrawModeSwitch normal(dib_, dmNormal);
    previousPalette_ = SelectPalette(*this, dib_.Palette(), true);
    RealizePalette(*this);
}

TNkDIBCanvas::~TNkDIBCanvas()
{
    SelectPalette(*this, previousPalette_, true);
    section_.reset();
    // Destruction must not raise: a DIB that was shared meanwhile keeps its flag to itself.
    if (dib_.InternalDIB() != nullptr && dib_.InternalDIB()->RefCount == 1) dib_.UpdatePaletteModified();
    dib_.SetModified(true);
}
