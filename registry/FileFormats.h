// The process-wide table of picture extensions, their descriptions and the graphic classes that
// read them. Readers are chosen by extension alone; the newest registration of an extension wins.
#pragma once

#include <string>
#include <vector>

#include "Graphic.h"

struct TFileFormat {
    std::string Extension;  // without its dot, lower case; may be empty
    std::string Description;
    TGraphicClass GraphicClass;
};

class TFileFormatsList {
public:
    // Starts with the platform's metafile, icon and bitmap entries.
    TFileFormatsList();

    // Appends an entry; the extension (given without a dot) is stored in lower case.
    void Add(const std::string& extension, const std::string& description,
             TGraphicClass graphicClass);
    // The class of the newest entry for the extension (any case), or null.
    TGraphicClass ClassOfExtension(const std::string& extension) const;
    // Removes every entry whose class is graphicClass or derives from it.
    void RemoveFormats(TGraphicClass graphicClass);
    // The open-dialog filter for every entry whose class is graphicClass or derives from it,
    // newest first, with an all-formats item in front when there is more than one.
    std::string PictureFilter(TGraphicClass graphicClass) const;

    const std::vector<TFileFormat>& Entries() const { return entries_; }

private:
    std::vector<TFileFormat> entries_;
};

// The one registry of the process, created on first use and destroyed at exit. Units add their
// entries at start-up only; afterwards it is read-only, so any thread may look things up.
TFileFormatsList& FormatRegistry();
