// icon/: the icon format, a graphic class of the graphics core: reading, the icon picture, drawing.
//
// Icon files (.ico): a directory of pictures of one icon in several sizes and colour depths.
// The file is kept as read and written back unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "Graphic.h"

// Decodes a PNG-compressed icon picture into a pf32bit image whose fourth byte is the opacity;
// raises EInvalidGraphic for a damaged picture. The PNG unit installs one while it runs, which
// keeps this library free of the PNG codec.
using TIconPngDecoder = std::shared_ptr<TBitmapImage> (*)(const uint8_t* data, size_t size);
// Null removes the decoder: PNG-compressed pictures then raise EInvalidGraphic.
void SetIconPngDecoder(TIconPngDecoder decoder);

// One directory entry, with the size bytes decoded (0 stands for 256) and the colour depth taken
// from the picture's own header when the directory leaves it 0.
struct TIconEntry {
    int Width = 0;
    int Height = 0;
    uint8_t ColorCount = 0;
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    // Where the picture (a DIB without file header, or a PNG file) lies in Data().
    uint32_t BytesInRes = 0;
    uint32_t ImageOffset = 0;
};

class TIcon : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()

    // Null: the icon becomes empty. A TIcon: shares its data. Anything else is asked to assign
    // itself.
    void Assign(TPersistent* source) override;

    // Reads the rest of the stream; raises EInvalidGraphic for anything that is not a sound icon
    // file and leaves the icon as it was.
    void LoadFromStream(TStream& stream) override;
    // Writes the file as it was read; an empty icon raises EInvalidGraphic.
    void SaveToStream(TStream& stream) override;
    // Stretches the shown picture into rect (mirrored when rect is), blending it by its opacity
    // onto what the canvas holds; raises EInvalidGraphic when the picture cannot be decoded.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Raise EInvalidGraphic: the size is the chosen entry's.
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    const std::vector<uint8_t>& Data() const { return *data_; }
    const std::vector<TIconEntry>& Entries() const { return entries_; }
    // The entry a desktop shows by default: the 32 x 32 entry of the deepest colour depth, else
    // the largest entry (by area, then depth); the first of equals. -1 when empty.
    int CurrentEntry() const { return current_; }
    // Entry index as a pf32bit image, row 0 at the top, with straight opacity in the fourth byte
    // (from the alpha channel, else from the AND mask). Raises EInvalidGraphic for a picture that
    // cannot be decoded.
    std::shared_ptr<TBitmapImage> EntryPicture(int index) const;

protected:
    bool GetEmpty() const override { return entries_.empty(); }
    int GetWidth() const override;
    int GetHeight() const override;
    bool GetTransparent() const override { return true; }

private:
    std::shared_ptr<const std::vector<uint8_t>> data_ =
        std::make_shared<const std::vector<uint8_t>>();
    std::vector<TIconEntry> entries_;
    int current_ = -1;
};
