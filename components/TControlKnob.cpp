#include "TControlKnob.h"

#include <QMouseEvent>
#include <cmath>

namespace {
QPainterPath knobOutline()
{
    QPainterPath path;
    path.addEllipse(QRectF(3, 3, 30, 30));
    return path;
}
} // namespace

// Ellipse (3,3)-(33,33), right and bottom edges excluded.
TControlKnob::TControlKnob(QWidget* owner) : KnobControl(owner, qc::EllipticRegion(3, 3, 33, 33), knobOutline())
{
    lockSize(QSize(35, 35));
    setFocusPolicy(Qt::NoFocus);
}

void TControlKnob::SetKnobPosition(double x)
{
    QC_ASSERT_GUI_THREAD();
    if (std::isnan(x))
        return;
    x = qc::RoundThousandthsAway(m_model.Clamp(x));
    if (x == m_model.Value())
        return;
    m_model.StoreValue(x);
    update();
}

double TControlKnob::CalculateActualPos(double fraction) const
{
    double v = m_model.CalculateActualPos(fraction);
    if (m_model.LogScale()) {
        const double t = std::trunc(v * 1000.0) * 0.001;
        if (std::isfinite(t))
            v = t;
    }
    return v;
}

void TControlKnob::dragUndone()
{
    update();
    // Its owner heard every step of the drag: it hears the way back too.
    asEntry(false, [this] { emit OnChange(this, m_model.Value()); });
}

void TControlKnob::paintEvent(QPaintEvent*)
{
    paintFace(QPoint(0, 0), width() / 2, 0, QPoint(width() / 2 + 1, height() / 2 + 1));
}

void TControlKnob::mousePressEvent(QMouseEvent* e)
{
    if (pressFace(e))
        emit OnSelected(this);
}

void TControlKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!dragFace(e))
        return;
    update();
    asEntry(DraggedAway(), [this] { emit OnChange(this, m_model.Value()); });
}

void TControlKnob::mouseReleaseEvent(QMouseEvent* e)
{
    const Release r = releaseFace(e);
    if (r == Release::None)
        return;
    // Click comes before the release handling, as on the original platform.
    if (r == Release::Click)
        emit OnClick(this);
    // Entered when the drag ended away from its press or pushed on past an end.
    asEntry(DraggedAway(), [this] { emit OnUpdate(this); });
}
