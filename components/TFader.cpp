#include "TFader.h"

#include "ControlBitmaps.h"
#include "KnobModel.h"
#include "ValueText.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {
constexpr int kHandleW = 19;
constexpr int kHandleH = 43;

void setBoxColour(QLineEdit* box, VclColor c)
{
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, c.toQColor(box->palette()));
    box->setPalette(pal);
}

// A line as the original platform draws it: the last point is left out.
void gdiLine(QPainter& p, int x0, int y0, int x1, int y1)
{
    if (x0 == x1 && y0 == y1)
        return;
    const int sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
    p.drawLine(x0, y0, x1 - sx, y1 - sy);
}
} // namespace

TFader::TFader(QWidget* owner) : QWidget(owner)
{
    m_faceName = QStringLiteral("FADER_HANDLE");
    m_handle = qc::Face(m_faceName);
    m_greyHandle = qc::Face::Greyed(m_faceName);

    m_edit = new TAlignedEdit(this);
    m_edit->setFrame(false);
    m_edit->SetTypedLimit(5);
    QFont f = m_edit->font();
    f.setPointSize(7);
    m_edit->setFont(f);
    m_edit->setTextMargins(0, 0, 0, 0);
    setBoxColour(m_edit, clBtnFace);
    connect(m_edit, &TAlignedEdit::OnClick, this, &TFader::MyEditClick);
    connect(m_edit, &TAlignedEdit::OnKeyDown, this, &TFader::MyKeyDown);
    connect(m_edit, &TAlignedEdit::OnEnter, this, &TFader::MyEnter);
    connect(m_edit, &TAlignedEdit::OnExit, this, &TFader::MyExit);

    setFocusPolicy(Qt::ClickFocus);
    applySizeLimits();
    resize(23, 200);
    // The handle starts where the position puts it (at the bottom for -1).
    m_handleY = CalcVisualPosition(m_position);
    SetLayout();
}

TFader::~TFader()
{
    // The box outlives this part of the object and may still lose the focus
    // while it goes; its handlers must not reach a control half destroyed.
    disconnect(m_edit, nullptr, this, nullptr);
}

void TFader::applySizeLimits()
{
    const int bw = m_borderWidth;
    setMinimumSize(std::max(0, kHandleW + 2 * bw + 2), kMinHeight);
    setMaximumWidth(std::max(kHandleW + 2 * bw + 2, 2 * bw + 49));
}

void TFader::SetLayout()
{
    m_edit->setGeometry(0, height() - 15, width(), 15);
    refreshText();
    update();
}

void TFader::resizeEvent(QResizeEvent*)
{
    // The travel changed: the handle goes where the value now lies, not
    // merely back inside the track.
    m_handleY = CalcVisualPosition(m_position);
    SetLayout();
}

void TFader::refreshText()
{
    // What the user is typing stays until Enter or Esc; a value set
    // meanwhile (a read of the unit) shows once the box is left, or at Esc.
    if (m_boxFocused && m_edit->isModified()) {
        m_edit->SetGivenText(FormatPosText(m_position));
        return;
    }
    // "-100dB" is wider than a 31-pixel box in the fonts found here.
    m_edit->SetFittedText(FormatPosText(m_position));
    // In the box, nothing typed yet: the new text is selected whole, so that
    // the next key replaces it rather than joining it ("5" + "40").
    if (m_boxFocused)
        m_edit->selectAll();
}

void TFader::emitChange(bool entered)
{
    const bool outer = m_userEntry;
    m_userEntry = entered;
    emit OnChange(this);
    m_userEntry = outer;
}

int TFader::CalcVisualPosition(double v) const
{
    const int bottom = height() - 69;
    // Values beyond the range are pinned to the end they lie past; an empty
    // range has nowhere else to go but the bottom.
    if (m_max <= m_min || std::isnan(v) || v < m_min)
        return bottom;
    if (v > m_max)
        return 3;
    const double d = v - m_min;
    return bottom - int(std::trunc((height() - 72) * d / double(m_max - m_min)));
}

double TFader::Round(double x)
{
    if (!std::isfinite(x))
        return x;
    const double t = std::trunc(x);
    const double f = x - t;
    if (f <= 0.25)
        return t;
    if (f > 0.75)
        return t + 1;
    return t + 0.5;
}

double TFader::CalcFaderPosition(int y)
{
    double v = m_min;
    if (m_max != m_min && height() > 72)
        v = Round(m_max - double(m_max - m_min) * (y - 3) / double(height() - 72));
    if (!m_allowDecimals)
        v = std::floor(v);
    if (v > m_max)
        v = m_max;
    else if (v < m_min)
        v = m_min;
    m_position = v;
    refreshText();
    return v;
}

void TFader::SetFaderPosition(double x)
{
    QC_ASSERT_GUI_THREAD();
    if (std::isnan(x))
        return;
    // An infinite device value (a gain word of 0) would hang the text scaling.
    if (std::isinf(x))
        x = x > 0 ? m_max : m_min;
    // Compared as shown: an unchanged value of more decimals than the
    // position keeps leaves the box alone.
    x = qc::RoundThousandthsAway(x);
    if (x == m_position)
        return;
    m_position = x;
    m_pressPosition = m_position; // what a drag put back returns to
    m_handleY = CalcVisualPosition(m_position);
    refreshText();
    update();
}

