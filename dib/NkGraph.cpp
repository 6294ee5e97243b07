/*
 * Routes assignment by the source's type: a clipboard is opened and its data passed to
 * LoadFromClipboardFormat, and other sources go to TGraphic.
 */
#include "NkGraph.h"

#include "Clipboard.h"

const TGraphicClassInfo TNkGraphic::Class{"TNkGraphic", &TGraphic::Class, nullptr};

namespace {

// Keeps the clipboard open for one exchange and closes it however the exchange ends.
class TOpenClipboard {
public:
    explicit TOpenClipboard(TClipboard& clipboard) : clipboard_(clipboard) { clipboard_.Open(); }
    ~TOpenClipboard() { clipboard_.Close(); }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;

private:
    TClipboard& clipboard_;
};

}  // namespace

void TNkGraphic::Assign(TPersistent* source)
{
    auto* clipboard = dynamic_cast<TClipboard*>(source);
    // A null source fails the cast too and takes this path.
    if (clipboard == nullptr) {
        TGraphic::Assign(source);
        return;
    }
    // Stays open until loading returns, so block and palette are read in one exchange.
    TOpenClipboard open(*clipboard);
    LoadFromClipboardFormat(ClipboardFormat(), clipboard->GetData(ClipboardFormat()),
                            clipboard->GetPalette());
}
