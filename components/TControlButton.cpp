#include "TControlButton.h"

#include "ControlBitmaps.h"

#include <QMouseEvent>
#include <QPainter>

TControlButton::TControlButton(QWidget* owner) : QWidget(owner)
{
    setFace("INACTIVE");
    setFixedSize(15, 15);
    QFont f = font();
    f.setPixelSize(10);
    f.setBold(true);
    setFont(f);
    m_timer.setInterval(750);
    connect(&m_timer, &QTimer::timeout, this, &TControlButton::FlashTimerTimer);
    // A new timer runs, so flashing can start from a click alone.
    m_timer.start();
}

void TControlButton::setFace(const char* name)
{
    m_faceName = QString::fromLatin1(name);
    m_face = qc::Face(m_faceName);
}

void TControlButton::SetInactiveColor()
{
    if (!m_colorInactive)
        setFace("INACTIVE");
    else if (m_buttonColor == clGreen)
        setFace("DARK_GREEN");
    else if (m_buttonColor == clYellow)
        setFace("DARK_YELLOW");
    else
        setFace("DARK_RED");
}

void TControlButton::UpdateButton()
{
    if (!isEnabled())
        setFace("INACTIVE");
    else if (!m_active || (m_flashEnable && m_phase == 0))
        SetInactiveColor();
    else if (m_buttonColor == clGreen)
        setFace("GREEN");
    else if (m_buttonColor == clYellow)
        setFace("YELLOW");
    else
        setFace("RED");
    update(); // never a synchronous paint: a panel holds dozens of buttons
}

void TControlButton::SetBtnActive(bool v)
{
    QC_ASSERT_GUI_THREAD();
    if (v == m_active)
        return;
    m_active = v;
    if (v) {
        if (!m_timer.isActive())
            m_timer.start();
    } else {
        m_timer.stop();
    }
    UpdateButton();
}

void TControlButton::TurnOn()
{
    if (!m_active)
        SetBtnActive(true);
}

void TControlButton::TurnOff()
{
    if (m_active)
        SetBtnActive(false);
}

void TControlButton::SetColor(VclColor c)
{
    m_buttonColor = c;
    UpdateButton();
}

void TControlButton::SetFlashing(bool on)
{
    // The face catches up at the next tick.
    m_flashEnable = on;
    m_phase = 1;
}

void TControlButton::SetCaption(const QString& text)
{
    m_caption = text;
    update();
}

void TControlButton::FlashTimerTimer()
{
    if (!m_active)
        return;
    m_phase ^= 1;
    UpdateButton();
}

void TControlButton::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        UpdateButton();
}

void TControlButton::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
}

void TControlButton::mouseReleaseEvent(QMouseEvent* e)
{
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (click)
        Click();
}

void TControlButton::Click()
{
    // The flash timer is left alone here: only SetBtnActive starts or stops it.
    if (m_acceptInput) {
        m_active = !m_active;
        UpdateButton();
    }
    emit OnClick(this);
}

void TControlButton::paintEvent(QPaintEvent*)
{
    ++m_paintCount;
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    if (!m_caption.isEmpty()) {
        // A disabled button's face is that of one switched off: its letter
        // greys, so that it is seen not to take a click.
        p.setPen(isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::WindowText));
        const QFontMetrics fm(font());
        const int x = (width() - fm.horizontalAdvance(m_caption)) / 2;
        p.drawText(x, fm.ascent(), m_caption);
    }
    // The face is ANDed over the caption, which shows wherever the face is light.
    p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    p.drawPixmap(0, 0, m_face.At(qc::PainterDpr(p)));
}
