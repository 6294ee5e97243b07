#include "MetadataEdit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <exception>
#include <cstring>
#include <mutex>
#include <string_view>

#include <exiv2/error.hpp>
#include <exiv2/properties.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include "IccProfile.h"
#include "Orientation.h"
#include "Translate.h"

namespace {

constexpr double MetresPerInch = 0.0254;
constexpr double MetresPerCentimetre = 0.01;

// Whether exiv2 complained while reading: it skips what it cannot read (a directory cut short, a
// pointer back at a directory already read) and says so only through its log.
bool Exiv2Complained = false;

void RecordExiv2Complaint(int, const char*)
{
    Exiv2Complained = true;
}

// exiv2 0.27's XMP toolkit keeps global state that its parser changes without a lock, and its
// log goes to the standard error stream; every call into exiv2 goes through this one lock, after
// the toolkit is set up once with the log turned into the flag above (damage is reported through
// Warnings).
std::mutex& Exiv2Lock()
{
    static std::mutex lock;
    static std::once_flag setUp;
    std::call_once(setUp, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
        Exiv2::LogMsg::setHandler(RecordExiv2Complaint);
        Exiv2::XmpParser::initialize();
    });
    return lock;
}

// Words that mark a property as saying where the picture was taken, in any namespace or
// directory: EXIF's GPS tags and their copies in XMP, vendors' own (a drone's GpsLatitude or
// AbsoluteAltitude) and the IPTC location structures with the coordinates inside them.
constexpr std::array<std::string_view, 5> LocationWords{"gps", "latitude", "longitude", "altitude", "location"};
// Names that hold one of those words and say something else: a point within the picture and the
// exposure latitude of the sensitivity tags.
constexpr std::array<std::string_view, 2> NotLocationWords{"subjectlocation", "isospeedlatitude"};
// Place names, matched against the whole last part of a property's name.
constexpr std::array<std::string_view, 7> PlaceNames{"city", "state", "country", "countrycode",
                                                     "countryname", "provincestate", "worldregion"};

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

