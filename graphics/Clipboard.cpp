/*
 * Holds the process's clipboard and its format registry as function-local statics, so each is
 * built on first use and registrations made during static initialisation find the registry ready.
 */
#include "Clipboard.h"

#include <algorithm>
#include <utility>

void TClipboard::Close()
{
    // A Close without an Open leaves the count at zero.
    if (openCount_ > 0) --openCount_;
}

void TClipboard::SetData(uint16_t format, std::vector<uint8_t> data, HPALETTE palette)
{
    // Clearing drops blocks of other formats too, so at most one block is held.
    Clear();
    blocks_[format] = std::move(data);
    palette_ = std::move(palette);
}

std::vector<uint8_t> TClipboard::GetData(uint16_t format) const
{
    const auto found = blocks_.find(format);
    return found == blocks_.end() ? std::vector<uint8_t>() : found->second;
}

void TClipboard::Clear()
{
    blocks_.clear();
    palette_.reset();
}

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

namespace {

std::vector<std::pair<uint16_t, TGraphicClass>>& ClipboardFormats()
{
    static std::vector<std::pair<uint16_t, TGraphicClass>> formats;
    return formats;
}

}  // namespace

void RegisterClipboardFormat(uint16_t format, TGraphicClass graphicClass)
{
    ClipboardFormats().emplace_back(format, graphicClass);
}

void UnregisterClipboardFormats(TGraphicClass graphicClass)
{
    std::erase_if(ClipboardFormats(), [graphicClass](const auto& entry) {
        return entry.second->InheritsFrom(graphicClass);
    });
}

TGraphicClass ClipboardFormatClass(uint16_t format)
{
    const auto& formats = ClipboardFormats();
    // Searching from the back lets a later registration hide earlier ones, which reappear once it
    // is removed.
    const auto found = std::find_if(formats.rbegin(), formats.rend(),
                                    [format](const auto& entry) { return entry.first == format; });
    return found == formats.rend() ? nullptr : found->second;
}
