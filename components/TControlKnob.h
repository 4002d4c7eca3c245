#pragma once
// Bare round knob of the crosspoint panels: a face bitmap, an indicator line and
// a vertical drag. Reports every drag step, the press and the release.

#include "ControlBitmaps.h"
#include "KnobModel.h"
#include "VclColor.h"
#include <QPixmap>
#include <QWidget>

class QC_EXPORT TControlKnob : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TControlKnob(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    double GetKnobPosition() const { return m_model.Value(); }
    Q_INVOKABLE void SetKnobPosition(double x);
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
    double CalculateActualPos(double fraction) const;
    void CalculateMultiplier() { m_model.CalculateMultiplier(); }
    void DrawTick() { update(); }

    double GetFraction() const { return m_model.Fraction(); }
    QString FaceName() const { return m_faceName; }
    bool GetShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    int PaintCount() const { return m_paintCount; } // paints so far, for checks

signals:
    void OnSelected(TControlKnob* Sender);
    void OnChange(TControlKnob* Sender, double knobValue);
    void OnUpdate(TControlKnob* Sender);
    void OnClick(TControlKnob* Sender);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    qc::KnobModel m_model;
    qc::Face m_face;
    QString m_faceName;
    qc::ShapedControl m_shape;
    VclColor m_color = clBlue;
    VclColor m_indicatorColor = clWhite;
    int m_indicatorWidth = 2;
    int m_tag = 0;
    bool m_showHint = true;
    bool m_leftPressed = false;
    int m_paintCount = 0;
};
