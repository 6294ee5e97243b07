// What the plug-in host's tests share: the test plug-ins and their journal, the pictures the test
// plug-ins decode, and guards for the process state a test changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Classes.h"
#include "Graphic.h"
#include "PluginCalls.h"

// The IDs the test plug-in variants tint their pictures with.
constexpr int AlphaId = 1;
constexpr int BetaId = 2;
constexpr int GammaId = 3;
constexpr int AppDirId = 10;

// The built test plug-in of that variant name.
std::string TestPluginFile(const std::string& name);
// Copies the variant into folder under fileName and returns the copy's path.
std::string CopyTestPlugin(const std::string& name, const std::string& folder,
                           const std::string& fileName);

// Whether the system holds the library loaded.
bool IsLoaded(const std::string& fileName);

// Every call the test plug-ins made since the last clear, as "variant:Call(arguments)".
const std::vector<std::string>& PluginJournal();
void ClearPluginJournal();

// Flags of the test picture format that make a test plug-in misbehave.
enum : uint8_t {
    tpTopDown = 0x01,
    tpShortInfo = 0x02,
    tpShortBits = 0x04,
    tpNoBits = 0x08,
    tpInfoText = 0x10,
    tpUnterminatedText = 0x20,
    tpInfoFails = 0x40,
    tpHugeTable = 0x80,
};

// A picture in the test plug-ins' format: "VTST", the size, the depth, the flags, the ID of a
// module that refuses it and of one whose GetPicture fails, and biClrUsed.
struct TTestPicture {
    uint8_t Width = 3;
    uint8_t Height = 2;
    uint8_t Bits = 24;
    uint8_t Flags = 0;
    uint8_t RefuseId = 0;
    uint8_t FailId = 0;
    uint16_t ColorsUsed = 0;

    // The file: prefix bytes of 0xEE in front, then the 12-byte header, padded with 0xEE to
    // length bytes when that is longer.
    std::vector<uint8_t> Bytes(size_t prefix = 0, size_t length = 0) const;
    // The colour module id gives the pixel at x, y.
    TColor Pixel(int id, int x, int y) const;
};

// Builds the file in folder and returns its path.
std::string WriteTestPicture(const std::string& folder, const std::string& fileName,
                             const std::vector<uint8_t>& bytes);

// Changes the current folder for the guard's life.
class TCurrentFolderGuard {
public:
    explicit TCurrentFolderGuard(const std::string& folder);
    ~TCurrentFolderGuard();
    TCurrentFolderGuard(const TCurrentFolderGuard&) = delete;
    TCurrentFolderGuard& operator=(const TCurrentFolderGuard&) = delete;

private:
    std::string previous_;
};

// Sets the process's pixel limit for the guard's life.
class TPixelLimitGuard {
public:
    explicit TPixelLimitGuard(uint64_t pixels);
    ~TPixelLimitGuard();
    TPixelLimitGuard(const TPixelLimitGuard&) = delete;
    TPixelLimitGuard& operator=(const TPixelLimitGuard&) = delete;

private:
    uint64_t previous_;
};

// Runs plug-ins in the program (InProcess) or in host processes (HostProcess) for the guard's
// life: what only a library loaded in this process shows (its handle, its entry points, when it
// is unloaded) is checked in process, and a plug-in that crashes as it loads only in a host.
class TPluginPlacementGuard {
public:
    explicit TPluginPlacementGuard(TPluginPlacement placement);
    ~TPluginPlacementGuard();
    TPluginPlacementGuard(const TPluginPlacementGuard&) = delete;
    TPluginPlacementGuard& operator=(const TPluginPlacementGuard&) = delete;

private:
    TPluginPlacement previous_;
};

// Sets (or, for null, unsets) an environment variable for the guard's life.
class TEnvironmentGuard {
public:
    TEnvironmentGuard(const char* name, const char* value);
    ~TEnvironmentGuard();
    TEnvironmentGuard(const TEnvironmentGuard&) = delete;
    TEnvironmentGuard& operator=(const TEnvironmentGuard&) = delete;

private:
    std::string name_;
    bool wasSet_;
    std::string previous_;
};

// A graphic class the collection's tests register plug-in formats with, so that they can find
// and remove exactly their own entries.
class TRegisteredProbe : public TGraphic {
public:
    VESK_GRAPHIC_CLASS()
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    void Draw(TCanvas&, const TRect&) override {}
    void SetWidth(int) override {}
    void SetHeight(int) override {}

protected:
    bool GetEmpty() const override { return true; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
};

// Names the class the collection registers for the guard's life and removes every entry of it
// and of TSPIBitmap afterwards.
class TRegistrationGuard {
public:
    explicit TRegistrationGuard(TGraphicClass graphicClass);
    ~TRegistrationGuard();
    TRegistrationGuard(const TRegistrationGuard&) = delete;
    TRegistrationGuard& operator=(const TRegistrationGuard&) = delete;

private:
    TGraphicClass previous_;
};

// The registry's entries of a class, as "extension=description", oldest first.
std::vector<std::string> RegisteredFormats(TGraphicClass graphicClass);

class TPicture;
// Loads fileName into picture: "loaded", or the error's class name and message.
std::string LoadFailure(TPicture& picture, const std::string& fileName);
