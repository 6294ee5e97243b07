// The plug-in picture reader: a bitmap whose loading runs through the import plug-ins, with the
// bitmap's own BMP reader as the fall-back (or first, for its own extension).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Bitmap.h"
#include "PluginCalls.h"
#include "SPIs.h"
#include "UnitStartup.h"

class TSPIBitmap;
class TStream;

// The plug-in that decoded a picture: its file and the description of the format it read.
struct TDecodingPlugin {
    std::string FileName;
    std::string Format;
};

using TSPIPictureDataEvent =
    std::function<void(const TPictureBlocks& blocks, const TPictureInfoRec& info, bool& done)>;
using TSPILoadFromStreamWithNameEvent =
    std::function<void(TStream& stream, const std::string& fileName)>;

// The loading logic of one TSPIBitmap: which readers to try on the data, in which order, and the
// calls into the modules.
class TInSPIAble : public TObject {
public:
    explicit TInSPIAble(TGraphic& bitmap);
    const char* ClassName() const override { return "TInSPIAble"; }

    // Loads a named file (through FileLoader, which arrives at LoadFromStream with the name still
    // known), a named stream, or a stream whose name is unknown. Raises EInvalidGraphic
    // "認識できない画像形式です" when no reader takes the data.
    void LoadFromFile(const std::string& fileName);
    void LoadFromStreamWithName(TStream& stream, const std::string& fileName);
    void LoadFromStream(TStream& stream);

    // The extension of the bitmap's own format, whose files go to StreamLoader first.
    static constexpr const char* DefaultExt = "BMP";
    // Extension (with its dot) and name of the file being read; empty outside a named load.
    const std::string& Extension() const { return extension_; }
    const std::string& FileName() const { return fileName_; }
    // The module that decoded the data of the last load; none when a module did not.
    const std::optional<TDecodingPlugin>& DecodedBy() const { return decodedBy_; }

    std::function<void(const std::string& fileName)> FileLoader;
    std::function<void(TStream& stream)> StreamLoader;
    TSPIPictureDataEvent OnPictureData;
    TProgressEvent OnProgress;
    TInSPI* InSPI = nullptr;
    bool RetryAt128 = true;

private:
    class TNamedLoad;

    void LoadData(const uint8_t* data, size_t size);
    bool LoadDefault(const uint8_t* data, size_t size);
    bool LoadModules(const uint8_t* data, size_t size);
    bool LoadWithModule(TPluginCalls& calls, TInSPI& module, size_t size);
    bool Attempt(TPluginCalls& calls, TInSPI& module, size_t offset);
    bool Decode(TPluginCalls& calls, TInSPI& module, size_t offset, const TPictureInfoRec& info);
    // What the module's optional GetPictureMetadata gives about the data it has just decoded.
    TPictureMetadata ReadMetadata(TPluginCalls& calls, TInSPI& module, size_t offset) const;
    void RaiseProgressFailure();
    void ReportProgress(TProgressStage stage, uint8_t percent, bool redraw);

    int Progressed(int done, int total) noexcept;

    TGraphic& bitmap_;
    std::string extension_;
    std::string fileName_;
    std::optional<TDecodingPlugin> decodedBy_;
    // A failure of the progress handler other than EAbort, raised once the module has returned.
    std::exception_ptr progressFailure_;
};

class TSPIBitmap : public TBitmap {
public:
    VESK_GRAPHIC_CLASS()

    TSPIBitmap();
    ~TSPIBitmap() override;

    // A TSPIBitmap source also passes on its module choice and retry setting.
    void Assign(TPersistent* source) override;
    void LoadFromFile(const std::string& fileName) override;
    void LoadFromStream(TStream& stream) override;
    virtual void LoadFromStreamWithName(TStream& stream, const std::string& fileName);

    // The one import module to use, or null to let the reader choose among all of them.
    TInSPI* InSPI() const { return inSPI_; }
    void SetInSPI(TInSPI* value) { inSPI_ = value; }
    // Whether a module that fails on the data gets it once more without its first 128 bytes.
    bool RetryAt128() const { return retryAt128_; }
    void SetRetryAt128(bool value) { retryAt128_ = value; }
    // The plug-in that decoded this picture; none when the bitmap's own reader read it.
    const std::optional<TDecodingPlugin>& DecodedBy() const { return decodedBy_; }
    // Always this bitmap's own LoadFromStreamWithName.
    TSPILoadFromStreamWithNameEvent OnLoadFromStreamWithName();

    // Builds this bitmap's pixels straight from the decoded blocks, the colour table becoming the
    // palette of an indexed picture. Raises EInvalidGraphic: over the pixel limit, with no width
    // or height, or with a depth no bitmap holds; "認識できない画像形式です" when a block is
    // smaller than the header says.
    void PictureData(const TPictureBlocks& blocks, const TPictureInfoRec& info, bool& done);

private:
    void PrepareLoader();

    std::unique_ptr<TInSPIAble> loader_;
    std::optional<TDecodingPlugin> decodedBy_;
    TInSPI* inSPI_ = nullptr;
    bool retryAt128_ = true;
};

// The unit's start names TSPIBitmap as the class the collection registers; its finish removes
// TSPIBitmap's entries from the format registry.
void SPIBmpStart();
void SPIBmpFinish();
inline constexpr TUnit SPIBmpUnit{"SPIBmp", SPIBmpStart, SPIBmpFinish};
