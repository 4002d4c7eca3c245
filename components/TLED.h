/*
 * Each colour setter goes through setFace, which records the face's name, loads the bitmap and
 * schedules a repaint. A paint draws that bitmap through the elliptic shape at the painter's pixel
 * ratio. The shape is resynced when the lamp is shown or moves to another screen. A press outside
 * the ellipse is ignored, so it passes on to the parent.
 */
#pragma once
// Round 15 x 15 indicator lamp: off or one of six colours.

#include "ControlBitmaps.h"
#include "QuenlorComponentsGlobal.h"
#include <QPixmap>
#include <QWidget>

class QC_EXPORT TLED : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TLED(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }
    // Channel and send are only stored for the owner; nothing in the lamp reads them.
    int GetChannel() const { return m_channel; }
    void SetChannel(int v) { m_channel = v; }
    int GetSend() const { return m_send; }
    void SetSend(int v) { m_send = v; }

    // Each loads its face and has it drawn, even when it is already shown.
    Q_INVOKABLE void SetOff() { setFace("LED_OFF"); }
    Q_INVOKABLE void SetDarkRed() { setFace("LED_DARKRED"); }
    Q_INVOKABLE void SetRed() { setFace("LED_RED"); }
    Q_INVOKABLE void SetYellow() { setFace("LED_YELLOW"); }
    Q_INVOKABLE void SetGreen() { setFace("LED_GREEN"); }
    Q_INVOKABLE void SetBlue() { setFace("LED_BLUE"); }
    Q_INVOKABLE void SetPurple() { setFace("LED_PURPLE"); }

    QString FaceName() const { return m_faceName; }
    int PaintCount() const { return m_paintCount; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void setFace(const char* name);

    qc::Face m_face;
    QString m_faceName;
    qc::ShapedControl m_shape;
    int m_channel = 0, m_send = 0, m_tag = 0;
    // Raised by every paint event, so a caller can check that a setter led to a repaint.
    int m_paintCount = 0;
};
