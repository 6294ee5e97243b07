/*
 * Reads a whole icon file into memory, checks its directory and settles which picture to show.
 * LoadFromStream passes the bytes to ReadDirectory, which yields entries whose ranges lie inside
 * the data, and then to ChooseEntry, which picks the current one. No picture is decoded here; at
 * most a few header bytes are looked at, when the directory gives no colour depth. Assign, saving
 * and the size getters work from data_, entries_ and current_, which describe one file and have to
 * change together.
 */
#include "Icon.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ByteOrder.h"
#include "Exceptions.h"
#include "SafeSize.h"
#include "Streams.h"

const TGraphicClassInfo TIcon::Class{"TIcon", &TGraphic::Class, CreateGraphic<TIcon>};

namespace {

// No icon comes near this; a larger "icon" is refused before anything is allocated for it.
constexpr int64_t MaxIconFileBytes = int64_t{256} << 20;

constexpr size_t DirectoryHeaderBytes = 6;
constexpr size_t DirectoryEntryBytes = 16;
constexpr uint16_t IconResourceType = 1;

[[noreturn]] void Fail(const std::string& detail)
{
    throw EInvalidGraphic("Invalid icon: " + detail);
}

std::vector<uint8_t> ReadRestOfStream(TStream& stream)
{
    if (BytesLeft(stream) > MaxIconFileBytes) Fail("the file is larger than 256 MiB");
    return ReadToEnd(stream);
}

// The colour depth a picture's own header states, for directories that leave it 0 (common in
// older files): biBitCount of a DIB, bit depth times channels of a PNG; 0 when unknown.
uint16_t PictureBitCount(const uint8_t* picture, size_t size)
{
    static const uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 26 && std::memcmp(picture, PngSignature, sizeof PngSignature) == 0) {
        // IHDR is always the first chunk: bit depth at 24, colour type at 25.
        static const uint8_t ChannelsOfColorType[7] = {1, 0, 3, 1, 2, 0, 4};
        const uint8_t colorType = picture[25];
        // An 8-bit picture of colour type 6 gives 8 * 4 = 32 and one of type 3, a palette, 8 * 1 =
        // 8. PNG has no types 1 and 5, so the table holds 0 for them.
        return colorType < 7 ? static_cast<uint16_t>(picture[24] * ChannelsOfColorType[colorType])
                             : 0;
    }
    // From 40 bytes on, DIB headers keep biBitCount at offset 14; the older 12-byte header is laid
    // out differently and counts as unknown.
    if (size >= 16 && LoadLE32(picture) >= 40) return LoadLE16(picture + 14);
    return 0;
}

std::vector<TIconEntry> ReadDirectory(const std::vector<uint8_t>& data)
{
    if (data.size() < DirectoryHeaderBytes) Fail("the file is shorter than its header");
    if (LoadLE16(&data[0]) != 0 || LoadLE16(&data[2]) != IconResourceType) Fail("not an icon file");
    const size_t count = LoadLE16(&data[4]);
    if (count == 0) Fail("the directory lists no pictures");
    // The count is at most 65535, so the product cannot overflow. Three pictures need 6 + 3 * 16 =
    // 54 bytes.
    if (!RangeFits(DirectoryHeaderBytes, count * DirectoryEntryBytes, data.size()))
        Fail("the directory runs past the end of the file");

    std::vector<TIconEntry> entries(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &data[DirectoryHeaderBytes + i * DirectoryEntryBytes];
        TIconEntry& entry = entries[i];
        entry.Width = p[0] == 0 ? 256 : p[0];
        entry.Height = p[1] == 0 ? 256 : p[1];
        entry.ColorCount = p[2];
        entry.Planes = LoadLE16(p + 4);
        entry.BitCount = LoadLE16(p + 6);
        entry.BytesInRes = LoadLE32(p + 8);
        entry.ImageOffset = LoadLE32(p + 12);
        // PictureBitCount below and EntryPicture later point straight into the data at ImageOffset
        // and rely on this test.
        if (entry.BytesInRes == 0 || !RangeFits(entry.ImageOffset, entry.BytesInRes, data.size()))
            Fail(Format("picture %zu lies outside the file", i + 1));
        if (entry.BitCount == 0)
            entry.BitCount = PictureBitCount(&data[entry.ImageOffset], entry.BytesInRes);
    }
    return entries;
}

int ChooseEntry(const std::vector<TIconEntry>& entries)
{
    int best = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TIconEntry& entry = entries[i];
        if (entry.Width == 32 && entry.Height == 32 &&
            (best < 0 || entry.BitCount > entries[best].BitCount))
            best = static_cast<int>(i);
    }
    if (best >= 0) return best;

    const auto area = [](const TIconEntry& entry) { return entry.Width * entry.Height; };
    // ReadDirectory refuses an empty directory, so entry 0 exists. Given 16 x 16 at 32 bits, 48 x
    // 48 at 8 bits and 48 x 48 at 32 bits, the areas are 256, 2304 and 2304, and the third wins by
    // its depth.
    best = 0;
    for (size_t i = 1; i < entries.size(); ++i) {
        const TIconEntry& entry = entries[i];
        const TIconEntry& chosen = entries[best];
        if (area(entry) > area(chosen) ||
            (area(entry) == area(chosen) && entry.BitCount > chosen.BitCount))
            best = static_cast<int>(i);
    }
    return best;
}

}  // namespace

void TIcon::Assign(TPersistent* source)
{
    if (source == nullptr) {
        // An empty vector, not a null pointer: Data() dereferences data_ without a test.
        data_ = std::make_shared<const std::vector<uint8_t>>();
        entries_.clear();
        current_ = -1;
        Changed(this);
        return;
    }
    if (const auto* icon = dynamic_cast<const TIcon*>(source)) {
        // The bytes are const and a later load replaces the pointer, not the contents, so both
        // icons can hold the same vector.
        data_ = icon->data_;
        entries_ = icon->entries_;
        current_ = icon->current_;
        Changed(this);
        return;
    }
    TGraphic::Assign(source);
}

void TIcon::LoadFromStream(TStream& stream)
{
    // Whatever may reject the file works on locals first; the members are set only afterwards, so
    // a bad file leaves the icon unchanged. ChooseEntry has to run before entries is moved from.
    auto data = std::make_shared<const std::vector<uint8_t>>(ReadRestOfStream(stream));
    std::vector<TIconEntry> entries = ReadDirectory(*data);
    current_ = ChooseEntry(entries);
    entries_ = std::move(entries);
    data_ = std::move(data);
    Changed(this);
}

void TIcon::SaveToStream(TStream& stream)
{
    if (Empty()) throw EInvalidGraphic("Cannot save an empty icon");
    stream.WriteBuffer(data_->data(), static_cast<int64_t>(data_->size()));
}

void TIcon::SetWidth(int)
{
    throw EInvalidGraphic("Cannot change the size of an icon");
}

void TIcon::SetHeight(int)
{
    throw EInvalidGraphic("Cannot change the size of an icon");
}

int TIcon::GetWidth() const
{
    // This is the size from the directory; the picture's own header may state another.
    return current_ < 0 ? 0 : entries_[current_].Width;
}

int TIcon::GetHeight() const
{
    return current_ < 0 ? 0 : entries_[current_].Height;
}