void TFader::SetMin(int v)
{
    if (v == m_min)
        return;
    m_min = v;
    m_handleY = CalcVisualPosition(m_position);
    if (m_min < m_max)
        update();
}

void TFader::SetMax(int v)
{
    if (v == m_max)
        return;
    m_max = v;
    m_handleY = CalcVisualPosition(m_position);
    if (m_min < m_max)
        update();
}

void TFader::SetDivisions(int n)
{
    if (n == m_divisions)
        return;
    m_divisions = n;
    SetLayout();
}

void TFader::SetDefaultValue(double v)
{
    if (std::isnan(v) || v == m_default)
        return;
    if (std::isinf(v))
        v = v > 0 ? m_max : m_min;
    m_default = v;
    update();
}

void TFader::SetBorder(bool on)
{
    if (on == m_border)
        return;
    m_border = on;
    update();
}

void TFader::SetBorderWidth(int w)
{
    // Compared before the limit, so 9 applies again while 5 is stored.
    if (w == m_borderWidth)
        return;
    m_borderWidth = std::min(w, 5);
    applySizeLimits();
    update();
}

void TFader::SetTickColor(VclColor c)
{
    if (c == m_indicatorColor)
        return;
    m_indicatorColor = c;
    update();
}

void TFader::SetEditColor(VclColor c)
{
    if (c == m_editColor)
        return;
    m_editColor = c;
    update();
}

void TFader::SetFaderColor(VclColor c)
{
    // Applied on every set.
    m_faceName = qc::FaderBitmapName(c, &m_faderColor);
    m_handle = qc::Face(m_faceName);
    m_greyHandle = qc::Face::Greyed(m_faceName);
    update();
}

void TFader::SetUnits(const QString& units)
{
    if (units == m_units || units.size() > 2)
        return;
    m_units = units;
    refreshText();
    update();
}

void TFader::SetScaleUnits(bool on)
{
    if (on == m_scaleUnits)
        return;
    m_scaleUnits = on;
    refreshText();
    update();
}

QString TFader::FormatPosText(double v) const
{
    return qc::FaderPosText(v, m_units, m_scaleUnits);
}

bool TFader::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !m_showHint) {
        e->ignore();
        return true;
    }
    // A release that never comes (the fader disabled or hidden meanwhile, a
    // modal box) must not leave a drag that a later press or move continues.
    if (e->type() == QEvent::Hide || (e->type() == QEvent::EnabledChange && !isEnabled()))
        abandonPress(Qt::AllButtons);
    return QWidget::event(e);
}

void TFader::abandonPress(Qt::MouseButtons buttons)
{
    if ((buttons & Qt::LeftButton) && m_dragging && m_position != m_pressPosition) {
        // Its release never reported the drag: the fader shows what it held.
        m_position = m_pressPosition;
        m_handleY = CalcVisualPosition(m_position);
        refreshText();
        update();
    }
    if (buttons & Qt::LeftButton)
        m_dragging = m_topLimit = m_bottomLimit = m_dragAway = false;
    m_pressedInTrack &= ~buttons;
}

void TFader::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int bw = W, bh = TrackHeight();
    const int cx = W / 2;
    QPainter p(this);
    const QColor back = (parentWidget() ? parentWidget()->palette() : palette()).color(QPalette::Window);
    p.fillRect(rect(), back);
    // Disabled (unread, or not in use): grey lines, a grey groove and a grey
    // handle, so the fader is seen at once not to take a drag.
    const bool enabled = isEnabled();
    const QColor ink = enabled ? m_indicatorColor.toQColor(palette()) : palette().color(QPalette::Disabled, QPalette::WindowText);
    const QColor groove = enabled ? QColor(Qt::black) : ink;

    if (m_border && m_borderWidth > 0) {
        p.setPen(QPen(ink, m_borderWidth));
        p.setBrush(back);
        const int inset = m_borderWidth / 2;
        p.drawRoundedRect(QRect(inset, inset, bw - 1 - 2 * inset, bh - 1 - 2 * inset), 2.5, 2.5);
    }

    p.setPen(QPen(ink, 1));
    if (m_divisions > 0) {
        for (int i = 0; i <= m_divisions; ++i) {
            const int ty = 20 + int((bh - kHandleH - 10) * (long long)i / m_divisions);
            gdiLine(p, m_borderWidth + 2, ty, cx - 5, ty);
            gdiLine(p, W - m_borderWidth - 3, ty, cx + 5, ty);
        }
    }

    // Slot: a gray outline, then the black groove inside it.
    p.setPen(QPen(clGray.toQColor(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(cx - 3, 8, 5, std::max(0, bh - 15)), 1, 1);
    p.setPen(QPen(ink, 1));
    p.setBrush(groove);
    p.drawRect(QRect(cx - 1, 10, 1, std::max(0, bh - 19)));

    const qc::Face& handle = enabled ? m_handle : m_greyHandle;
    p.drawPixmap((W - kHandleW) / 2, m_handleY, handle.At(qc::PainterDpr(p)));
}

void TFader::focusBox()
{
    m_edit->setFocus(Qt::MouseFocusReason);
    m_edit->selectAll();
}

void TFader::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    // A new press of a button ends whatever its last press began, wherever
    // it lands: that press's release was lost.
    abandonPress(e->button());
    if (pos.y() >= TrackHeight())
        return; // the strip above the value box is not part of the track
    // The track keeps the mouse until release, wherever that happens.
    m_pressedInTrack |= e->button();
    if (e->button() != Qt::LeftButton)
        return;
    const int hx = (width() - kHandleW) / 2;
    if (pos.x() >= hx && pos.x() <= hx + kHandleW && pos.y() >= m_handleY && pos.y() <= m_handleY + kHandleH) {
        m_dragging = true;
        m_dragAway = m_topLimit = m_bottomLimit = false;
        m_pressY = pos.y();
        m_pressHandleY = m_handleY;
        m_pressPosition = m_position;
    }
}

