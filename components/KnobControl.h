#pragma once
// What both knob controls share: the face bitmap inside its round outline, the
// indicator line, the value model with its range and angle settings, and the
// press on the face that a drag and a release count from.

#include "ControlBitmaps.h"
#include "KnobModel.h"
#include "VclColor.h"
#include <QPixmap>
#include <QWidget>

class QMouseEvent;

namespace qc {

class QC_EXPORT KnobControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    double GetKnobPosition() const { return m_model.Value(); }
    double GetMin() const { return m_model.Min(); }
    void SetMin(double v);
    double GetMax() const { return m_model.Max(); }
    void SetMax(double v);
    bool GetLogScale() const { return m_model.LogScale(); }
    void SetLogScale(bool on);
    int GetTickWidth() const { return m_indicatorWidth; }
    void SetTickWidth(int w);
    VclColor GetTickColor() const { return m_indicatorColor; }
    void SetTickColor(VclColor c);
    VclColor GetKnobColor() const { return m_color; }
    void SetKnobColor(VclColor c);
    double GetStartAngle() const { return m_model.StartAngle(); }
    void SetStartAngle(double a);
    double GetEndAngle() const { return m_model.EndAngle(); }
    void SetEndAngle(double a);

    void CalculatePercentPos() { m_model.CalculatePercentPos(); }
    // Fraction of travel to value, rounded as the control's drag rounds it.
    virtual double CalculateActualPos(double fraction) const = 0;
    void CalculateMultiplier() { m_model.CalculateMultiplier(); }

    double GetFraction() const { return m_model.Fraction(); }
    QString FaceName() const { return m_faceName; }
    bool GetShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    int PaintCount() const { return m_paintCount; } // paints so far, for checks
    // While the handlers of a change run: whether the user entered a value
    // (typed it anew, dragged the knob away from its press or on against an
    // end) rather than only confirmed what it showed (a press and release, a
    // drag back to where it began, Enter on the text as it was given).
    bool UserEntry() const { return m_userEntry; }

protected:
    KnobControl(QWidget* owner, const QRegion& mask, const QPainterPath& outline);

    // A range change redraws; the labelled knob also rewrites its value text.
    virtual void rangeChanged() { update(); }

    bool event(QEvent* e) override;
    // The knob's one size: its face and round window are drawn for it, so a
    // caller's resize or fixed size is undone.
    void lockSize(QSize s);
    void resizeEvent(QResizeEvent* e) override;
    // The face at FACEAT and the indicator from FROM, radius R, its end
    // shifted right by SHIFT.
    void paintFace(QPoint faceAt, int r, int shift, QPoint from);
    // False, with the event ignored, for a press outside the face: as if the
    // window region were there. A left press starts a drag.
    bool pressFace(QMouseEvent* e);
    // A step of a left drag begun on the face: true when it moved the value.
    bool dragFace(QMouseEvent* e);
    // A left release counts only after a press on the face: on a HiDPI screen
    // Qt delivers the release of a press the knob ignored to the knob too.
    enum class Release { None, Plain, Click };
    Release releaseFace(QMouseEvent* e);
    // A press whose release never came (the knob disabled or hidden, another
    // press) is over; a drag it began is undone.
    void abandonPress();
    // The value went back to the press's after an abandoned drag.
    virtual void dragUndone() { update(); }
    // Whether the last drag step of the press left the mouse away from it.
    bool DraggedAway() const { return m_dragAway; }
    // Raises a change (EMIT) as the user's entry when ENTERED.
    template <typename F> void asEntry(bool entered, F&& emitIt)
    {
        const bool outer = m_userEntry;
        m_userEntry = entered;
        emitIt();
        m_userEntry = outer;
    }

    KnobModel m_model;
    Face m_face;
    Face m_disabledFace;
    QString m_faceName;

private:
    ShapedControl m_shape;
    VclColor m_color = clBlue;
    VclColor m_indicatorColor = clWhite;
    int m_indicatorWidth = 2;
    int m_tag = 0;
    bool m_showHint = true;
    bool m_leftPressed = false;
    bool m_dragAway = false;
    bool m_userEntry = false;
    int m_paintCount = 0;
    QSize m_lockedSize;
};

} // namespace qc
