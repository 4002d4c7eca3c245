/*
 * Declares a small square button whose face UpdateButton picks from its enabled state, active
 * flag, colour and a flash phase. A 750 ms timer flips that phase while the button is active.
 * After construction, only SetBtnActive starts or stops the timer, while a click may flip the
 * active flag without touching it.
 */
#pragma once
// Small square push button, lit red, green or yellow while active, optionally
// flashing, with a one-letter caption showing through its face.

#include "ControlBitmaps.h"
#include "VclColor.h"
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class QC_EXPORT TControlButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TControlButton(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    bool GetBtnActive() const { return m_active; }
    // Returns at once when the flag is unchanged, and asserts the caller is on the widget's
    // thread, so other threads must use a queued invoke.
    Q_INVOKABLE void SetBtnActive(bool v);
    Q_INVOKABLE void TurnOn();
    Q_INVOKABLE void TurnOff();
    bool GetInput() const { return m_acceptInput; }
    void SetInput(bool v) { m_acceptInput = v; }
    VclColor GetColor() const { return m_buttonColor; }
    void SetColor(VclColor c);
    bool GetFlashing() const { return m_flashEnable; }
    void SetFlashing(bool on);
    bool GetColorInactive() const { return m_colorInactive; }
    // Takes effect at the next UpdateButton. When on, an inactive or dark-phase button shows a
    // dark variant of its colour instead of the plain inactive face.
    void SetColorInactive(bool on) { m_colorInactive = on; }
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString& text);
    void UpdateButton();
    void SetInactiveColor();
    void FlashTimerTimer();

    QString FaceName() const { return m_faceName; }
    QTimer* FlashTimer() { return &m_timer; }
    // Either 0 or 1. SetFlashing resets it to 1, and while flashing, 0 shows the inactive face.
    int FlashPhase() const { return m_phase; }
    int PaintCount() const { return m_paintCount; }

signals:
    void OnClick(TControlButton* Sender);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Flips the active flag only while input is accepted, yet emits OnClick either way.
    virtual void Click();

private:
    void setFace(const char* name);

    qc::Face m_face;
    QString m_faceName;
    bool m_active = false;
    VclColor m_buttonColor = clRed;
    bool m_acceptInput = true;
    bool m_colorInactive = false;
    bool m_flashEnable = false;
    int m_phase = 1;
    QTimer m_timer;
    QString m_caption;
    bool m_pressed = false;
    int m_tag = 0;
    int m_paintCount = 0;
};
