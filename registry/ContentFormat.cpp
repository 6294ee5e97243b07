#include "ContentFormat.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>

namespace {

// Enough for every signature below: an ISO media "ftyp" box's brand ends at byte 12.
constexpr size_t SignatureBytes = 16;

bool StartsWith(const uint8_t* bytes, size_t size, std::string_view signature, size_t at = 0)
{
    return size >= at + signature.size() && std::memcmp(bytes + at, signature.data(), signature.size()) == 0;
}

// An ISO media file (HEIF, AVIF) starts with a "ftyp" box whose major brand names it.
std::optional<TContentFormat> IsoMediaFormat(const uint8_t* bytes, size_t size)
{
    if (!StartsWith(bytes, size, "ftyp", 4)) return std::nullopt;
    // One reader takes both, whichever name a file has.
    if (StartsWith(bytes, size, "avif", 8) || StartsWith(bytes, size, "avis", 8))
        return TContentFormat{"AVIF", {"avif", "heic", "heif", "hif"}};
    for (const std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
        if (StartsWith(bytes, size, brand, 8)) return TContentFormat{"HEIF", {"heic", "heif", "hif", "avif"}};
    return std::nullopt;
}

}  // namespace

std::optional<TContentFormat> ContentFormatOf(const uint8_t* bytes, size_t size)
{
    using namespace std::string_view_literals;
    if (StartsWith(bytes, size, "\x89PNG\r\n\x1A\n"sv)) return TContentFormat{"PNG", {"png"}};
    if (StartsWith(bytes, size, "\xFF\xD8\xFF"sv)) return TContentFormat{"JPEG", {"jpg", "jpeg", "jpe", "jfif"}};
    if (StartsWith(bytes, size, "GIF87a"sv) || StartsWith(bytes, size, "GIF89a"sv))
        return TContentFormat{"GIF", {"gif"}};
    // Camera raw files of many makers are TIFF structures too.
    if (StartsWith(bytes, size, "II*\0"sv) || StartsWith(bytes, size, "MM\0*"sv))
        return TContentFormat{"TIFF", {"tif", "tiff", "dng", "cr2", "nef", "nrw", "arw", "srf", "sr2", "pef", "srw",
                                       "3fr", "erf", "kdc", "dcr", "mos", "iiq"}};
    if (StartsWith(bytes, size, "RIFF"sv) && StartsWith(bytes, size, "WEBP"sv, 8))
        return TContentFormat{"WebP", {"webp"}};
    if (StartsWith(bytes, size, "\xFF\x0A"sv) || StartsWith(bytes, size, "\0\0\0\x0CJXL \r\n\x87\n"sv))
        return TContentFormat{"JPEG XL", {"jxl"}};
    if (StartsWith(bytes, size, "BM"sv)) return TContentFormat{"BMP", {"bmp", "dib"}};
    return IsoMediaFormat(bytes, size);
}

std::optional<TContentFormat> ContentFormatOfFile(const std::string& fileName)
{
    std::ifstream file(fileName, std::ios::binary);
    std::array<uint8_t, SignatureBytes> bytes{};
    if (!file.read(reinterpret_cast<char*>(bytes.data()), bytes.size()) && file.gcount() <= 0) return std::nullopt;
    return ContentFormatOf(bytes.data(), static_cast<size_t>(file.gcount()));
}
