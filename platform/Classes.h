// The root object classes, the shapes of events and the small value types every graphic uses.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const { return "TObject"; }
};

// An object whose contents can be copied from another. Assign asks the source to assign itself
// when the target does not know the source's kind; AssignTo refuses by default.
class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    // Source may be null: "assign nothing". The default takes only a source that can assign itself.
    virtual void Assign(TPersistent* source);
    virtual void AssignTo(TPersistent* dest);
};

using TNotifyEvent = std::function<void(TObject* sender)>;

struct TPoint {
    int X = 0;
    int Y = 0;
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

// A colour value with red in the low byte, green next, blue in the third byte. Values with a
// high byte set are special (none, default).
using TColor = int32_t;
using COLORREF = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

constexpr COLORREF RGB(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
           (static_cast<COLORREF>(blue) << 16);
}
constexpr uint8_t GetRValue(COLORREF color) { return static_cast<uint8_t>(color); }
constexpr uint8_t GetGValue(COLORREF color) { return static_cast<uint8_t>(color >> 8); }
constexpr uint8_t GetBValue(COLORREF color) { return static_cast<uint8_t>(color >> 16); }

// The RGB part of a colour value (the special high byte dropped).
constexpr COLORREF ColorToRGB(TColor color) { return static_cast<COLORREF>(color) & 0xFFFFFF; }

enum TProgressStage : uint8_t { psStarting = 0, psRunning = 1, psEnding = 2 };

// Sender, stage, percent done (0..100), redraw now, the rectangle concerned, a text.
using TProgressEvent = std::function<void(TObject* sender, TProgressStage stage,
                                          uint8_t percentDone, bool redrawNow, const TRect& r,
                                          const std::string& msg)>;
