#pragma once
// The panels' usual knob: face, indicator and a value box below it that shows
// the value with its unit and takes a typed value.

#include "KnobControl.h"
#include "TAlignedEdit.h"

class QC_EXPORT TLabeledKnob : public qc::KnobControl {
    Q_OBJECT
public:
    explicit TLabeledKnob(QWidget* owner = nullptr);
    ~TLabeledKnob() override;

    Q_INVOKABLE void SetKnobPosition(double x);
    QString GetUnits() const { return m_units; }
    void SetUnits(const QString& units);
    bool GetScaleUnits() const { return m_scaleUnits; }
    void SetScaleUnits(bool on);
    // The published property is spelled "AllowDeciamls" on the panels' side.
    bool GetAllowDecimals() const { return m_allowDecimals; }
    void SetAllowDecimals(bool on);

    QString FormatPosText(double v) const;
    double CalculateActualPos(double fraction) const override;
    void DrawTick();

    TAlignedEdit* ValueBox() const { return m_edit; }

signals:
    void OnChange(TLabeledKnob* Sender);
    void OnClick(TLabeledKnob* Sender);

public slots:
    void MyEditClick();
    void MyKeyDown(TAlignedEdit* Sender, int key, Qt::KeyboardModifiers shift);
    void MyEnter();
    void MyExit();

protected:
    void rangeChanged() override;
    void dragUndone() override { DrawTick(); }
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void focusBox();
    void refreshText();
    double roundWhole(double v) const;

    TAlignedEdit* m_edit = nullptr;
    QString m_units;
    bool m_scaleUnits = false;
    bool m_allowDecimals = true;
    bool m_boxFocused = false;
};
