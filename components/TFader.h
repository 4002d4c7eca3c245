#pragma once
// Vertical slider: a track with ticks, a handle bitmap, a value box below it,
// whole-number or half-step values and a right click that restores the default.

#include "ControlBitmaps.h"
#include "TAlignedEdit.h"
#include "VclColor.h"
#include <QPixmap>
#include <QWidget>

class QC_EXPORT TFader : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TFader(QWidget* owner = nullptr);
    ~TFader() override;

    // The lowest height: below it the handle has almost no travel.
    static constexpr int kMinHeight = 100;

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    double GetFaderPosition() const { return m_position; }
    Q_INVOKABLE void SetFaderPosition(double x);
    int GetMin() const { return m_min; }
    void SetMin(int v);
    int GetMax() const { return m_max; }
    void SetMax(int v);
    int GetDivisions() const { return m_divisions; }
    void SetDivisions(int n);
    double GetDefaultValue() const { return m_default; }
    void SetDefaultValue(double v);
    bool GetBorder() const { return m_border; }
    void SetBorder(bool on);
    int GetBorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);
    VclColor GetTickColor() const { return m_indicatorColor; }
    void SetTickColor(VclColor c);
    VclColor GetEditColor() const { return m_editColor; }
    void SetEditColor(VclColor c);
    VclColor GetFaderColor() const { return m_faderColor; }
    void SetFaderColor(VclColor c);
    QString GetUnits() const { return m_units; }
    void SetUnits(const QString& units);
    bool GetScaleUnits() const { return m_scaleUnits; }
    void SetScaleUnits(bool on);
    // Off: a drag or a typed value lands on a whole unit, its fraction
    // dropped downwards (for a unit that keeps whole dB), so the fader never
    // shows what the unit cannot hold.
    bool GetAllowDecimals() const { return m_allowDecimals; }
    void SetAllowDecimals(bool on) { m_allowDecimals = on; }

    void SetLayout();
    double CalcFaderPosition(int y);     // handle y -> value, stored as the position
    int CalcVisualPosition(double v) const; // value -> handle y
    static double Round(double x);
    QString FormatPosText(double v) const;
    void DrawFader(int y) { m_handleY = y; update(); }

    int HandleY() const { return m_handleY; }
    int TrackHeight() const { return height() - 20; }
    TAlignedEdit* ValueBox() const { return m_edit; }
    QString FaceName() const { return m_faceName; }
    bool GetShowHint() const { return m_showHint; }
    void SetShowHint(bool on) { m_showHint = on; }
    // While the handlers of OnChange run: whether the user entered a value
    // (typed it anew, dragged the handle away from its press or on against
    // an end, a right click's default) rather than only confirmed what it
    // showed (Enter on the text as it was given).
    bool UserEntry() const { return m_userEntry; }

signals:
    void OnFaderDrag(TFader* Sender);
    void OnChange(TFader* Sender);
    void OnClick(TFader* Sender);
    void OnMouseUp(TFader* Sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void OnMouseMove(TFader* Sender, Qt::KeyboardModifiers shift, int x, int y);

public slots:
    void MyEditClick();
    void MyKeyDown(TAlignedEdit* Sender, int key, Qt::KeyboardModifiers shift);
    void MyEnter();
    void MyExit();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void applySizeLimits();
    void refreshText();
    void focusBox();
    // The handle dragged to Y: the value there, or back at the press's pixel
    // the value the press found.
    void dragTo(int y);
    // A press whose release never came (disabled, hidden, another press) is
    // over; a drag it began and never reported is undone.
    void abandonPress(Qt::MouseButtons buttons);
    void emitChange(bool entered);

    TAlignedEdit* m_edit = nullptr;
    qc::Face m_handle;
    qc::Face m_greyHandle; // the handle as a disabled fader shows it
    QString m_faceName;
    int m_pressY = 0;
    double m_pressHandleY = 0;
    double m_pressPosition = 0; // the value the press found, or set since
    bool m_topLimit = false, m_bottomLimit = false, m_dragging = false;
    bool m_dragAway = false; // the mouse's last step left it away from the press
    bool m_userEntry = false;
    Qt::MouseButtons m_pressedInTrack; // buttons whose press began on the track
    int m_borderWidth = 1;
    double m_default = 0;
    double m_position = -1;
    int m_divisions = 25;
    VclColor m_indicatorColor = clBlack;
    VclColor m_editColor = clBtnFace;
    VclColor m_faderColor = clBlack;
    int m_min = 0, m_max = 100;
    int m_handleY = 20;
    bool m_border = true;
    bool m_scaleUnits = false;
    bool m_allowDecimals = true;
    QString m_units;
    int m_tag = 0;
    bool m_showHint = true;
    bool m_boxFocused = false;
};
