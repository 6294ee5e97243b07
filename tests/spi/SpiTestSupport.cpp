/*
 * Shared support for the plug-in tests: it chooses where plug-in calls run, records the calls that
 * test plug-ins report, builds test picture files with their expected colours, and puts global
 * settings back after a test. Plug-ins in this process write to the journal through
 * SpiTestJournal, those in a host process through the host message handler. The guards save the
 * old setting on construction and restore it on destruction, so nested guards must end in reverse
 * order, as local variables do.
 */
#include "SpiTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "FileFormats.h"
#include "Picture.h"
#include "PixelLimit.h"
#include "PluginCalls.h"
#include "PluginHostProcess.h"
#include "SPIBmp.h"
#include "SPIs.h"
#include "TempDir.h"

namespace {

// One list for the whole test program, not emptied between tests; a test that compares it calls
// ClearPluginJournal first.
std::vector<std::string> journal;

// Runs the suite's plug-in calls through the host process when VESK_TEST_PLUGINS is "host".
class TPluginPlacementEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Test plug-ins in a host process write their entries to its error output, which the
        // program reads before it takes the host's answer: the journal stays in call order.
        SetHostMessageHandler([](const std::string&, const std::string& line) { journal.push_back(line); });
        // With the variable unset or holding another value, the placement stays as it was.
        const char* placement = std::getenv("VESK_TEST_PLUGINS");
        if (placement != nullptr && std::string(placement) == "host")
            SetPluginPlacement(TPluginPlacement::HostProcess, {SPI_HOST_PROGRAM, 30});
    }
    void TearDown() override { SetPluginPlacement(TPluginPlacement::InProcess); }
};

// The initialiser registers the environment before main runs, and googletest takes ownership of
// it, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const placementEnvironment =
    ::testing::AddGlobalTestEnvironment(new TPluginPlacementEnvironment);

}  // namespace

// Found by the test plug-ins at run time; the test program exports it.
extern "C" __attribute__((visibility("default"))) void SpiTestJournal(const char* entry)
{
    // Stores a copy, so the plug-in may reuse its text after the call.
    journal.emplace_back(entry);
}

const TGraphicClassInfo TRegisteredProbe::Class{"TRegisteredProbe", &TGraphic::Class, nullptr};

std::string TestPluginFile(const std::string& name)
{
    return std::string(SPI_TEST_PLUGIN_DIR) + "/" + name + ".spi";
}

