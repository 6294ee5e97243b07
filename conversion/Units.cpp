/*
 * Lists the program's units, each with its name, start function and finish function, and supplies
 * the pair for JPEG, which registers that graphic class with TPicture and takes it out again.
 */
#include "Units.h"

#include "GLDPNG.h"
#include "JPEG.h"
#include "NkDIB.h"
#include "Picture.h"
#include "QtMetafilePlayer.h"
#include "SPIBmp.h"
#include "Translate.h"

namespace {

void StartJPEGImage()
{
    const char* const description = Tr("TJPEGImage", "JPEG イメージファイル");
    TPicture::RegisterFormat("jpeg", description, &TJPEGImage::Class);
    TPicture::RegisterFormat("jpg", description, &TJPEGImage::Class);
}

void FinishJPEGImage()
{
    // One call by class answers both registrations by extension.
    TPicture::UnregisterGraphicClass(&TJPEGImage::Class);
}

}  // namespace

std::vector<TUnit> ProgramUnits()
{
    return {
        {"QtGraphics", StartQtGraphics, FinishQtGraphics},
        {"GLDPNG", StartGLDPNG, FinishGLDPNG},
        {"NkDIB", StartNkDIB, FinishNkDIB},
        {"JPEG", StartJPEGImage, FinishJPEGImage},
        SPIBmpUnit,
    };
}
