// NkDIB: device-independent bitmaps (DIBs) held in bodies shared by reference count, their
// BMP/DIB files and packed clipboard blocks, RLE4/RLE8 compression, colour-depth conversion and
// the DIB graphic class with its drawing canvas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas.h"
#include "DibRecords.h"
#include "Exceptions.h"
#include "FileMapping.h"
#include "NkGraph.h"
#include "Palette.h"

class TStream;

VESK_DECLARE_EXCEPTION(ENkDIBError, Exception);
VESK_DECLARE_EXCEPTION(ENkDIBInvalidDIB, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBInvalidDIBFile, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBInvalidDIBPara, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBBadDIBType, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBCompressionFailed, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBInvalidPalette, ENkDIBError);
VESK_DECLARE_EXCEPTION(ENkDIBCanvasFailed, ENkDIBError);

// ---------------------------------------------------------------------------------------------
// Storage

// The UseFMO of the body of every TNkDIB its constructor makes.
extern bool DefaultUseFMO;

struct TNkMemory {
    HFILEMAPPING FileMapping = nullptr;
    uint8_t* Bits = nullptr;
};

// size zero-filled bytes: a view of a new anonymous file-mapping object of exactly that size with
// useFMO, heap memory (and no mapping) without. Raises EOutOfResources or EOutOfMemory.
TNkMemory GetMemory(size_t size, bool useFMO);
// Frees what GetMemory gave for the same size and useFMO; a failure is an assertion failure.
void ReleaseMemory(HFILEMAPPING fileMapping, uint8_t* bits, size_t size, bool useFMO);

// A BITMAPINFOHEADER and its colour area: room for three colour masks followed by 256 entries.
// Without masks the entries start at the front of the area.
struct TNkBitmapInfo {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[3 + 256];

    const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
    BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

// The DIB record: the pixel buffer (ImageSize bytes from GetMemory, a file mapping behind it or
// not) and the header with its colour area. The record owns its buffer: destroying the record or
// assigning another one over it releases the buffer, moving it hands the buffer on.
struct TNkDIBRecord {
    int32_t ImageSize = 0;
    HFILEMAPPING FileMapping = nullptr;
    uint8_t* Bits = nullptr;
    TNkBitmapInfo BitmapInfo{};

    TNkDIBRecord() = default;
    TNkDIBRecord(TNkDIBRecord&& other) noexcept;
    TNkDIBRecord& operator=(TNkDIBRecord&& other) noexcept;
    TNkDIBRecord(const TNkDIBRecord&) = delete;
    TNkDIBRecord& operator=(const TNkDIBRecord&) = delete;
    ~TNkDIBRecord();

    BITMAPINFOHEADER& Header() { return BitmapInfo.bmiHeader; }
    const BITMAPINFOHEADER& Header() const { return BitmapInfo.bmiHeader; }

    // A record with this one's header and colour area and no pixel buffer.
    TNkDIBRecord Shape() const;
    // Replaces the pixel buffer by size zero-filled bytes from GetMemory.
    void Allocate(size_t size, bool useFMO);
    // Releases the pixel buffer; ImageSize, FileMapping and Bits become zero.
    void Release();
};

enum TNkPixelFormat : uint8_t {
    nk1Bit = 0,
    nk4Bit = 1,
    nk4BitRLE = 2,
    nk8Bit = 3,
    nk8BitRLE = 4,
    nk24Bit = 5,
    nkHalfTone = 6,
    nkHalfToneBW = 7,
};

enum TNkConvertMode : uint8_t { cmLow = 0, cmHigh = 1 };

enum TNkDrawMode : uint8_t { dmNormal = 0, dmHalfTone = 1, dmHalfToneBW = 2 };

// The body of one DIB, shared by the TNkDIB objects that hold it.
class TNkInternalDIB : public TObject {
public:
    // A 1 x 1, 8-bit body with 256 black colour entries.
    explicit TNkInternalDIB(bool useFMO);
    ~TNkInternalDIB() override;
    TNkInternalDIB(const TNkInternalDIB&) = delete;
    TNkInternalDIB& operator=(const TNkInternalDIB&) = delete;
    const char* ClassName() const override { return "TNkInternalDIB"; }

