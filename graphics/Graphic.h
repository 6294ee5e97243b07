// graphics/: the graphics core, built on the system layer below it: the graphic base, bitmaps
// with their BMP reader and writer, canvas, palettes, pixel conversion, device transfers, clipboard.
//
// The abstract picture every reader and writer works with, and the class references through
// which the format registry creates pictures.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Palette.h"
#include "PictureMetadata.h"

class TCanvas;
class TGraphic;
class TStream;

// A reference to a graphic class: its name, the class it derives from and a factory for a fresh,
// empty instance (none for abstract classes).
struct TGraphicClassInfo {
    const char* Name;
    const TGraphicClassInfo* Parent;
    std::unique_ptr<TGraphic> (*Factory)();

    // True when this class is other or derives from it.
    bool InheritsFrom(const TGraphicClassInfo* other) const;
    // Raises EInvalidGraphic for an abstract class.
    std::unique_ptr<TGraphic> Create() const;
};

using TGraphicClass = const TGraphicClassInfo*;

template <class T>
std::unique_ptr<TGraphic> CreateGraphic()
{
    return std::make_unique<T>();
}

// Declares the class reference of a graphic class: Class, ClassType and ClassName.
#define VESK_GRAPHIC_CLASS()                                               \
    static const TGraphicClassInfo Class;                                  \
    TGraphicClass ClassType() const override { return &Class; }           \
    const char* ClassName() const override { return Class.Name; }

class TGraphic : public TPersistent {
public:
    TGraphic() = default;
    TGraphic(const TGraphic&) = delete;
    TGraphic& operator=(const TGraphic&) = delete;
    static const TGraphicClassInfo Class;
    virtual TGraphicClass ClassType() const { return &Class; }
    const char* ClassName() const override { return Class.Name; }

    // Reads the file through LoadFromStream (the file is opened for reading only).
    virtual void LoadFromFile(const std::string& fileName);
    // Writes the file through SaveToStream, atomically: a failed write leaves no file and an
    // existing file as it was.
    virtual void StoreToFile(const std::string& fileName);
    virtual void LoadFromStream(TStream& stream) = 0;
    virtual void SaveToStream(TStream& stream) = 0;
    // The block exchange with the clipboard. A graphic that has none raises EInvalidGraphic.
    virtual void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                         const HPALETTE& palette);
    virtual void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                                       HPALETTE& palette);

    // Draws the picture into rect of the canvas, stretched to fill it.
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;

    bool Empty() const { return GetEmpty(); }
    int Width() const { return GetWidth(); }
    int Height() const { return GetHeight(); }
    virtual void SetWidth(int value) = 0;
    virtual void SetHeight(int value) = 0;
    HPALETTE Palette() const { return GetPalette(); }
    virtual void SetPalette(HPALETTE value);
    bool Transparent() const { return GetTransparent(); }
    virtual void SetTransparent(bool value);

    bool Modified() const { return modified_; }
    // Setting true announces a change; false only clears the flag.
    void SetModified(bool value);
    bool PaletteModified() const { return paletteModified_; }
    void SetPaletteModified(bool value) { paletteModified_ = value; }

    // Reports to OnProgress when one is set.
    virtual void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone,
                          bool redrawNow, const TRect& r, const std::string& msg);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;
    // Filled by readers that find metadata in the file; the pixels never depend on it.
    TPictureMetadata Metadata;
    // Readers that find an orientation in the file turn the picture upright as they read it;
    // false keeps the stored pixels (and Metadata.StoredOrientationKept says so).
    bool AutoOrient = true;

protected:
    virtual bool GetEmpty() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual HPALETTE GetPalette() const { return nullptr; }
    virtual bool GetTransparent() const { return transparent_; }
    // Marks the graphic modified and calls OnChange.
    virtual void Changed(TObject* sender);

private:
    bool modified_ = false;
    bool paletteModified_ = false;
    bool transparent_ = false;
};
