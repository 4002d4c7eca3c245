#include "KnobControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace qc {

KnobControl::KnobControl(QWidget* owner, const QRegion& mask, const QPainterPath& outline)
    : QWidget(owner), m_shape(this, mask, outline)
{
    m_faceName = QStringLiteral("BLUE_KNOB");
    m_face = Face(m_faceName);
    m_disabledFace = Face(QStringLiteral("INACTIVE_KNOB"));
    m_model.CalculateMultiplier();
}

void KnobControl::SetMin(double v)
{
    if (m_model.SetMin(v))
        rangeChanged();
}

void KnobControl::SetMax(double v)
{
    if (m_model.SetMax(v))
        rangeChanged();
}

void KnobControl::SetLogScale(bool on)
{
    if (m_model.SetLogScale(on))
        update();
}

void KnobControl::SetStartAngle(double a)
{
    if (m_model.SetStartAngle(a))
        update();
}

void KnobControl::SetEndAngle(double a)
{
    if (m_model.SetEndAngle(a))
        update();
}

void KnobControl::SetTickWidth(int w)
{
    if (w == m_indicatorWidth)
        return;
    m_indicatorWidth = w;
    update();
}

void KnobControl::SetTickColor(VclColor c)
{
    if (c == m_indicatorColor)
        return;
    m_indicatorColor = c;
    update();
}

void KnobControl::SetKnobColor(VclColor c)
{
    if (c == m_color)
        return;
    m_faceName = KnobBitmapName(c, &m_color);
    // Only a knob disabled itself when its colour is set shows the inactive
    // face; a disabled parent (a panel greyed while it loads) does not count.
    if (testAttribute(Qt::WA_ForceDisabled))
        m_faceName = QStringLiteral("INACTIVE_KNOB");
    m_face = Face(m_faceName);
    update();
}

bool KnobControl::event(QEvent* e)
{
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal)
        m_shape.Sync();
    // A release that never comes (the knob disabled or hidden meanwhile, a
    // modal box) must not leave a press that a later drag counts from.
    if (e->type() == QEvent::Hide || (e->type() == QEvent::EnabledChange && !isEnabled()))
        abandonPress();
    if (e->type() == QEvent::ToolTip && !m_showHint) {
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

void KnobControl::lockSize(QSize s)
{
    m_lockedSize = s;
    setFixedSize(s);
}

void KnobControl::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (m_lockedSize.isValid() && size() != m_lockedSize)
        lockSize(m_lockedSize);
}

void KnobControl::abandonPress()
{
    if (!m_leftPressed)
        return;
    m_leftPressed = false;
    m_dragAway = false;
    // Its release never reported the drag: the knob shows what it held.
    if (m_model.BackToPress())
        dragUndone();
}

void KnobControl::paintFace(QPoint faceAt, int r, int shift, QPoint from)
{
    ++m_paintCount;
    QPainter painter(this);
    // Disabled (unread, or not in use): the grey face and a grey line, so
    // the knob is seen at once not to hold a value the user can move.
    const bool enabled = isEnabled();
    const Face& face = enabled ? m_face : m_disabledFace;
    const QColor line = enabled ? m_indicatorColor.toQColor(palette()) : QColor(104, 104, 104);
    m_shape.Paint(painter, [&](QPainter& p) {
        p.drawPixmap(faceAt, face.At(PainterDpr(p)));
        int ex = 0, ey = 0;
        m_model.IndicatorEnd(r, shift, &ex, &ey);
        p.setPen(QPen(line, m_indicatorWidth, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(from, QPoint(ex, ey));
    });
}

bool KnobControl::pressFace(QMouseEvent* e)
{
    if (!m_shape.Contains(e->position())) {
        // Whatever was pressed before is over.
        abandonPress();
        e->ignore();
        return false;
    }
    if (e->button() == Qt::LeftButton) {
        abandonPress(); // a second left press: the first one's release was lost
        m_model.BeginDrag(int(std::floor(e->position().y())));
        m_leftPressed = true;
        m_dragAway = false;
    }
    return true;
}

bool KnobControl::dragFace(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !m_leftPressed)
        return false;
    const int y = int(std::floor(e->position().y()));
    m_dragAway = m_model.DragAway(y);
    const double p = m_model.DragPercent(y);
    // Back where the press began: the value the press found, exactly.
    if (p == m_model.PressPercent())
        return m_model.BackToPress();
    if (!m_model.SetFractionPercent(p))
        return false;
    m_model.SetDraggedValue(CalculateActualPos(m_model.Fraction()));
    return true;
}

KnobControl::Release KnobControl::releaseFace(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_leftPressed)
        return Release::None;
    m_leftPressed = false;
    return rect().contains(e->position().toPoint()) ? Release::Click : Release::Plain;
}

} // namespace qc
