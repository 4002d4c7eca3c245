#pragma once
// Edit box with centred text: the value box of the labelled knob and the fader.

#include "QuenlorComponentsGlobal.h"
#include <QFont>
#include <QLineEdit>

class QC_EXPORT TAlignedEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TAlignedEdit(QWidget* owner = nullptr);

    int GetTag() const { return m_tag; }
    void SetTag(int tag) { m_tag = tag; }

    // Longest text the user may type or paste (0: no limit). Text set from
    // code is never cut: "20.0kHz" must show whole in a five-character box.
    int GetTypedLimit() const { return m_typedLimit; }
    void SetTypedLimit(int n) { m_typedLimit = n; }

    // Shows a value text set from code whole. A text wider than the box is
    // drawn narrower, and if need be smaller, until it fits: a line edit
    // would scroll its first characters out of sight ("00dB" for "-100dB").
    // A text that fits gets the box's own font back.
    void SetFittedText(const QString& text);
    // The text Esc puts back, for a value set while the user types: what is
    // typed stays in sight, and Esc then shows the value the control holds
    // now, not the one it held when typing began.
    void SetGivenText(const QString& text) { m_givenText = text; }
    // Pixels a text may take in the box before the line edit scrolls it.
    int TextRoom() const;
    // True while the box holds the text SetFittedText last gave it and the
    // user has typed nothing since (Esc puts it back). Text typed anew counts
    // as typed, even when it reads the same.
    bool LeftAsGiven() const { return m_fitted && !isModified() && text() == m_givenText; }

signals:
    void OnClick(TAlignedEdit* Sender);
    void OnEnter(TAlignedEdit* Sender);
    void OnExit(TAlignedEdit* Sender);
    void OnKeyDown(TAlignedEdit* Sender, int key, Qt::KeyboardModifiers shift);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    template <typename F> void limited(F&& edit);
    int m_tag = 0;
    int m_typedLimit = 0;
    bool m_pressed = false;
    bool m_entered = false; // between a real focus gain and a real loss
    QFont m_ownFont;        // as the owner set it
    QFont m_fittedFont;     // as SetFittedText left it
    QString m_givenText;    // as SetFittedText set it
    bool m_fitted = false;
};
