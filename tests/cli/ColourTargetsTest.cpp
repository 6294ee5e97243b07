// Colour descriptions through every target under both colour choices: Display P3 as an ICC
// profile in HEIC and JPEG files and as a HEIC file's nclx values, CMYK inks through their
// profile, and a PNG file's linear gAMA. Every target must show the source's colours: lcms2 fed
// the source's pixels as libheif, libjpeg and libpng decode them gives the reference, compared by
// CIE76 on Lab D50. The fixtures are flat patches from tests/data/newformats/make-colour-patches.c.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <libheif/heif.h>

#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <tuple>

#include "CliProgramFixture.h"
#include "MetadataOracles.h"
#include "PictureOracles.h"

namespace {

const std::string ColourFixtures = TestData + "/newformats/";
constexpr int PatchSide = 16;
constexpr double MostDeltaE = 1.0;

using TProfile = std::unique_ptr<void, decltype(&cmsCloseProfile)>;
using TTransform = std::unique_ptr<void, decltype(&cmsDeleteTransform)>;

// How a source describes its colours.
enum class TDescription { Icc, Nclx, CmykIcc, PngGamma };

struct TColourSource {
    const char* File;
    TDescription Description;
};

struct TColourTarget {
    const char* Kind;
    const char* Extension;
};

void PrintTo(const TColourSource& source, std::ostream* out)
{
    *out << source.File;
}

void PrintTo(const TColourTarget& target, std::ostream* out)
{
    *out << target.Kind;
}

// Whether a target can hold what describes the source's pixels as the program reads them. CMYK
// sources are read as sRGB, so nothing describes them any more.
bool Holds(const TColourTarget& target, TDescription description)
{
    if (description == TDescription::CmykIcc) return false;
    if (description == TDescription::PngGamma) return std::string(target.Kind) == "png";
    return true;
}

TProfile OpenProfile(const std::string& icc)
{
    return {cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())), cmsCloseProfile};
}

// D65 white with the given primaries, and sRGB's curve or a pure power.
TProfile RgbProfile(const cmsCIExyYTRIPLE& primaries, std::optional<double> power)
{
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = power ? cmsBuildGamma(nullptr, *power) : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    TProfile profile(cmsCreateRGBProfile(&white, &primaries, curves), cmsCloseProfile);
    cmsFreeToneCurve(curve);
    return profile;
}

constexpr cmsCIExyYTRIPLE SrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
// What nclx colour primaries 12 stand for.
constexpr cmsCIExyYTRIPLE DisplayP3Primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};

// A source as the independent decoders read it: its samples, 8 bits each, and the profile its
// description gives.
struct TSourceColours {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Samples;  // RGB, or CMYK as stored
    cmsUInt32Number Format = TYPE_RGB_8;
    std::string Icc;  // the profile's bytes as stored; empty when the description is none
    TProfile Profile{nullptr, cmsCloseProfile};
};

TSourceColours ReadHeic(const std::string& path)
{
    TSourceColours source;
    heif_context* context = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_file(context, path.c_str(), nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code ==
            heif_error_Ok) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        source.Width = heif_image_get_width(image, heif_channel_interleaved);
        source.Height = heif_image_get_height(image, heif_channel_interleaved);
        for (int y = 0; y < source.Height; ++y)
            source.Samples.insert(source.Samples.end(), plane + static_cast<ptrdiff_t>(y) * stride,
                                  plane + static_cast<ptrdiff_t>(y) * stride + source.Width * 3);
        heif_image_release(image);
        source.Icc.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (!source.Icc.empty()) {
            heif_image_handle_get_raw_color_profile(handle, source.Icc.data());
            source.Profile = OpenProfile(source.Icc);
        }
        heif_color_profile_nclx* nclx = nullptr;
        if (source.Icc.empty() && heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok) {
            if (nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1 &&
                nclx->transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1)
                source.Profile = RgbProfile(DisplayP3Primaries, std::nullopt);
            heif_nclx_color_profile_free(nclx);
        }
    }
    if (handle != nullptr) heif_image_handle_release(handle);
    heif_context_free(context);
    return source;
}

