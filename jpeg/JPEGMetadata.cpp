/*
 * Moves EXIF, XMP, ICC profile and density between picture metadata and JPEG markers. For reading,
 * SaveMetadataMarkers has to run before libjpeg reads the header, since libjpeg keeps only the
 * markers it was told to save; ReadJpegMetadata then walks the saved list and collects the ICC
 * pieces in a TIccChunks. For writing, JpegMetadataMarkers builds the marker list, and
 * WithMetadataMarkers splices that list into a finished file. Blocks that cannot be carried become
 * warnings, not errors.
 */
#include "JPEGMetadata.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "MetadataEdit.h"
#include "Translate.h"

namespace {

using namespace JpegMarkerLayout;

constexpr double MetresPerInch = 0.0254;
constexpr double MetresPerCentimetre = 0.01;

// The length is tested first, so the comparison never reads past a short marker. The signatures
// contain zero bytes, at which a C string comparison would stop.
bool StartsWith(const jpeg_saved_marker_ptr marker, const std::string& signature)
{
    return marker->data_length >= signature.size() &&
           std::equal(signature.begin(), signature.end(), marker->data);
}

// prefix must not exceed the marker's length, or the subtraction wraps; the callers check a
// signature or the ICC header size first.
std::string PayloadAfter(const jpeg_saved_marker_ptr marker, size_t prefix)
{
    return std::string(reinterpret_cast<const char*>(marker->data) + prefix,
                       marker->data_length - prefix);
}

// The ICC profile's markers, by sequence number, with the count each one announced.
class TIccChunks {
public:
    void Add(const jpeg_saved_marker_ptr marker)
    {
        if (marker->data_length < IccHeaderSize) {
            broken_ = true;
            return;
        }
        const int sequence = marker->data[12];
        const int count = marker->data[13];
        if (count_ == 0) count_ = count;
        // With a count of 3, the sequences 1, 2 and 3 are taken once each, in whatever order they
        // come. A 0, a 4, a second 2 or a marker announcing another count spoils the whole
        // profile.
        if (sequence == 0 || count != count_ || sequence > count || chunks_.contains(sequence)) {
            broken_ = true;
            return;
        }
        chunks_[sequence] = PayloadAfter(marker, IccHeaderSize);
    }

    // Tells a damaged profile from an absent one: a marker too short for its header sets broken_
    // but leaves chunks_ empty.
    bool Seen() const { return broken_ || !chunks_.empty(); }

    // The profile, or empty when the markers were inconsistent or some are missing.
    std::string Profile() const
    {
        // Add admits only distinct numbers from 1 to count_, so the right number of chunks means
        // that none is missing. The map then joins them in sequence order.
        if (broken_ || count_ == 0 || chunks_.size() != static_cast<size_t>(count_)) return {};
        std::string profile;
        for (const auto& [sequence, chunk] : chunks_) profile += chunk;
        return profile;
    }

private:
    std::map<int, std::string> chunks_;
    int count_ = 0;
    bool broken_ = false;
};

std::optional<TPictureResolution> JfifResolution(const jpeg_decompress_struct& info)
{
    // The result is in pixels per metre: 300 per inch gives 300 / 0.0254, about 11811. Another
    // unit than inch or centimetre states only the pixels' shape, so it gives no resolution.
    if (!info.saw_JFIF_marker || info.X_density == 0 || info.Y_density == 0) return std::nullopt;
    double metres = 0;
    if (info.density_unit == 1) metres = MetresPerInch;
    if (info.density_unit == 2) metres = MetresPerCentimetre;
    if (metres == 0) return std::nullopt;
    return TPictureResolution{info.X_density / metres, info.Y_density / metres};
}

// tooLarge: the warning when the block does not fit one marker.
void AddMarker(std::vector<TJpegMarker>& markers, int code, const std::string& signature,
               const std::string& block, const char* tooLarge, std::vector<std::string>& warnings)
{
    if (block.empty()) return;
    // Subtracting on the right keeps the sum from overflowing. For EXIF the limit is 65533 - 6 =
    // 65527 bytes.
    if (block.size() > MaxPayload - signature.size()) {
        warnings.push_back(tooLarge);
        return;
    }
    markers.push_back({code, signature + block});
}

void AddIccMarkers(std::vector<TJpegMarker>& markers, const std::string& icc,
                   std::vector<std::string>& warnings)
{
    if (icc.empty()) return;
    // Rounds up. A chunk holds 65533 - 14 = 65519 bytes, so a profile of 100000 bytes needs two
    // markers, with 65519 and 34481 bytes.
    const size_t count = (icc.size() + MaxIccChunk - 1) / MaxIccChunk;
    if (count > MaxIccMarkers) {
        warnings.push_back(Tr("JPEG", "ICC profile dropped: larger than 255 JPEG markers hold"));
        return;
    }
    for (size_t index = 0; index < count; ++index) {
        std::string data = IccSignature;
        data += static_cast<char>(index + 1);
        data += static_cast<char>(count);
        data.append(icc, index * MaxIccChunk, MaxIccChunk);
        markers.push_back({JPEG_APP0 + 2, std::move(data)});
    }
}

// The markers whose length field follows their code, up to the first scan; the others (the start
// and end of the picture, restarts and TEM) have no place there.
bool HasLength(uint8_t code)
{
    return code != 0x01 && code != 0xFF && !(code >= 0xD0 && code <= 0xD9);
}

bool CarriesMetadata(uint8_t code, std::string_view payload)
{
    if (code == JPEG_APP0 + 1)
        return payload.starts_with(ExifSignature) || payload.starts_with(XmpSignature) ||
               payload.starts_with(ExtendedXmpSignature);
    return code == JPEG_APP0 + 2 && payload.starts_with(IccSignature);
}

void AppendMarker(std::string& out, const TJpegMarker& marker)
{
    // The length counts its own two bytes, so the largest payload, 65533, gives 65535, the most
    // the field can hold.
    const size_t length = marker.Data.size() + 2;
    out += '\xFF';
    out += static_cast<char>(marker.Code);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += marker.Data;
}

}  // namespace

