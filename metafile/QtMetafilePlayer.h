// Metafile playback with QPainter: the renderer that TMetafile::Draw calls once installed.
#pragma once

#include "Metafile.h"

class QPainter;
class QRectF;

// Installs and removes the renderer: the start and finish of the program's Qt graphics unit.
void StartQtGraphics();
void FinishQtGraphics();

// Plays metafile's records scaled into target (in the painter's coordinates). Unknown records are
// skipped; a malformed record ends the playback.
void PlayMetafile(const TMetafile& metafile, QPainter& painter, const QRectF& target);

// The renderer: paints into rect of the canvas' bitmap, whatever its pixel format.
void RenderMetafile(const TMetafile& metafile, TCanvas& canvas, const TRect& rect);
