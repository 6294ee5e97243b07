// NkGraph: the base graphic class of the DIB engine, which adds assignment from the clipboard to
// the platform graphic.
#pragma once

#include <cstdint>

#include "Graphic.h"

class TNkGraphic : public TGraphic {
public:
    static const TGraphicClassInfo Class;
    TGraphicClass ClassType() const override { return &Class; }
    const char* ClassName() const override { return Class.Name; }

    // The clipboard: its block of ClipboardFormat and its palette are read through
    // LoadFromClipboardFormat. Anything else as the platform graphic assigns it.
    void Assign(TPersistent* source) override;

    // The clipboard format the class reads and writes.
    virtual uint16_t ClipboardFormat() const = 0;
};
