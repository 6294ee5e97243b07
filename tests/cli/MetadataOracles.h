// Independent readings of the metadata in the program's targets: libjpeg's saved markers and
// JFIF fields, libpng's iCCP, gAMA, cHRM, sRGB, eXIf, iTXt and pHYs, exiv2's EXIF and XMP parsers, and lcms2 for
// the profile.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <exiv2/exif.hpp>
#include <exiv2/xmp_exiv2.hpp>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

struct TJpegMetadataReading {
    bool Read = false;
    std::vector<std::pair<int, std::string>> Markers;  // APP1 and APP2, in file order
    int DensityUnit = 0;
    int XDensity = 0;
    int YDensity = 0;
};

struct TPngMetadataReading {
    bool Read = false;
    std::string Icc;
    std::optional<double> Gamma;  // gAMA's encoding exponent
    bool HasChromaticities = false;
    bool HasSrgbIntent = false;
    std::string Exif;
    std::string Xmp;
    bool HasPhys = false;
    png_uint_32 PhysX = 0;
    png_uint_32 PhysY = 0;
    int PhysUnit = 0;
};

namespace metadata_oracle_detail {

struct TJpegError {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

[[noreturn]] inline void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->Jump, 1);
}

inline void Quiet(j_common_ptr) {}

// libjpeg reports errors by a long jump, so nothing in this frame may need a destructor.
inline bool ReadHeader(std::FILE* file, jpeg_decompress_struct& info)
{
    if (setjmp(reinterpret_cast<TJpegError*>(info.err)->Jump)) return false;
    jpeg_stdio_src(&info, file);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    return true;
}

inline void IgnorePngWarning(png_structp, png_const_charp) {}

// libpng reports errors by a long jump, so nothing in this frame may need a destructor.
inline bool ReadPng(std::FILE* file, png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

inline bool StartsWith(const std::string& data, const std::string& prefix)
{
    return data.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace metadata_oracle_detail

inline TJpegMetadataReading ReadJpegMetadataMarkers(const std::string& path)
{
    namespace detail = metadata_oracle_detail;
    TJpegMetadataReading reading;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return reading;
    jpeg_decompress_struct info;
    detail::TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = detail::JumpOut;
    error.Manager.output_message = detail::Quiet;
    jpeg_create_decompress(&info);
    reading.Read = detail::ReadHeader(file, info);
    if (reading.Read) {
        for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next)
            reading.Markers.emplace_back(marker->marker,
                                         std::string(reinterpret_cast<const char*>(marker->data), marker->data_length));
        reading.DensityUnit = info.saw_JFIF_marker ? info.density_unit : -1;
        reading.XDensity = info.X_density;
        reading.YDensity = info.Y_density;
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return reading;
}

// The payload after signature of the first marker of code that starts with it; none without.
inline std::optional<std::string> MarkerPayload(const TJpegMetadataReading& reading, int code,
                                                const std::string& signature)
{
    for (const auto& [markerCode, data] : reading.Markers)
        if (markerCode == code && metadata_oracle_detail::StartsWith(data, signature))
            return data.substr(signature.size());
    return std::nullopt;
}

inline const std::string ExifSignature{"Exif\0\0", 6};
inline const std::string XmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
inline const std::string IccSignature{"ICC_PROFILE\0", 12};

// The profile from the APP2 markers as ICC.1 (annex B) lays them out: every marker holds
// at most 65519 bytes of profile, numbers 1 to n in file order, and the same n. None when there
// are no such markers or they break the layout.
inline std::optional<std::string> IccOfJpeg(const TJpegMetadataReading& reading)
{
    std::string profile;
    int expected = 1;
    int count = -1;
    for (const auto& [code, data] : reading.Markers) {
        if (code != JPEG_APP0 + 2 || !metadata_oracle_detail::StartsWith(data, IccSignature)) continue;
        if (data.size() < 14 || data.size() - 14 > 65519) return std::nullopt;
        const int sequence = static_cast<unsigned char>(data[12]);
        const int markers = static_cast<unsigned char>(data[13]);
        if (sequence != expected || (count >= 0 && markers != count)) return std::nullopt;
        count = markers;
        ++expected;
        profile += data.substr(14);
    }
    if (count < 0 || expected - 1 != count) return std::nullopt;
    return profile;
}

inline TPngMetadataReading ReadPngMetadataChunks(const std::string& path)
{
    TPngMetadataReading reading;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return reading;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                             metadata_oracle_detail::IgnorePngWarning);
    png_infop info = png_create_info_struct(png);
    reading.Read = metadata_oracle_detail::ReadPng(file, png, info);
    if (reading.Read) {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0)
            reading.Icc.assign(reinterpret_cast<const char*>(profile), length);
        double gamma = 0;
        if (png_get_gAMA(png, info, &gamma) != 0) reading.Gamma = gamma;
        reading.HasChromaticities = png_get_valid(png, info, PNG_INFO_cHRM) != 0;
        reading.HasSrgbIntent = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
        png_bytep exif = nullptr;
        png_uint_32 exifLength = 0;
        if (png_get_eXIf_1(png, info, &exifLength, &exif) != 0)
            reading.Exif.assign(reinterpret_cast<const char*>(exif), exifLength);
        png_textp texts = nullptr;
        const int textCount = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < textCount; ++i)
            if (std::string(texts[i].key) == "XML:com.adobe.xmp")
                reading.Xmp.assign(texts[i].text, texts[i].itxt_length);
        reading.HasPhys =
            png_get_pHYs(png, info, &reading.PhysX, &reading.PhysY, &reading.PhysUnit) != 0;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return reading;
}

inline Exiv2::ExifData DecodeExifBlock(const std::string& block)
{
    Exiv2::ExifData data;
    if (!block.empty())
        Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(block.data()),
                                  static_cast<uint32_t>(block.size()));
    return data;
}

inline Exiv2::XmpData DecodeXmpPacket(const std::string& packet)
{
    Exiv2::XmpData data;
    if (!packet.empty()) Exiv2::XmpParser::decode(data, packet);
    return data;
}

inline bool HasExifGroup(const Exiv2::ExifData& data, const std::string& group)
{
    for (const auto& datum : data)
        if (datum.groupName() == group) return true;
    return false;
}

inline std::optional<long> ExifNumber(const Exiv2::ExifData& data, const char* key)
{
    const auto found = data.findKey(Exiv2::ExifKey(key));
    if (found == data.end()) return std::nullopt;
    return found->toLong();
}

inline bool HasXmp(const Exiv2::XmpData& data, const char* key)
{
    return data.findKey(Exiv2::XmpKey(key)) != data.end();
}

// The profile's description as lcms2 reads it; empty when lcms2 cannot open the profile.
inline std::string LcmsDescription(const std::string& icc)
{
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    if (profile == nullptr) return {};
    char text[256] = {};
    cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
    cmsCloseProfile(profile);
    return text;
}