void EraseAll(std::string& text, std::string_view part)
{
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

// The last part of an XMP property path ("LocationCreated[1]/Iptc4xmpExt:City" gives "city").
std::string LastNamePart(const std::string& lowerName)
{
    const size_t start = lowerName.find_last_of("/:");
    return start == std::string::npos ? lowerName : lowerName.substr(start + 1);
}

// The one rule for what counts as location, both for removing it and for reporting it.
bool IsLocationName(const std::string& name)
{
    std::string lower = LowerCase(name);
    const std::string last = LastNamePart(lower);
    if (std::find(PlaceNames.begin(), PlaceNames.end(), last) != PlaceNames.end()) return true;
    for (const std::string_view other : NotLocationWords) EraseAll(lower, other);
    return std::any_of(LocationWords.begin(), LocationWords.end(),
                       [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

// The tag of a pointer to a GPS directory.
constexpr uint16_t GpsPointerTag = 0x8825;

// The GPS directory's entries (unknown ones have numbers for names) and every pointer to such a
// directory, in whichever directory it stands (exiv2 names it only in IFD0 and IFD1, and follows
// only IFD0's, yet other readers follow the others too), and makers' tags named for a place.
bool IsExifLocation(const Exiv2::Exifdatum& datum)
{
    return datum.groupName() == "GPSInfo" || datum.tag() == GpsPointerTag || IsLocationName(datum.tagName());
}

bool IsXmpLocation(const Exiv2::Xmpdatum& datum)
{
    return IsLocationName(datum.tagName());
}

enum class TExifReading { Nothing, Empty, Part, Whole };

// Decodes an EXIF block: Nothing when exiv2 finds no TIFF structure in it, Empty for a sound
// structure without entries (cameras write them), Part when it skipped some of it.
TExifReading DecodeExif(const std::string& exif, Exiv2::ExifData& data, Exiv2::ByteOrder& order)
{
    if (exif.empty() || exif.size() > UINT32_MAX) return TExifReading::Nothing;
    Exiv2Complained = false;
    order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(exif.data()),
                                      static_cast<uint32_t>(exif.size()));
    if (order == Exiv2::invalidByteOrder) return TExifReading::Nothing;
    if (data.empty()) return Exiv2Complained ? TExifReading::Nothing : TExifReading::Empty;
    return Exiv2Complained ? TExifReading::Part : TExifReading::Whole;
}

bool DecodeXmp(const std::string& xmp, Exiv2::XmpData& data)
{
    return !xmp.empty() && Exiv2::XmpParser::decode(data, xmp) == 0 && !data.empty();
}

// The valid orientation the entry of key holds, in EXIF or XMP data.
template <typename TData, typename TKey>
std::optional<int> OrientationAt(const TData& data, const TKey& key)
{
    const auto found = data.findKey(key);
    if (found == data.end() || found->count() == 0) return std::nullopt;
    const long value = found->toLong();
    if (!IsOrientation(static_cast<int>(value))) return std::nullopt;
    return static_cast<int>(value);
}

std::optional<int> OrientationOf(const Exiv2::ExifData& data)
{
    return OrientationAt(data, Exiv2::ExifKey("Exif.Image.Orientation"));
}

// Removes the entries a predicate picks; true when any was removed.
template <class TData, class TPredicate>
bool EraseWhere(TData& data, TPredicate picks)
{
    bool erased = false;
    for (auto it = data.begin(); it != data.end();) {
        if (picks(*it)) {
            it = data.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    return erased;
}

// The TIFF types, from BYTE (1) to IFD (13).
bool HasUnknownType(const Exiv2::Exifdatum& datum)
{
    return datum.typeId() < Exiv2::unsignedByte || datum.typeId() > Exiv2::tiffIfd;
}

// A thumbnail whose bytes exiv2 could not read would leave its directory pointing at nothing.
void DropThumbnailWithoutBytes(Exiv2::ExifData& data)
{
    if (Exiv2::ExifThumbC(data).copy().size_ == 0) Exiv2::ExifThumb(data).erase();
}

struct TExifForTarget {
    std::string Block;
    // exiv2 read the source's block only in part, and the target has what it read.
    bool PartDropped = false;
};

// After a quarter turn the picture's sides are the other way round than EXIF said.
void SwapPixelDimensions(Exiv2::ExifData& data)
{
    const auto width = data.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension"));
    const auto height = data.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension"));
    if (width == data.end() || height == data.end() || width->count() == 0 || height->count() == 0) return;
    const long oldWidth = width->toLong();
    const long oldHeight = height->toLong();
    if (oldWidth < 0 || oldHeight < 0) return;
    data["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(oldHeight);
    data["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(oldWidth);
}

// The EXIF block a target carries: none when it cannot be read. A block read whole and left
// unedited is copied byte for byte; any other is written anew by exiv2, so that what it could not
// read, or what no-location removes, is not copied along with the bytes (a GPS directory that
// only IFD1 points to, say).
std::optional<TExifForTarget> ExifForTarget(const TPictureMetadata& source, TMetadataChoice choice)
{
    Exiv2::ExifData data;
    Exiv2::ByteOrder order = Exiv2::invalidByteOrder;
    const TExifReading reading = DecodeExif(source.Exif, data, order);
    if (reading == TExifReading::Nothing) return std::nullopt;
    // Nothing in it to turn or remove.
    if (reading == TExifReading::Empty) return TExifForTarget{source.Exif};
    bool rewrite = reading == TExifReading::Part || choice == TMetadataChoice::NoLocation;
    const std::optional<int> orientation = OrientationOf(data);
    if (!source.StoredOrientationKept && orientation && *orientation != 1) {
        // The thumbnail still shows the stored pixels, which are no longer what the target holds.
        data["Exif.Image.Orientation"] = uint16_t{1};
        Exiv2::ExifThumb(data).erase();
        if (OrientationSwapsSides(*orientation)) SwapPixelDimensions(data);
        rewrite = true;
    }
    if (choice == TMetadataChoice::NoLocation) EraseWhere(data, IsExifLocation);
    if (!rewrite) return TExifForTarget{source.Exif};
    // exiv2 keeps an entry of a type it does not know, guessing its values' size: written anew,
    // it would be as damaged as before.
    EraseWhere(data, HasUnknownType);
    DropThumbnailWithoutBytes(data);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, data);
    return TExifForTarget{std::string(blob.begin(), blob.end()), reading == TExifReading::Part};
}

std::optional<int> XmpOrientationOf(const Exiv2::XmpData& data)
{
    return OrientationAt(data, Exiv2::XmpKey("Xmp.tiff.Orientation"));
}

std::optional<std::string> XmpForTarget(const TPictureMetadata& source, TMetadataChoice choice)
{
    Exiv2::XmpData data;
    if (!DecodeXmp(source.Xmp, data)) return std::nullopt;
    bool edited = false;
    const std::optional<int> orientation = XmpOrientationOf(data);
    if (!source.StoredOrientationKept && orientation && *orientation != 1) {
        data["Xmp.tiff.Orientation"] = "1";
        edited = true;
    }
    if (choice == TMetadataChoice::NoLocation)
        edited |= EraseWhere(data, IsXmpLocation);
    if (!edited) return source.Xmp;
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, data, Exiv2::XmpParser::omitPacketWrapper) != 0)
        return std::nullopt;
    return packet;
}

// The first directory's tags that describe how a TIFF file stores its pixels, or that carry the
// blocks kept apart: an EXIF block in another file must not claim them.
constexpr std::array<std::string_view, 22> TiffLayoutTags{
    "Exif.Image.NewSubfileType", "Exif.Image.SubfileType", "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength", "Exif.Image.BitsPerSample", "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation", "Exif.Image.FillOrder", "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip", "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor", "Exif.Image.ColorMap",
    "Exif.Image.TileWidth", "Exif.Image.TileLength", "Exif.Image.TileOffsets",
    "Exif.Image.TileByteCounts", "Exif.Image.ExtraSamples", "Exif.Image.InterColorProfile",
    "Exif.Image.XMLPacket"};

std::string BytesOf(const Exiv2::Exifdatum& datum)
{
    std::string bytes(static_cast<size_t>(datum.size()), '\0');
    datum.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::invalidByteOrder);
    return bytes;
}

// Takes a tag's bytes out of data; empty when it is not there.
std::string TakeBlock(Exiv2::ExifData& data, const char* key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end()) return {};
    std::string bytes = BytesOf(*found);
    data.erase(found);
    return bytes;
}

TPictureMetadata TiffMetadataOf(const uint8_t* file, size_t size)
{
    TPictureMetadata metadata;
    Exiv2::ExifData data;
    const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(data, file, static_cast<uint32_t>(size));
    if (order == Exiv2::invalidByteOrder || data.empty()) return metadata;
    metadata.Icc = TakeBlock(data, "Exif.Image.InterColorProfile");
    metadata.Xmp = TakeBlock(data, "Exif.Image.XMLPacket");
    // The first directory, the EXIF and GPS directories and the interoperability one stay;
    // further pictures' directories go with the layout tags.
    static constexpr std::array<std::string_view, 4> keptGroups{"Image", "Photo", "GPSInfo", "Iop"};
    EraseWhere(data, [](const Exiv2::Exifdatum& datum) {
        const std::string group = datum.groupName();
        return std::find(keptGroups.begin(), keptGroups.end(), group) == keptGroups.end() ||
               std::find(TiffLayoutTags.begin(), TiffLayoutTags.end(), datum.key()) != TiffLayoutTags.end();
    });
    if (data.empty()) return metadata;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, order, data);
    metadata.Exif.assign(blob.begin(), blob.end());
    return metadata;
}

// exiv2 remembers the namespaces each XMP packet declares, even one that binds a standard prefix
// ("dc", "exif") to a namespace of its own, and writes later packets with them. Forgetting them
// after every step edits each file as if it were the only one, whatever was read before.
class TNamespacesForgotten {
public:
    ~TNamespacesForgotten() { Exiv2::XmpProperties::unregisterNs(); }
};

// Runs one exiv2 step under the lock; exiv2's exceptions mean the block cannot be read.
template <class TResult, class TStep>
TResult UnderExiv2Lock(TResult fallback, TStep step)
{
    std::lock_guard guard(Exiv2Lock());
    const TNamespacesForgotten forgotten;
    try {
        return step();
    } catch (const std::exception&) {
        return fallback;
    }
}

}  // namespace