// libjpeg reports errors by a long jump, so nothing in this frame may need a destructor.
bool ReadJpegSamples(std::FILE* file, jpeg_decompress_struct& info, TSourceColours& source)
{
    if (setjmp(reinterpret_cast<oracle_detail::TJpegError*>(info.err)->Jump)) return false;
    jpeg_stdio_src(&info, file);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Adobe's programs store inverted inks, and say so with their marker.
    source.Format = !cmyk ? TYPE_RGB_8 : info.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8;
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (jpeg_read_icc_profile(&info, &icc, &iccSize)) {
        source.Icc.assign(reinterpret_cast<const char*>(icc), iccSize);
        std::free(icc);
    }
    jpeg_start_decompress(&info);
    source.Width = static_cast<int>(info.output_width);
    source.Height = static_cast<int>(info.output_height);
    const size_t rowSize = static_cast<size_t>(source.Width) * info.output_components;
    source.Samples.resize(rowSize * source.Height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &source.Samples[rowSize * info.output_scanline];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

TSourceColours ReadJpeg(const std::string& path)
{
    TSourceColours source;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return source;
    jpeg_decompress_struct info;
    oracle_detail::TJpegError error;
    info.err = jpeg_std_error(&error.Manager);
    error.Manager.error_exit = oracle_detail::JumpOutOfJpeg;
    error.Manager.output_message = oracle_detail::IgnoreJpegMessage;
    jpeg_create_decompress(&info);
    const bool read = ReadJpegSamples(file, info, source);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    if (read && !source.Icc.empty()) source.Profile = OpenProfile(source.Icc);
    return source;
}

// A PNG file's pixels with the profile its gAMA gives (sRGB's primaries, as it has no cHRM).
TSourceColours ReadGammaPng(const std::string& path)
{
    TSourceColours source;
    const TDecoded picture = DecodePng(path);
    const std::optional<double> gamma = ReadPngMetadataChunks(path).Gamma;
    if (!picture.Read || !gamma) return source;
    source.Width = picture.Width;
    source.Height = picture.Height;
    for (size_t i = 0; i < picture.Rgba.size(); i += 4)
        source.Samples.insert(source.Samples.end(), &picture.Rgba[i], &picture.Rgba[i + 3]);
    source.Profile = RgbProfile(SrgbPrimaries, 1 / *gamma);
    return source;
}

TSourceColours ReadSource(const TColourSource& source)
{
    const std::string path = ColourFixtures + source.File;
    switch (source.Description) {
    case TDescription::Icc:
    case TDescription::Nclx: return Contains(path, ".heic") ? ReadHeic(path) : ReadJpeg(path);
    case TDescription::CmykIcc: return ReadJpeg(path);
    case TDescription::PngGamma: return ReadGammaPng(path);
    }
    return {};
}

// The profile a BMP file embeds after its version 5 header; none without one.
std::optional<std::string> IccOfBmp(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const auto field = [&bytes](size_t at) {
        uint32_t value = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&value, &bytes[at], 4);
        return value;
    };
    constexpr size_t InfoHeader = 14;
    constexpr uint32_t Embedded = 0x4D424544;  // 'MBED'
    if (field(InfoHeader) != 124 || field(InfoHeader + 56) != Embedded) return std::nullopt;
    // The profile's offset counts from the information header.
    const size_t at = InfoHeader + field(InfoHeader + 112);
    const size_t size = field(InfoHeader + 116);
    if (at > bytes.size() || size > bytes.size() - at) return std::string();
    return std::string(bytes.begin() + static_cast<ptrdiff_t>(at), bytes.begin() + static_cast<ptrdiff_t>(at + size));
}

// A target as the independent readers see it: its pixels and whatever describes their colours.
struct TTargetColours {
    TDecoded Pixels;
    std::optional<std::string> Icc;
    std::optional<double> Gamma;
    bool OtherPngColourChunks = false;  // cHRM or sRGB
};

TTargetColours ReadTarget(const TColourTarget& target, const std::string& path)
{
    TTargetColours colours;
    const std::string kind = target.Kind;
    if (kind == "png") {
        colours.Pixels = DecodePng(path);
        const TPngMetadataReading chunks = ReadPngMetadataChunks(path);
        if (!chunks.Icc.empty()) colours.Icc = chunks.Icc;
        colours.Gamma = chunks.Gamma;
        colours.OtherPngColourChunks = chunks.HasChromaticities || chunks.HasSrgbIntent;
    } else if (kind == "jpeg") {
        colours.Pixels = DecodeJpeg(path);
        colours.Icc = IccOfJpeg(ReadJpegMetadataMarkers(path));
    } else {
        colours.Pixels = DecodeBmp(path);
        colours.Icc = IccOfBmp(path);
    }
    return colours;
}

// The profile the target's pixels are shown through: its own, its gAMA's, or sRGB.
TProfile ShownProfile(const TTargetColours& target)
{
    if (target.Icc) return OpenProfile(*target.Icc);
    if (target.Gamma) return RgbProfile(SrgbPrimaries, 1 / *target.Gamma);
    return {cmsCreate_sRGBProfile(), cmsCloseProfile};
}

// Lab D50 of every pixel of samples in format through profile; with bySrgb, by way of lcms2's
// 16-bit sRGB rendition (relative colorimetric with black-point compensation), what a target that
// cannot hold the profile should show. The rendition keeps lcms2's own white on white: unprinted
// paper is sRGB's white even where a CMYK table gives it a tint. The measuring transforms are
// unoptimised, so that lcms2 evaluates the profiles themselves.
std::vector<cmsCIELab> LabOf(const std::vector<uint8_t>& samples, cmsUInt32Number format, cmsHPROFILE profile,
                             bool bySrgb)
{
    const size_t pixels = samples.size() / (T_CHANNELS(format) + T_EXTRA(format));
    TProfile lab(cmsCreateLab4Profile(nullptr), cmsCloseProfile);
    std::vector<cmsUInt16Number> encoded(pixels * 3);
    if (bySrgb) {
        TProfile srgb(cmsCreate_sRGBProfile(), cmsCloseProfile);
        const TTransform toSrgb(cmsCreateTransform(profile, format, srgb.get(), TYPE_RGB_16, INTENT_RELATIVE_COLORIMETRIC,
                                                   cmsFLAGS_BLACKPOINTCOMPENSATION),
                                cmsDeleteTransform);
        const TTransform toLab(cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16,
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE),
                               cmsDeleteTransform);
        std::vector<cmsUInt16Number> rgb(pixels * 3);
        cmsDoTransform(toSrgb.get(), samples.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels));
        cmsDoTransform(toLab.get(), rgb.data(), encoded.data(), static_cast<cmsUInt32Number>(pixels));
    } else {
        const TTransform toLab(cmsCreateTransform(profile, format, lab.get(), TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC,
                                                  cmsFLAGS_NOOPTIMIZE),
                               cmsDeleteTransform);
        cmsDoTransform(toLab.get(), samples.data(), encoded.data(), static_cast<cmsUInt32Number>(pixels));
    }
    std::vector<cmsCIELab> colours(pixels);
    for (size_t i = 0; i < pixels; ++i) cmsLabEncoded2Float(&colours[i], &encoded[i * 3]);
    return colours;
}

