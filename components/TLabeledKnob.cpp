#include "TLabeledKnob.h"

#include "ControlBitmaps.h"
#include "ValueText.h"

#include <QMouseEvent>
#include <cmath>

namespace {
void setBoxColour(QLineEdit* box, VclColor c)
{
    QPalette pal = box->palette();
    pal.setColor(QPalette::Base, c.toQColor(box->palette()));
    box->setPalette(pal);
}
// Ellipse (4,2)-(35,33) and the box strip (0,35)-(39,47) with corners
// rounded by a 3-pixel ellipse: one corner pixel each.
QRegion knobRegion()
{
    QRegion region = qc::EllipticRegion(4, 2, 35, 33);
    QRegion strip(0, 35, 39, 12);
    for (QPoint c : {QPoint(0, 35), QPoint(38, 35), QPoint(0, 46), QPoint(38, 46)})
        strip -= QRegion(c.x(), c.y(), 1, 1);
    return region.united(strip);
}

QPainterPath knobOutline()
{
    QPainterPath path;
    path.addEllipse(QRectF(4, 2, 31, 31));
    path.addRoundedRect(QRectF(0, 35, 39, 12), 1.5, 1.5);
    path.setFillRule(Qt::WindingFill);
    return path;
}
} // namespace

TLabeledKnob::TLabeledKnob(QWidget* owner) : KnobControl(owner, knobRegion(), knobOutline())
{
    lockSize(QSize(39, 47));
    setFocusPolicy(Qt::ClickFocus); // takes the focus from the box after Enter

    m_edit = new TAlignedEdit(this);
    m_edit->setGeometry(0, 35, 39, 12);
    m_edit->setFrame(false);
    m_edit->setTextMargins(0, 0, 0, 0);
    m_edit->setContentsMargins(0, 0, 0, 0);
    m_edit->SetTypedLimit(5);
    QFont f = m_edit->font();
    f.setPointSize(7);
    m_edit->setFont(f);
    setBoxColour(m_edit, clBtnFace);
    connect(m_edit, &TAlignedEdit::OnClick, this, &TLabeledKnob::MyEditClick);
    connect(m_edit, &TAlignedEdit::OnKeyDown, this, &TLabeledKnob::MyKeyDown);
    connect(m_edit, &TAlignedEdit::OnEnter, this, &TLabeledKnob::MyEnter);
    connect(m_edit, &TAlignedEdit::OnExit, this, &TLabeledKnob::MyExit);

    refreshText();
}


TLabeledKnob::~TLabeledKnob()
{
    // The box outlives this part of the object and may still lose the focus
    // while it goes; its handlers must not reach a control half destroyed.
    disconnect(m_edit, nullptr, this, nullptr);
}

void TLabeledKnob::refreshText()
{
    // What the user is typing stays until Enter or Esc; a value set
    // meanwhile (a read of the unit) shows once the box is left, or at Esc.
    if (m_boxFocused && m_edit->isModified()) {
        m_edit->SetGivenText(FormatPosText(m_model.Value()));
        return;
    }
    // "0.500ms" or "-12.5dB" are wider than the 39-pixel box in the fonts found here.
    m_edit->SetFittedText(FormatPosText(m_model.Value()));
    // In the box, nothing typed yet: the new text is selected whole, so that
    // the next key replaces it rather than joining it ("5" + "40").
    if (m_boxFocused)
        m_edit->selectAll();
}

void TLabeledKnob::DrawTick()
{
    update();
    refreshText();
}

void TLabeledKnob::SetKnobPosition(double x)
{
    QC_ASSERT_GUI_THREAD();
    if (std::isnan(x))
        return;
    x = m_model.Clamp(x);
    x = m_allowDecimals ? qc::RoundThousandthsAway(x) : std::trunc(x);
    if (x == m_model.Value())
        return;
    m_model.StoreValue(x);
    DrawTick();
}

void TLabeledKnob::rangeChanged()
{
    update();
    refreshText();
}

void TLabeledKnob::SetUnits(const QString& units)
{
    if (units == m_units || units.size() > 2)
        return;
    m_units = units;
    update();
    refreshText();
}

void TLabeledKnob::SetScaleUnits(bool on)
{
    if (on == m_scaleUnits)
        return;
    m_scaleUnits = on;
    update();
    refreshText();
}

void TLabeledKnob::SetAllowDecimals(bool on)
{
    if (on == m_allowDecimals)
        return;
    m_allowDecimals = on;
    update();
}

QString TLabeledKnob::FormatPosText(double v) const
{
    return qc::KnobPosText(v, m_units, m_scaleUnits);
}

double TLabeledKnob::roundWhole(double v) const
{
    // Nearest whole number, halves to even.
    return std::nearbyint(v);
}

double TLabeledKnob::CalculateActualPos(double fraction) const
{
    const double v = m_model.CalculateActualPos(fraction);
    if (!m_allowDecimals)
        return roundWhole(v);
    return m_model.LogScale() ? qc::RoundThousandthsNearest(v) : v;
}

void TLabeledKnob::focusBox()
{
    m_edit->setFocus(Qt::MouseFocusReason);
    m_edit->selectAll();
}

void TLabeledKnob::MyEditClick()
{
    focusBox();
}

void TLabeledKnob::MyEnter()
{
    m_boxFocused = true;
    setBoxColour(m_edit, clWhite);
    SetShowHint(false);
}

void TLabeledKnob::MyExit()
{
    m_boxFocused = false;
    setBoxColour(m_edit, clBtnFace);
    refreshText();
    SetShowHint(true);
}

void TLabeledKnob::MyKeyDown(TAlignedEdit*, int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    double v = 0;
    if (m_edit->LeftAsGiven()) {
        // The shown text confirmed: the value stays as it is, not as the
        // text rounds it ("1.23kHz" for 1234.5 Hz), and nothing was entered.
        asEntry(false, [this] { emit OnChange(this); });
    } else if (qc::ParseTypedValue(m_edit->text(), &v)) {
        if (v > m_model.Max())
            v = m_model.Max();
        if (v < m_model.Min())
            v = m_model.Min();
        if (!m_allowDecimals)
            v = roundWhole(v);
        m_model.StoreValue(v);
        // Typed anew is entered, even where it reads as the value did.
        m_edit->setModified(false);
        asEntry(true, [this] { emit OnChange(this); });
    }
    // Accepted or not, the knob takes the focus back; leaving the box rewrites
    // its text, so a rejected entry simply disappears.
    m_edit->setModified(false);
    setFocus(Qt::OtherFocusReason);
    if (m_boxFocused)
        MyExit(); // the window was not active, so no focus change was delivered
    update();
}

void TLabeledKnob::paintEvent(QPaintEvent*)
{
    paintFace(QPoint(2, 0), m_face.isNull() ? 17 : m_face.width() / 2, 2, QPoint(19, 17));
}

void TLabeledKnob::mousePressEvent(QMouseEvent* e)
{
    if (pressFace(e))
        focusBox();
}

void TLabeledKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (dragFace(e))
        DrawTick();
}

void TLabeledKnob::mouseReleaseEvent(QMouseEvent* e)
{
    const Release r = releaseFace(e);
    if (r == Release::None)
        return;
    // Click first, then the release, as on the original platform.
    if (r == Release::Click) {
        focusBox();
        emit OnClick(this);
    }
    // A drag that ended away from its press (or pushed on against an end)
    // entered a value; a press and release, or a drag back, did not.
    asEntry(DraggedAway(), [this] { emit OnChange(this); });
    focusBox();
}