std::string CopyTestPlugin(const std::string& name, const std::string& folder,
                           const std::string& fileName)
{
    const std::string target = folder + "/" + fileName;
    // Without overwrite_existing, copying over a plug-in already in the folder would throw.
    std::filesystem::copy_file(TestPluginFile(name), target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

TPluginPlacementGuard::TPluginPlacementGuard(TPluginPlacement placement) : previous_(PluginPlacement())
{
    SetPluginPlacement(placement, {SPI_HOST_PROGRAM, 30});
}

TPluginPlacementGuard::~TPluginPlacementGuard()
{
    // Only the placement is saved; the host program and its number are passed again as the same
    // fixed values.
    SetPluginPlacement(previous_, {SPI_HOST_PROGRAM, 30});
}

bool IsLoaded(const std::string& fileName)
{
    // RTLD_NOLOAD only looks: it gives a handle if the library is already loaded and null
    // otherwise. A handle counts as one more reference, so it must be closed again or the check
    // itself would keep the library loaded.
    void* handle = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

// Refers to the live list, so later plug-in calls and ClearPluginJournal change what the caller
// sees.
const std::vector<std::string>& PluginJournal()
{
    return journal;
}

void ClearPluginJournal()
{
    journal.clear();
}

// Lays out prefix filler bytes, a 12-byte header, then filler up to length. The length counts the
// prefix and never shortens the result: prefix 4 and length 32 give 4 + 12 + 16 bytes, while
// length 0 gives 16.
std::vector<uint8_t> TTestPicture::Bytes(size_t prefix, size_t length) const
{
    std::vector<uint8_t> bytes(prefix, 0xEE);
    const uint8_t header[] = {'V', 'T', 'S', 'T', Width, Height, Bits, Flags, RefuseId, FailId,
                              static_cast<uint8_t>(ColorsUsed & 0xFF),
                              static_cast<uint8_t>(ColorsUsed >> 8)};
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    if (bytes.size() < length) bytes.resize(length, 0xEE);
    return bytes;
}

// Works out the colour expected at a position. The id goes into one channel, so the same file
// gives different colours for different ids.
TColor TTestPicture::Pixel(int id, int x, int y) const
{
    if (Bits == 24) return static_cast<TColor>(RGB(static_cast<uint8_t>(y * 20),
                                                   static_cast<uint8_t>(x * 20),
                                                   static_cast<uint8_t>(id * 40)));
    // ColorsUsed of 0 means a full table of 2 to the power of Bits. A larger count than the bits
    // can address is capped, so 300 colours at 8 bits count as 256.
    const unsigned tableEntries = ColorsUsed != 0 ? ColorsUsed : 1u << Bits;
    const unsigned entries = std::min(tableEntries, 1u << Bits);
    // With 4 bits and a full table, x = 10 and y = 9 give index 19 % 16 = 3, hence red 56 and blue
    // 207.
    const unsigned index = static_cast<unsigned>(x + y) % entries;
    return static_cast<TColor>(RGB(static_cast<uint8_t>(index * 16 + 8),
                                   static_cast<uint8_t>(id * 40),
                                   static_cast<uint8_t>(255 - index * 16)));
}

std::string WriteTestPicture(const std::string& folder, const std::string& fileName,
                             const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + fileName;
    WriteBytes(path, bytes);
    return path;
}

TCurrentFolderGuard::TCurrentFolderGuard(const std::string& folder)
    : previous_(std::filesystem::current_path().string())
{
    std::filesystem::current_path(folder);
}

TCurrentFolderGuard::~TCurrentFolderGuard()
{
    // The earlier folder must still exist at this point.
    std::filesystem::current_path(previous_);
}

TPixelLimitGuard::TPixelLimitGuard(uint64_t pixels) : previous_(MaxPicturePixels())
{
    SetMaxPicturePixels(pixels);
}

TPixelLimitGuard::~TPixelLimitGuard()
{
    SetMaxPicturePixels(previous_);
}

TEnvironmentGuard::TEnvironmentGuard(const char* name, const char* value) : name_(name)
{
    // The value is copied before the change, since setenv may invalidate the pointer from getenv.
    // wasSet_ tells an unset variable from an empty one, so that the destructor can restore
    // either.
    const char* previous = std::getenv(name);
    wasSet_ = previous != nullptr;
    if (wasSet_) previous_ = previous;
    if (value != nullptr)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TEnvironmentGuard::~TEnvironmentGuard()
{
    if (wasSet_)
        ::setenv(name_.c_str(), previous_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TRegistrationGuard::TRegistrationGuard(TGraphicClass graphicClass)
    : previous_(DefaultGraphicClass())
{
    SetDefaultGraphicClass(graphicClass);
}

TRegistrationGuard::~TRegistrationGuard()
{
    // The constructor sets only the default class; registrations are made by the test. Both
    // classes are removed here, whichever of them it used.
    TPicture::UnregisterGraphicClass(&TRegisteredProbe::Class);
    TPicture::UnregisterGraphicClass(&TSPIBitmap::Class);
    SetDefaultGraphicClass(previous_);
}

std::vector<std::string> RegisteredFormats(TGraphicClass graphicClass)
{
    std::vector<std::string> formats;
    for (const TFileFormat& entry : FormatRegistry().Entries())
        if (entry.GraphicClass == graphicClass)
            formats.push_back(entry.Extension + "=" + entry.Description);
    return formats;
}

// Gives "loaded" on success, or the class name and message of the exception, so that one
// comparison checks both. The caller keeps the picture and can look at it afterwards.
std::string LoadFailure(TPicture& picture, const std::string& fileName)
{
    try {
        picture.LoadFromFile(fileName);
    } catch (const Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "loaded";
}