// The pixels compared: all of them, or for a JPEG target the centre of each patch, where its
// block holds one flat colour and the compression loses next to nothing.
std::vector<size_t> ComparedPixels(const TColourTarget& target, int width, int height)
{
    std::vector<size_t> pixels;
    const bool centres = std::string(target.Kind) == "jpeg";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!centres || (x % PatchSide == PatchSide / 2 && y % PatchSide == PatchSide / 2))
                pixels.push_back(static_cast<size_t>(y) * width + x);
    return pixels;
}

using TColourRow = std::tuple<TColourSource, TColourTarget, const char*>;

class ColourTargets : public CliProgramTest, public ::testing::WithParamInterface<TColourRow> {};

TEST_P(ColourTargets, ShowTheSourcesColours)
{
    const auto& [source, target, choice] = GetParam();
    const TSourceColours colours = ReadSource(source);
    ASSERT_TRUE(colours.Profile) << "the fixture's description does not read";
    const bool jpeg = std::string(target.Kind) == "jpeg";
    std::vector<std::string> arguments{"--to", target.Kind, "--colour", choice, ColourFixtures + source.File};
    if (jpeg) arguments.insert(arguments.begin(), {"--quality", "100"});
    const TCliResult run = Convert(arguments);
    ASSERT_EQ(run.Status, 0) << run.Err;
    const std::string stem = std::filesystem::path(source.File).stem().string();
    const TTargetColours have = ReadTarget(target, out.File(stem + target.Extension));
    ASSERT_TRUE(have.Pixels.Read);
    ASSERT_EQ(have.Pixels.Width, colours.Width);
    ASSERT_EQ(have.Pixels.Height, colours.Height);

    const bool carried = std::string(choice) == "keep" && Holds(target, source.Description);
    const std::vector<size_t> compared = ComparedPixels(target, colours.Width, colours.Height);
    if (carried) {
        if (source.Description == TDescription::PngGamma) {
            EXPECT_FALSE(have.Icc) << "the gAMA chunk describes the pixels";
            ASSERT_TRUE(have.Gamma) << "the gAMA chunk is missing";
            EXPECT_NEAR(*have.Gamma, 1.0, 1e-5);
        } else {
            ASSERT_TRUE(have.Icc) << "the profile is missing";
            if (!colours.Icc.empty()) {
                EXPECT_TRUE(*have.Icc == colours.Icc) << "the profile must be byte-identical";
            }
        }
        // Carried with the description, the pixels stay as they were; a JPEG target rounds them
        // through YCbCr.
        const int tolerance = jpeg ? 2 : 0;
        int largest = 0;
        for (const size_t pixel : compared)
            for (int c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(have.Pixels.Rgba[pixel * 4 + c] - colours.Samples[pixel * 3 + c]));
        EXPECT_LE(largest, tolerance) << "the carried pixels changed";
    } else {
        EXPECT_FALSE(have.Icc) << "a target in sRGB holds no profile";
        EXPECT_FALSE(have.Gamma) << "a target in sRGB holds no gAMA";
        EXPECT_FALSE(have.OtherPngColourChunks) << "a target in sRGB holds no cHRM or sRGB chunk";
    }

    const TProfile shown = ShownProfile(have);
    ASSERT_TRUE(shown) << "lcms2 cannot use the target's profile";
    const std::vector<cmsCIELab> want = LabOf(colours.Samples, colours.Format, colours.Profile.get(), !carried);
    const std::vector<cmsCIELab> seen = LabOf(have.Pixels.Rgba, TYPE_RGBA_8, shown.get(), false);
    double largest = 0;
    double total = 0;
    size_t worst = 0;
    for (const size_t pixel : compared) {
        const double difference = cmsDeltaE(&want[pixel], &seen[pixel]);
        total += difference;
        if (difference > largest) {
            largest = difference;
            worst = pixel;
        }
    }
    const double mean = total / static_cast<double>(compared.size());
    RecordProperty("largest_delta_e", std::to_string(largest));
    RecordProperty("mean_delta_e", std::to_string(mean));
    std::cout << "[ colour   ] " << ::testing::UnitTest::GetInstance()->current_test_info()->name()
              << ": largest ΔE " << largest << ", mean " << mean << "\n";
    // Even at quality 100 a JPEG target rounds a flat block by a level or two through YCbCr,
    // worth about 1 in a dark colour: one patch may reach twice the limit, their mean may not.
    EXPECT_LE(mean, MostDeltaE);
    EXPECT_LE(largest, jpeg ? 2 * MostDeltaE : MostDeltaE) << "at (" << worst % colours.Width << ", " << worst / colours.Width << "): want L "
                                   << want[worst].L << " a " << want[worst].a << " b " << want[worst].b << ", have L "
                                   << seen[worst].L << " a " << seen[worst].a << " b " << seen[worst].b;
}

const TColourSource Sources[] = {
    {"p3-icc.heic", TDescription::Icc},
    {"p3-nclx.heic", TDescription::Nclx},
    {"p3-icc.jpg", TDescription::Icc},
    {"cmyk-icc.jpg", TDescription::CmykIcc},
    {"gamma-1.png", TDescription::PngGamma},
};
const TColourTarget Targets[] = {{"png", ".png"}, {"jpeg", ".jpg"}, {"bmp", ".bmp"}};

std::string ColourRowName(const ::testing::TestParamInfo<TColourRow>& info)
{
    std::string name = std::string(std::get<0>(info.param).File) + "_to_" + std::get<1>(info.param).Kind + "_" +
                       std::get<2>(info.param);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(SourcesTargetsChoices, ColourTargets,
                         ::testing::Combine(::testing::ValuesIn(Sources), ::testing::ValuesIn(Targets),
                                            ::testing::Values("keep", "srgb")),
                         ColourRowName);

}  // namespace
