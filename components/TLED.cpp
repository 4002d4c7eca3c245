#include "TLED.h"

#include "ControlBitmaps.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
QPainterPath ledOutline()
{
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, 16, 16));
    return path;
}
} // namespace

// Ellipse (0,0)-(16,16), right and bottom edges excluded.
TLED::TLED(QWidget* owner) : QWidget(owner), m_shape(this, qc::EllipticRegion(0, 0, 16, 16), ledOutline())
{
    setFixedSize(15, 15);
    // The original lit the lamp dark red and turned it off as soon as its
    // window existed; here that is the same moment.
    m_faceName = QStringLiteral("LED_OFF");
    m_face = qc::Face(m_faceName);
}

void TLED::setFace(const char* name)
{
    QC_ASSERT_GUI_THREAD();
    m_faceName = QString::fromLatin1(name);
    m_face = qc::Face(m_faceName);
    update();
}

bool TLED::event(QEvent* e)
{
    if (e->type() == QEvent::Show || e->type() == QEvent::ScreenChangeInternal)
        m_shape.Sync();
    return QWidget::event(e);
}

void TLED::mousePressEvent(QMouseEvent* e)
{
    if (!m_shape.Contains(e->position()))
        e->ignore();
    else
        QWidget::mousePressEvent(e);
}

void TLED::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter painter(this);
    m_shape.Paint(painter, [this](QPainter& p) { p.drawPixmap(0, 0, m_face.At(qc::PainterDpr(p))); });
}
