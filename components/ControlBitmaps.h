#pragma once
// The control faces, compiled in as a resource and shared through one cache.

#include "QuenlorComponentsGlobal.h"
#include "VclColor.h"
#include <QPainterPath>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

namespace qc {

// One control face at 1x and at 2x, so a HiDPI screen gets the sharp drawing
// rather than the 1x bitmap scaled up. Loaded once when a colour or state
// changes; painting only picks one of the two.
class QC_EXPORT Face {
public:
    Face() = default;
    explicit Face(const QString& name);
    const QPixmap& At(qreal dpr) const { return dpr > 1.0 && !m_x2.isNull() ? m_x2 : m_x1; }
    int width() const { return m_x1.width(); }
    bool isNull() const { return m_x1.isNull(); }
    // NAME's face washed out to light greys, as a disabled control shows it;
    // made once per process and name.
    static Face Greyed(const QString& name);

private:
    QPixmap m_x1, m_x2;
};

// Returns the named face. A missing name is a build fault: it is reported with
// qCritical (and asserts in debug builds) and gives a null pixmap.
QC_EXPORT QPixmap LoadBitmap(const QString& name);

// The same face drawn for DPR (a 2x pixmap carries device pixel ratio 2).
QC_EXPORT QPixmap LoadBitmap(const QString& name, qreal dpr);

// Colour rule shared by knobs and faders. `effective` receives the colour the
// property reads back (unlisted colours become clBlue).
QC_EXPORT QString KnobBitmapName(VclColor color, VclColor* effective);
QC_EXPORT QString FaderBitmapName(VclColor color, VclColor* effective);

// Elliptic window region given as the original platform does: the bounding
// box (left, top)-(right, bottom) with the right and bottom edges excluded.
QC_EXPORT QRegion EllipticRegion(int left, int top, int right, int bottom);

// Shaped controls (knobs, LEDs) clip to their outline with a widget mask,
// which Qt keeps in logical pixels: on a HiDPI screen its edge would be a
// staircase. There the mask goes and the control paints through an
// antialiased outline instead, and ignores presses outside it.
class QC_EXPORT ShapedControl {
public:
    ShapedControl(QWidget* w, QRegion mask, QPainterPath outline);
    // Called from the widget's event(): shows and screen changes pick the form.
    void Sync();
    // Runs DRAW clipped to the outline on the painter's device.
    void Paint(QPainter& p, const std::function<void(QPainter&)>& draw) const;
    bool Contains(QPointF pos) const;
    const QRegion& Mask() const { return m_mask; }

private:
    QWidget* m_widget;
    QRegion m_mask;
    QPainterPath m_outline;
};

// Device pixel ratio the painter draws at (a grab or render target may differ
// from the screen the widget is on).
QC_EXPORT qreal PainterDpr(const QPainter& p);

} // namespace qc