void TFader::dragTo(int y)
{
    if (y == m_pressHandleY) {
        // Back at the press's pixel: the value the press found, not the
        // pixel's rounding of it (-7.3 would come back as -7).
        m_position = m_pressPosition;
        refreshText();
    } else {
        CalcFaderPosition(y);
    }
}

void TFader::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    emit OnMouseMove(this, e->modifiers(), pos.x(), pos.y());
    if (!(e->buttons() & Qt::LeftButton) || !m_dragging || !(m_pressedInTrack & Qt::LeftButton))
        return;
    const int y = int(std::trunc(pos.y() - m_pressY + m_pressHandleY));
    m_dragAway = pos.y() != m_pressY;
    const int top = 3, bottom = height() - 69;
    if (y >= top && y <= bottom) {
        m_topLimit = m_bottomLimit = false;
        emit OnFaderDrag(this); // before the value moves: handlers read the previous one
        m_handleY = y;
        dragTo(y);
        update();
    } else if (y < top) {
        // Pushed on past the top: the top, whatever the press found there.
        m_handleY = top;
        if (!m_topLimit) {
            CalcFaderPosition(top);
            update();
            m_topLimit = true;
        }
    } else {
        m_handleY = bottom;
        if (!m_bottomLimit) {
            CalcFaderPosition(bottom);
            update();
            m_bottomLimit = true;
        }
    }
}

void TFader::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    const QRect track(0, 0, width(), TrackHeight());
    if (!(m_pressedInTrack & e->button()))
        return; // pressed elsewhere: not the track's release
    m_pressedInTrack &= ~e->button();
    if (e->button() == Qt::LeftButton) {
        // Click first, then the release handling, as on the original platform.
        if (track.contains(pos)) {
            focusBox();
            emit OnClick(this);
        }
        // Back at its press's pixel the handle holds the press's value
        // (dragTo): a release that reports nothing has changed nothing. A
        // handle pushed on against an end moved nothing, yet the user set
        // that end.
        if (m_dragging && (m_handleY != m_pressHandleY || m_dragAway)) {
            update();
            emitChange(true);
        }
        m_dragging = false;
        m_dragAway = false;
    } else if (e->button() == Qt::RightButton) {
        // Released anywhere: the press on the track is what counts.
        m_position = m_default;
        m_pressPosition = m_position;
        m_handleY = CalcVisualPosition(m_default);
        refreshText();
        update();
        emitChange(true);
    }
    emit OnMouseUp(this, e->button(), e->modifiers(), pos.x(), pos.y());
}

void TFader::MyEditClick()
{
    // The plain value to edit, whole: "-12.345" is wider than the box.
    m_edit->SetFittedText(QString::number(m_position, 'g', 15));
    m_edit->setFocus(Qt::MouseFocusReason);
    m_edit->selectAll();
}

void TFader::MyEnter()
{
    m_boxFocused = true;
    setBoxColour(m_edit, clWhite);
    m_showHint = false;
}

void TFader::MyExit()
{
    m_boxFocused = false;
    setBoxColour(m_edit, clBtnFace);
    refreshText();
    m_showHint = true;
}

void TFader::MyKeyDown(TAlignedEdit*, int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    double v = 0;
    if (m_edit->LeftAsGiven()) {
        // The shown text confirmed: the value stays as it is, not as the
        // text rounds or clamps it ("-7dB" for -7.3, "20" above a Max of 12),
        // and nothing was entered.
        emitChange(false);
    } else if (qc::ParseTypedValue(m_edit->text(), &v)) {
        if (!m_allowDecimals)
            v = std::floor(v);
        if (v > m_max)
            v = m_max;
        if (v < m_min)
            v = m_min;
        m_position = v; // typed values are kept unrounded
        m_pressPosition = v;
        m_handleY = CalcVisualPosition(v);
        // Typed anew is entered, even where it reads as the value did.
        m_edit->setModified(false);
        emitChange(true);
    }
    m_edit->setModified(false);
    setFocus(Qt::OtherFocusReason);
    if (m_boxFocused)
        MyExit();
    update();
}
