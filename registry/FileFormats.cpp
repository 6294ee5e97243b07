/*
 * Keeps the picture formats in a vector in order of registration. Both lookups walk it backwards,
 * so a later entry hides an earlier one with the same extension instead of replacing it. Removing
 * the later entry's class with RemoveFormats therefore brings the earlier one back into use.
 */
#include "FileFormats.h"

#include "Bitmap.h"
#include "Icon.h"
#include "Metafile.h"
#include "Paths.h"
#include "Translate.h"

TFileFormatsList::TFileFormatsList()
{
    Add("wmf", Tr("TFileFormatsList", "メタファイル"), &TMetafile::Class);
    Add("emf", Tr("TFileFormatsList", "エンハンス メタファイル"), &TMetafile::Class);
    Add("ico", Tr("TFileFormatsList", "アイコン"), &TIcon::Class);
    Add("bmp", Tr("TFileFormatsList", "ビットマップ"), &TBitmap::Class);
}

void TFileFormatsList::Add(const std::string& extension, const std::string& description,
                           TGraphicClass graphicClass)
{
    entries_.push_back({AnsiLowerCase(extension), description, graphicClass});
}

TGraphicClass TFileFormatsList::ClassOfExtension(const std::string& extension) const
{
    const std::string wanted = AnsiLowerCase(extension);
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (entry->Extension == wanted) return entry->GraphicClass;
    return nullptr;
}

void TFileFormatsList::RemoveFormats(TGraphicClass graphicClass)
{
    std::erase_if(entries_, [graphicClass](const TFileFormat& entry) {
        return entry.GraphicClass->InheritsFrom(graphicClass);
    });
}

// One entry gives "D (*.bmp)|*.bmp". Two entries, a added before b, give "All (*.b;*.a)|*.b;*.a|Db
// (*.b)|*.b|Da (*.a)|*.a", the descriptions and patterns being gathered side by side in one pass.
std::string TFileFormatsList::PictureFilter(TGraphicClass graphicClass) const
{
    std::string descriptions;
    std::string patterns;
    int count = 0;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        // An entry without an extension has no pattern to offer; skipping it before the count
        // keeps stray separators out.
        if (!entry->GraphicClass->InheritsFrom(graphicClass) || entry->Extension.empty()) continue;
        if (count != 0) {
            descriptions += "|";
            patterns += ";";
        }
        descriptions += entry->Description + " (*." + entry->Extension + ")|*." + entry->Extension;
        patterns += "*." + entry->Extension;
        ++count;
    }
    if (count > 1) {
        const std::string all = Tr("TFileFormatsList", "すべてのファイル");
        return all + " (" + patterns + ")|" + patterns + "|" + descriptions;
    }
    return descriptions;
}

TFileFormatsList& FormatRegistry()
{
    // Built on the first call, so code that registers during static initialisation already finds
    // it filled with the platform's entries.
    static TFileFormatsList registry;
    return registry;
}
