/*
 * Builds the table of start and finish functions for the picture format units, and supplies the
 * JPEG pair itself, which registers one class under two extensions.
 */
#include "Units.h"

#include "GLDPNG.h"
#include "JPEG.h"
#include "NkDIB.h"
#include "Picture.h"
#include "QtMetafilePlayer.h"
#include "SPIBmp.h"

namespace {

void StartJPEGImage()
{
    TPicture::RegisterFormat("jpeg", "JPEG イメージファイル", &TJPEGImage::Class);
    TPicture::RegisterFormat("jpg", "JPEG イメージファイル", &TJPEGImage::Class);
}

void FinishJPEGImage()
{
    // Goes by the class, not by an extension as the registrations do.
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
