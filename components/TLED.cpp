#include "TLED.h"

#include "ControlBitmaps.h"

#include <QPainter>

TLED::TLED(QWidget* owner) : QWidget(owner)
{
    setFixedSize(15, 15);
    // Ellipse (0,0)-(16,16), right and bottom edges excluded.
    setMask(qc::EllipticRegion(0, 0, 16, 16));
    // The original lit the lamp dark red and turned it off as soon as its
    // window existed; here that is the same moment.
    m_faceName = QStringLiteral("LED_OFF");
    m_face = qc::LoadBitmap(m_faceName);
}

void TLED::setFace(const char* name)
{
    QC_ASSERT_GUI_THREAD();
    m_faceName = QString::fromLatin1(name);
    m_face = qc::LoadBitmap(m_faceName);
    repaint();
}

void TLED::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter p(this);
    p.drawPixmap(0, 0, m_face);
}