std::optional<int> ExifOrientation(const std::string& exif)
{
    return UnderExiv2Lock<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
        Exiv2::ExifData data;
        Exiv2::ByteOrder order;
        if (DecodeExif(exif, data, order) == TExifReading::Nothing) return std::nullopt;
        return OrientationOf(data);
    });
}

std::optional<int> PictureOrientation(const TPictureMetadata& metadata)
{
    if (const std::optional<int> exif = ExifOrientation(metadata.Exif)) return exif;
    return UnderExiv2Lock<std::optional<int>>(std::nullopt, [&]() -> std::optional<int> {
        Exiv2::XmpData data;
        if (!DecodeXmp(metadata.Xmp, data)) return std::nullopt;
        return XmpOrientationOf(data);
    });
}

std::optional<std::string> ExifDateTaken(const std::string& exif)
{
    const std::optional<std::string> text =
        UnderExiv2Lock<std::optional<std::string>>(std::nullopt, [&]() -> std::optional<std::string> {
            Exiv2::ExifData data;
            Exiv2::ByteOrder order;
            if (DecodeExif(exif, data, order) == TExifReading::Nothing) return std::nullopt;
            const auto found = data.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
            if (found == data.end() || found->count() == 0) return std::nullopt;
            return found->toString();
        });
    // "YYYY:MM:DD HH:MM:SS", as EXIF writes it; some programs write dashes.
    if (!text || text->size() < 10) return std::nullopt;
    const auto digits = [&](size_t from, size_t count) {
        int value = 0;
        for (size_t at = from; at < from + count; ++at) {
            if ((*text)[at] < '0' || (*text)[at] > '9') return -1;
            value = value * 10 + ((*text)[at] - '0');
        }
        return value;
    };
    const auto separator = [&](size_t at) { return (*text)[at] == ':' || (*text)[at] == '-'; };
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    if (!separator(4) || !separator(7) || year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    return text->substr(0, 4) + "-" + text->substr(5, 2) + "-" + text->substr(8, 2);
}

std::optional<TPictureResolution> ExifResolution(const std::string& exif)
{
    using TResult = std::optional<TPictureResolution>;
    return UnderExiv2Lock<TResult>(std::nullopt, [&]() -> TResult {
        Exiv2::ExifData data;
        Exiv2::ByteOrder order;
        if (DecodeExif(exif, data, order) == TExifReading::Nothing) return std::nullopt;
        const auto x = data.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
        const auto y = data.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
        const auto unit = data.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
        if (x == data.end() || y == data.end() || x->count() == 0 || y->count() == 0) return std::nullopt;
        // Unit 2 (inches) is the standard's default; 3 is centimetres; 1 gives no unit at all.
        const long unitValue = unit == data.end() || unit->count() == 0 ? 2 : unit->toLong();
        if (unitValue != 2 && unitValue != 3) return std::nullopt;
        const double metres = unitValue == 2 ? MetresPerInch : MetresPerCentimetre;
        const double perUnitX = x->toFloat();
        const double perUnitY = y->toFloat();
        if (!(perUnitX > 0) || !(perUnitY > 0)) return std::nullopt;
        return TPictureResolution{perUnitX / metres, perUnitY / metres};
    });
}

bool ExifHasLocation(const std::string& exif)
{
    return UnderExiv2Lock(false, [&] {
        Exiv2::ExifData data;
        Exiv2::ByteOrder order;
        if (DecodeExif(exif, data, order) == TExifReading::Nothing) return false;
        return std::any_of(data.begin(), data.end(), IsExifLocation);
    });
}

bool XmpHasLocation(const std::string& xmp)
{
    return UnderExiv2Lock(false, [&] {
        Exiv2::XmpData data;
        if (!DecodeXmp(xmp, data)) return false;
        return std::any_of(data.begin(), data.end(), IsXmpLocation);
    });
}

bool IsTiffStructure(const uint8_t* data, size_t size)
{
    return size >= 8 && (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0);
}

TPictureMetadata ReadTiffMetadata(const uint8_t* data, size_t size)
{
    if (!IsTiffStructure(data, size) || size > UINT32_MAX) return {};
    TPictureMetadata metadata =
        UnderExiv2Lock<TPictureMetadata>({}, [&] { return TiffMetadataOf(data, size); });
    // exiv2 reads the resolution from the EXIF block it wrote (the layout tags are gone, these
    // stay).
    metadata.Resolution = ExifResolution(metadata.Exif);
    return metadata;
}

TPictureMetadata MetadataForTarget(const TPictureMetadata& source, TMetadataChoice choice)
{
    TPictureMetadata target;
    if (choice == TMetadataChoice::None) return target;
    target.Resolution = source.Resolution;
    target.Gamma = source.Gamma;
    target.Chromaticities = source.Chromaticities;
    target.SrgbIntent = source.SrgbIntent;
    target.StoredOrientationKept = source.StoredOrientationKept;
    target.Warnings = source.Warnings;
    if (IsSaneIccProfile(source.Icc))
        target.Icc = source.Icc;
    else if (!source.Icc.empty())
        target.Warnings.push_back(Tr("MetadataEdit", "ICC profile dropped: it cannot be read"));
    if (!source.Exif.empty()) {
        using TExif = std::optional<TExifForTarget>;
        const TExif exif = UnderExiv2Lock<TExif>(std::nullopt, [&] { return ExifForTarget(source, choice); });
        if (!exif)
            target.Warnings.push_back(Tr("MetadataEdit", "EXIF data dropped: it cannot be read"));
        else if (exif->PartDropped)
            target.Warnings.push_back(Tr("MetadataEdit", "EXIF data partly dropped: part of it cannot be read"));
        if (exif) target.Exif = exif->Block;
    }
    using TBlock = std::optional<std::string>;
    if (!source.Xmp.empty()) {
        const TBlock xmp = UnderExiv2Lock<TBlock>(std::nullopt, [&] { return XmpForTarget(source, choice); });
        if (xmp)
            target.Xmp = *xmp;
        else
            target.Warnings.push_back(Tr("MetadataEdit", "XMP data dropped: it cannot be read"));
    }
    return target;
}
