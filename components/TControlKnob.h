#pragma once
// Bare round knob of the crosspoint panels: a face bitmap, an indicator line and
// a vertical drag. Reports every drag step, the press and the release.

#include "KnobControl.h"

class QC_EXPORT TControlKnob : public qc::KnobControl {
    Q_OBJECT
public:
    explicit TControlKnob(QWidget* owner = nullptr);

    Q_INVOKABLE void SetKnobPosition(double x);
    double CalculateActualPos(double fraction) const override;
    void DrawTick() { update(); }

signals:
    void OnSelected(TControlKnob* Sender);
    void OnChange(TControlKnob* Sender, double knobValue);
    void OnUpdate(TControlKnob* Sender);
    void OnClick(TControlKnob* Sender);

protected:
    void dragUndone() override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};
