#include "TControlKnob.h"

#include "ControlBitmaps.h"

#include <QMouseEvent>
#include <QPainter>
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
TControlKnob::TControlKnob(QWidget* owner)
    : QWidget(owner), m_shape(this, qc::EllipticRegion(3, 3, 33, 33), knobOutline())
{
    m_faceName = QStringLiteral("BLUE_KNOB");
    m_face = qc::Face(m_faceName);
    setFixedSize(35, 35);
    setFocusPolicy(Qt::NoFocus);
    m_model.CalculateMultiplier();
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

void TControlKnob::SetMin(double v)
{
    if (m_model.SetMin(v))
        update();
}

void TControlKnob::SetMax(double v)
{
    if (m_model.SetMax(v))
        update();
}

void TControlKnob::SetLogScale(bool on)
{
    if (m_model.SetLogScale(on))
        update();
}

void TControlKnob::SetStartAngle(double a)
{
    if (m_model.SetStartAngle(a))
        update();
}

void TControlKnob::SetEndAngle(double a)
{
    if (m_model.SetEndAngle(a))
        update();
}

void TControlKnob::SetTickWidth(int w)
{
    if (w == m_indicatorWidth)
        return;
    m_indicatorWidth = w;
    update();
}

void TControlKnob::SetTickColor(VclColor c)
{
    if (c == m_indicatorColor)
        return;
    m_indicatorColor = c;
    update();
}

void TControlKnob::SetKnobColor(VclColor c)
{
    if (c == m_color)
        return;
    m_faceName = qc::KnobBitmapName(c, &m_color);
    // Only a knob disabled itself when its colour is set shows the inactive
    // face; a disabled parent (a panel greyed while it loads) does not count.
    if (testAttribute(Qt::WA_ForceDisabled))
        m_faceName = QStringLiteral("INACTIVE_KNOB");
    m_face = qc::Face(m_faceName);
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

bool TControlKnob::event(QEvent* e)
{
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal)
        m_shape.Sync();
    if (e->type() == QEvent::ToolTip && !m_showHint) {
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

void TControlKnob::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    m_shape.Paint(painter, [this](QPainter& p) {
        p.drawPixmap(0, 0, m_face.At(qc::PainterDpr(p)));
        int ex = 0, ey = 0;
        const int r = width() / 2;
        m_model.IndicatorEnd(r, 0, &ex, &ey);
        QPen pen(m_indicatorColor.toQColor(palette()), m_indicatorWidth, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPoint(width() / 2 + 1, height() / 2 + 1), QPoint(ex, ey));
    });
}

void TControlKnob::mousePressEvent(QMouseEvent* e)
{
    if (!m_shape.Contains(e->position())) {
        e->ignore(); // outside the round face: as if the mask were there
        return;
    }
    if (e->button() == Qt::LeftButton) {
        m_model.BeginDrag(int(e->position().y()));
        m_leftPressed = true;
    }
    emit OnSelected(this);
}

void TControlKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton) || !m_leftPressed)
        return;
    const double p = m_model.DragPercent(int(std::floor(e->position().y())));
    if (!m_model.SetFractionPercent(p))
        return;
    const double v = CalculateActualPos(m_model.Fraction());
    m_model.SetDraggedValue(v);
    update();
    emit OnChange(this, v);
}

void TControlKnob::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const bool click = m_leftPressed && rect().contains(e->position().toPoint());
    m_leftPressed = false;
    // Click comes before the release handling, as on the original platform.
    if (click)
        emit OnClick(this);
    emit OnUpdate(this);
}
