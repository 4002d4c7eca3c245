#pragma once
// The panels' usual knob: face, indicator and a value box below it that shows
// the value with its unit and takes a typed value.

#include "ControlBitmaps.h"
#include "KnobModel.h"
#include "TAlignedEdit.h"
#include "VclColor.h"
#include <QPixmap>
#include <QWidget>

class QC_EXPORT TLabeledKnob : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TLabeledKnob(QWidget* owner = nullptr);
    ~TLabeledKnob() override;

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
    QString GetUnits() const { return m_units; }
    void SetUnits(const QString& units);
    bool GetScaleUnits() const { return m_scaleUnits; }
    void SetScaleUnits(bool on);
    // The published property is spelled "AllowDeciamls" on the panels' side.
    bool GetAllowDecimals() const { return m_allowDecimals; }
    void SetAllowDecimals(bool on);

    QString FormatPosText(double v) const;
    void CalculatePercentPos() { m_model.CalculatePercentPos(); }
    double CalculateActualPos(double fraction) const;
    void CalculateMultiplier() { m_model.CalculateMultiplier(); }
    void DrawTick();

    TAlignedEdit* ValueBox() const { return m_edit; }
    double GetFraction() const { return m_model.Fraction(); }
    QString FaceName() const { return m_faceName; }
    bool GetShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    int PaintCount() const { return m_paintCount; }

signals:
    void OnChange(TLabeledKnob* Sender);
    void OnClick(TLabeledKnob* Sender);

public slots:
    void MyEditClick();
    void MyKeyDown(TAlignedEdit* Sender, int key, Qt::KeyboardModifiers shift);
    void MyEnter();
    void MyExit();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void focusBox();
    void refreshText();
    double roundWhole(double v) const;

    qc::KnobModel m_model;
    TAlignedEdit* m_edit = nullptr;
    qc::Face m_face;
    QString m_faceName;
    qc::ShapedControl m_shape;
    VclColor m_color = clBlue;
    VclColor m_indicatorColor = clWhite;
    int m_indicatorWidth = 2;
    QString m_units;
    bool m_scaleUnits = false;
    bool m_allowDecimals = true;
    int m_tag = 0;
    bool m_showHint = true;
    bool m_boxFocused = false;
    bool m_leftPressed = false;
    int m_paintCount = 0;
};