    int32_t RefCount = 1;
    int32_t Width = 0;
    int32_t Height = 0;  // |biHeight|
    HPALETTE Palette;    // built from the colour table on demand
    TNkDIBRecord DIB;
    bool PaletteModified = false;
    bool UseFMO;

    // A blank DIB of width x |height| (top-down for a negative height) with colorCount black
    // entries, for bit counts 1, 4, 8 and 24; raises ENkDIBInvalidDIBPara before touching the
    // body for anything else.
    void CreateDIB(int32_t width, int32_t height, int32_t colorCount, int32_t bitCount);
    // Releases the pixel buffer and the cached palette.
    void FreeDIB();
    // After the colour table or the whole record changed: the cached palette goes.
    void UpdatePalette();
    // Replaces the record by a complete new one and takes its sizes.
    void InstallDIB(TNkDIBRecord&& record);

    // One BMP file from the stream's current position; a failure leaves the body as it was.
    void LoadFromStream(TStream& stream);
    // The 14-byte file header, the 40-byte header, biClrUsed colour entries and the pixels.
    void SaveToStream(TStream& stream) const;
    // A packed DIB (CF_DIB): header, colour table, pixels.
    void LoadFromClipboardFormat(const std::vector<uint8_t>& block);
    std::vector<uint8_t> SaveToClipboardFormat() const;

