// The holder of at most one picture: it loads a file through the reader the registry names for
// the file's extension and stores through the held picture's own writer.
#pragma once

#include <memory>
#include <string>

#include "Graphic.h"

class TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;
    const char* ClassName() const override { return "TPicture"; }

    // Adds an entry to the format registry (extension without its dot).
    static void RegisterFormat(const std::string& extension, const std::string& description,
                               TGraphicClass graphicClass);
    // Removes the entries of graphicClass and the classes derived from it.
    static void UnregisterGraphicClass(TGraphicClass graphicClass);

    // Replaces the held picture by a new one of the class registered for the file's extension,
    // read from the file. A failure leaves the held picture untouched. Raises EInvalidGraphic
    // "拡張子 .%s の画像形式は処理できません" when no class reads the extension.
    void LoadFromFile(const std::string& fileName);
    // Writes the held picture with its own writer; an empty holder writes nothing.
    void StoreToFile(const std::string& fileName);

    TGraphic* Graphic() const { return graphic_.get(); }
    // Holds a copy of graphic (of the same class), or nothing for null.
    void SetGraphic(TGraphic* graphic);
    // Holds the picture source held, without copying it; source is left empty.
    void TakeGraphicFrom(TPicture& source);
    // A picture or a graphic is copied in; null empties the holder.
    void Assign(TPersistent* source) override;
    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // Reports to OnProgress when one is set; the held picture's reports arrive here unchanged.
    void Progress(TObject* sender, TProgressStage stage, uint8_t percentDone, bool redrawNow,
                  const TRect& r, const std::string& msg);

    TNotifyEvent OnChange;
    TProgressEvent OnProgress;
    // Handed to each picture LoadFromFile reads (TGraphic::AutoOrient).
    bool AutoOrient = true;

private:
    void Connect(TGraphic& graphic);
    void Install(std::unique_ptr<TGraphic> graphic);
    void Changed();

    std::unique_ptr<TGraphic> graphic_;
};
