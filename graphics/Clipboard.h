// The clipboard service: blocks of data by format number and a palette, held in memory for this
// process (the program itself never exchanges pictures with other programs), and the table of
// graphic classes that read each clipboard format.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "Graphic.h"

class TClipboard : public TPersistent {
public:
    const char* ClassName() const override { return "TClipboard"; }

    // Opening nests; every Open needs its Close.
    void Open() { ++openCount_; }
    void Close();
    bool IsOpen() const { return openCount_ > 0; }

    // Empties the clipboard, then stores the block of format (and, when given, a palette as the
    // CF_PALETTE entry).
    void SetData(uint16_t format, std::vector<uint8_t> data, HPALETTE palette = nullptr);
    // The block stored under format, empty when there is none.
    std::vector<uint8_t> GetData(uint16_t format) const;
    // The CF_PALETTE entry, null when there is none.
    HPALETTE GetPalette() const { return palette_; }
    void Clear();

private:
    int openCount_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> blocks_;
    HPALETTE palette_;
};

// The process's clipboard.
TClipboard& Clipboard();

// Which graphic class reads a clipboard format; the newest registration of a format wins.
void RegisterClipboardFormat(uint16_t format, TGraphicClass graphicClass);
// Removes the formats of graphicClass and of the classes derived from it.
void UnregisterClipboardFormats(TGraphicClass graphicClass);
// The class registered for format, or null.
TGraphicClass ClipboardFormatClass(uint16_t format);