std::optional<std::string> WithMetadataMarkers(const std::string& file, const TPictureMetadata& metadata,
                                               std::vector<std::string>& warnings)
{
    constexpr uint8_t StartOfScan = 0xDA;
    // char may be signed, and 0xFF would then compare as -1.
    const auto byteAt = [&file](size_t at) { return static_cast<uint8_t>(file[at]); };
    if (file.size() < 2 || byteAt(0) != 0xFF || byteAt(1) != 0xD8) return std::nullopt;
    // Built before the walk, so warnings can be added even when the result is none.
    const std::vector<TJpegMarker> markers = JpegMetadataMarkers(metadata, warnings);
    std::string out = file.substr(0, 2);
    bool placed = false;
    for (size_t at = 2;;) {
        // The loop ends only at the first scan or here, so a file that runs out before a scan
        // gives none.
        if (at + 4 > file.size() || byteAt(at) != 0xFF || !HasLength(byteAt(at + 1))) return std::nullopt;
        const uint8_t code = byteAt(at + 1);
        const size_t length = (size_t{byteAt(at + 2)} << 8) | byteAt(at + 3);
        // A length below 2 would wrap the payload size below. The test above leaves at least 4
        // bytes, so the subtraction here cannot wrap.
        if (length < 2 || length > file.size() - at - 2) return std::nullopt;
        // The first marker other than APP0 fixes the place. The scan marker is one too, so the
        // metadata is in before the return below.
        if (!placed && code != JPEG_APP0) {
            for (const TJpegMarker& marker : markers) AppendMarker(out, marker);
            placed = true;
        }
        if (code == StartOfScan) return out.append(file, at);
        if (!CarriesMetadata(code, std::string_view(file).substr(at + 4, length - 2))) out.append(file, at, 2 + length);
        at += 2 + length;
    }
}

// Call it before the header is read. The limit 0xFFFF is the largest marker length, so no payload
// is cut short.
void SaveMetadataMarkers(jpeg_decompress_struct& info)
{
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
}

TPictureMetadata ReadJpegMetadata(const jpeg_decompress_struct& info)
{
    TPictureMetadata metadata;
    TIccChunks icc;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
        // The first block of each kind counts, as other readers take it.
        if (marker->marker == JPEG_APP0 + 1 && StartsWith(marker, ExifSignature) && metadata.Exif.empty())
            metadata.Exif = PayloadAfter(marker, ExifSignature.size());
        else if (marker->marker == JPEG_APP0 + 1 && StartsWith(marker, XmpSignature) && metadata.Xmp.empty())
            metadata.Xmp = PayloadAfter(marker, XmpSignature.size());
        else if (marker->marker == JPEG_APP0 + 2 && StartsWith(marker, IccSignature))
            icc.Add(marker);
    }
    metadata.Icc = icc.Profile();
    if (icc.Seen() && metadata.Icc.empty())
        metadata.Warnings.push_back(
            Tr("JPEG", "ICC profile dropped: its JPEG markers do not form one complete sequence"));
    metadata.Resolution = JfifResolution(info);
    if (!metadata.Resolution && !metadata.Exif.empty()) metadata.Resolution = ExifResolution(metadata.Exif);
    return metadata;
}

// warnings may be metadata's own list, as EncodeJpegRows passes it, because nothing here reads
// that list.
std::vector<TJpegMarker> JpegMetadataMarkers(const TPictureMetadata& metadata,
                                             std::vector<std::string>& warnings)
{
    std::vector<TJpegMarker> markers;
    AddMarker(markers, JPEG_APP0 + 1, ExifSignature, metadata.Exif,
              Tr("JPEG", "EXIF data dropped: larger than a JPEG marker holds"), warnings);
    AddMarker(markers, JPEG_APP0 + 1, XmpSignature, metadata.Xmp,
              Tr("JPEG", "XMP data dropped: larger than a JPEG marker holds"), warnings);
    AddIccMarkers(markers, metadata.Icc, warnings);
    return markers;
}

TJfifDensity JfifDensityOf(const TPictureResolution& resolution)
{
    const auto field = [](double pixelsPerMetre) {
        // 11811 pixels per metre is 299.9994 per inch and rounds to 300. The lower bound is 1
        // because JfifResolution takes a density of 0 as none.
        return static_cast<uint16_t>(std::clamp(std::lround(pixelsPerMetre * MetresPerInch), 1L, 65535L));
    };
    return {1, field(resolution.X), field(resolution.Y)};
}
