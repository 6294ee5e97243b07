// metafile/: the metafile format, a graphic class of the graphics core; its drawing device and
// WMF/EMF players paint with Qt in a library of their own that only the programs link.
//
// Metafiles: recorded drawing commands, as Windows metafiles (with or without the placeable
// header) or enhanced metafiles. The file is kept as read and written back unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Graphic.h"

enum class TMetafileKind { None, Wmf, PlaceableWmf, Emf };

class TMetafile;

// Plays a metafile's records scaled into rect of the canvas. The renderer lives beside the
// toolkit it paints with; its unit installs it, which keeps this library free of that toolkit.
using TMetafileRenderer = void (*)(const TMetafile& metafile, TCanvas& canvas, const TRect& rect);
// Null removes the renderer: drawing then raises EInvalidGraphic.
void SetMetafileRenderer(TMetafileRenderer renderer);

class TMetafile : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()

    // Null: the metafile becomes empty. A TMetafile: shares its data and copies its display
    // size. Anything else is asked to assign itself.
    void Assign(TPersistent* source) override;

    // Reads the rest of the stream and walks its records; raises EInvalidGraphic for anything
    // that is not a sound metafile and leaves the metafile as it was. The display size becomes
    // the picture's own size at 96 pixels per inch.
    void LoadFromStream(TStream& stream) override;
    // Writes the file as it was read; an empty metafile raises EInvalidGraphic.
    void SaveToStream(TStream& stream) override;
    // Plays the records scaled into rect through the installed renderer; without one raises
    // EInvalidGraphic.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // The display size in pixels; negative values raise EInvalidGraphic.
    void SetWidth(int value) override;
    void SetHeight(int value) override;

    TMetafileKind Kind() const { return kind_; }
    bool Enhanced() const { return kind_ == TMetafileKind::Emf; }
    const std::vector<uint8_t>& Data() const { return *data_; }
    // Where the records start in Data(): after the headers of a Windows metafile; 0 for an
    // enhanced metafile, whose header is its first record.
    size_t RecordsOffset() const { return recordsOffset_; }

protected:
    bool GetEmpty() const override { return kind_ == TMetafileKind::None; }
    int GetWidth() const override { return width_; }
    int GetHeight() const override { return height_; }

private:
    std::shared_ptr<const std::vector<uint8_t>> data_ =
        std::make_shared<const std::vector<uint8_t>>();
    TMetafileKind kind_ = TMetafileKind::None;
    size_t recordsOffset_ = 0;
    int width_ = 0;
    int height_ = 0;
};
