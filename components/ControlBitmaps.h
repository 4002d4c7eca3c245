#pragma once
// The control faces, compiled in as a resource and shared through one cache.

#include "QuenlorComponentsGlobal.h"
#include "VclColor.h"
#include <QPixmap>
#include <QRegion>
#include <QString>

namespace qc {

// Returns the named face. A missing name is a build fault: it is reported with
// qCritical (and asserts in debug builds) and gives a null pixmap.
QC_EXPORT QPixmap LoadBitmap(const QString& name);

// Colour rule shared by knobs and faders. `effective` receives the colour the
// property reads back (unlisted colours become clBlue).
QC_EXPORT QString KnobBitmapName(VclColor color, VclColor* effective);
QC_EXPORT QString FaderBitmapName(VclColor color, VclColor* effective);

// Elliptic window region given as the original platform does: the bounding
// box (left, top)-(right, bottom) with the right and bottom edges excluded.
QC_EXPORT QRegion EllipticRegion(int left, int top, int right, int bottom);

} // namespace qc