    TNkPixelFormat GetPixelFormat() const;
};

// A new logical palette of the record's biClrUsed colour entries; null when it has none.
HPALETTE GetPaletteFromDIBInfos(const TNkDIBRecord& record);

// ---------------------------------------------------------------------------------------------
// Conversions. Each reads its input record, which it never changes, and returns a new record
// whose pixel buffer comes from GetMemory with useFMO; the new record keeps the input's header
// and colour area except for the fields the conversion is about.

// Called once per colour a reduction settles.
using TNkProgressStep = std::function<void()>;

TNkDIBRecord Convert8BitRLETo8BitRGB(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert4BitRLETo4BitRGB(const TNkDIBRecord& input, bool useFMO);
// Both fail with ENkDIBCompressionFailed when the encoded picture would not be smaller than the
// plain one.
TNkDIBRecord Convert8BitRGBTo8BitRLE(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert4BitRGBTo4BitRLE(const TNkDIBRecord& input, bool useFMO);

TNkDIBRecord Convert1BitRGBTo4BitRGB(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert1BitRGBTo8BitRGB(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert4BitRGBTo8BitRGB(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert1BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert4BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord Convert8BitRGBToTrueColor(const TNkDIBRecord& input, bool useFMO);

TNkDIBRecord ConvertTrueColorTo8BitRGBLow(const TNkDIBRecord& input, bool useFMO,
                                          const TNkProgressStep& step);
TNkDIBRecord ConvertTrueColorTo4BitRGBLow(const TNkDIBRecord& input, bool useFMO,
                                          const TNkProgressStep& step);
TNkDIBRecord ConvertTrueColorTo8BitRGBHigh(const TNkDIBRecord& input, bool useFMO,
                                           const TNkProgressStep& step);
TNkDIBRecord ConvertTrueColorTo4BitRGBHigh(const TNkDIBRecord& input, bool useFMO,
                                           const TNkProgressStep& step);
TNkDIBRecord Convert8BitRGBTo4BitRGB(const TNkDIBRecord& input, bool useFMO,
                                     const TNkProgressStep& step);

// A pixel whose colour is maskColor exactly becomes white (1), every other pixel black (0).
TNkDIBRecord ConvertTrueColorTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor);
TNkDIBRecord Convert8BitTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor);
TNkDIBRecord Convert4BitRGBTo1BitRGB(const TNkDIBRecord& input, bool useFMO, COLORREF maskColor);

// Error-diffusion halftones: 8 bits in the 215-colour halftone palette, and black and white.
TNkDIBRecord ConvertToHalfTone(const TNkDIBRecord& input, bool useFMO);
TNkDIBRecord ConvertToHalfToneBW(const TNkDIBRecord& input, bool useFMO);

// Turns the body into the target format by the chain of conversions that leads there. On
// failure every intermediate buffer is released and the body keeps its record.
void SetPixelsFormat(TNkInternalDIB& body, TNkPixelFormat target, TNkConvertMode mode,
                     const TNkProgressStep& step, COLORREF maskColor);

// ---------------------------------------------------------------------------------------------
// The graphic class

class TNkDIB : public TNkGraphic {
public:
    VESK_GRAPHIC_CLASS()

    TNkDIB();
    ~TNkDIB() override;

    // Null: a new blank picture. Another TNkDIB: its body is shared. A TBitmap: its pixels and
    // colours are copied. The clipboard as TNkGraphic reads it.
    void Assign(TPersistent* source) override;
    // Another TNkDIB shares this body; a TBitmap takes the picture in the matching pixel format.
    void AssignTo(TPersistent* dest) override;

    void Draw(TCanvas& canvas, const TRect& rect) override;

    // New sizes and bit counts give a new, blank picture.
    void SetWidth(int value) override;
    void SetHeight(int value) override;
    int BitCount() const;
    void SetBitCount(int value);
    // Sets the colour table; null keeps an indexed DIB's colour count and drops a true-colour
    // DIB's optional table. The body takes the palette over.
    void SetPalette(HPALETTE value) override;

    TNkPixelFormat PixelFormat() const;
    // Converts the pixels, reporting progress for the reductions that settle a palette.
    void SetPixelFormat(TNkPixelFormat value);
    bool UseFMO() const;

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;
    void LoadFromClipboardFormat(uint16_t format, const std::vector<uint8_t>& data,
                                 const HPALETTE& palette) override;
    void SaveToClipboardFormat(uint16_t& format, std::vector<uint8_t>& data,
                               HPALETTE& palette) override;
    uint16_t ClipboardFormat() const override { return CF_DIB; }

    TNkConvertMode ConvertMode = cmLow;
    TColor MaskColor = clWhite;
    TNkDrawMode DrawMode = dmNormal;

    // The body; null only after ReleaseInternalDIB.
    TNkInternalDIB* InternalDIB() const { return internalDIB_; }
    // Passes a set PaletteModified of the body on to the graphic.
    void UpdatePaletteModified();
    // Makes the body this graphic's own before its pixels or colours change.
    void UniqueDIB();
    // Drops this graphic's reference to its body.
    void ReleaseInternalDIB();

protected:
    bool GetEmpty() const override;
    int GetWidth() const override;
    int GetHeight() const override;
    HPALETTE GetPalette() const override;

private:
    TNkInternalDIB& Body(const char* assertion) const;
    void InstallBody(std::unique_ptr<TNkInternalDIB> body);
    void ReplaceByBlank(int32_t width, int32_t height, int32_t colorCount, int32_t bitCount);
    void AssignBitmap(const TBitmap& bitmap);
    void AssignToBitmap(TBitmap& bitmap);
    void DrawNormal(TCanvas& canvas, const TRect& rect);
    void DrawHalfTone(TCanvas& canvas, const TRect& rect);
    bool StartProgress(TNkPixelFormat current, TNkPixelFormat target);
    void ProgressStep();
    void SendProgress(TProgressStage stage, uint8_t percent, bool redraw);

    TNkInternalDIB* internalDIB_ = nullptr;
    int32_t progressCount_ = 0;
    int32_t progressTotal_ = 0;
    std::string progressMessage_;
};

// A canvas whose drawing lands in the pixels of a TNkDIB: it maps the DIB's own file-mapping
// object. The DIB must not be loaded, assigned or resized while the canvas lives.
class TNkDIBCanvas : public TCanvas {
public:
    // Raises ENkDIBCanvasFailed without a DIB or for a DIB without a file mapping.
    explicit TNkDIBCanvas(TNkDIB* dib);
    ~TNkDIBCanvas() override;
    const char* ClassName() const override { return "TNkDIBCanvas"; }

private:
    TNkDIBCanvas(TNkDIB* dib, std::unique_ptr<TBitmap> section);

    std::unique_ptr<TBitmap> section_;
    TNkDIB& dib_;
    HPALETTE previousPalette_;
};

// The palettes every TNkDIB reports in the halftone draw modes: the 215-colour halftone palette
// and black and white. Made on first use, from any thread.
HPALETTE HalfTonePalette();
HPALETTE BWPalette();

// Unit start and end: registration for CF_DIB and the extension "dib".
void StartNkDIB();
void FinishNkDIB();
