#include "TAlignedEdit.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

TAlignedEdit::TAlignedEdit(QWidget* owner) : QLineEdit(owner)
{
    setAlignment(Qt::AlignCenter);
}

int TAlignedEdit::TextRoom() const
{
    // A line edit keeps 2 pixels each side of the text and one for its cursor.
    int room = contentsRect().width() - textMargins().left() - textMargins().right() - 5;
    if (hasFrame())
        room -= 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    return room;
}

void TAlignedEdit::SetFittedText(const QString& text)
{
    if (!m_fitted || font() != m_fittedFont) {
        // Changed since the last fit. With the fitted size and stretch still
        // on it, the change came from a parent (a reparent, a panel font):
        // those two stay the owner's; otherwise the owner set a font anew.
        QFont now = font();
        if (m_fitted && now.pointSizeF() == m_fittedFont.pointSizeF() && now.stretch() == m_fittedFont.stretch()) {
            now.setPointSizeF(m_ownFont.pointSizeF());
            now.setStretch(m_ownFont.stretch());
        }
        m_ownFont = now;
    }
    const int room = TextRoom();
    auto fits = [&](const QFont& f) { return QFontMetrics(f).horizontalAdvance(text) <= room; };
    QFont f = m_ownFont;
    // Narrower first, down to 60 %; only then smaller, down to 5 points.
    for (int stretch = 100; stretch >= 60; stretch -= 5) {
        f.setStretch(stretch);
        if (fits(f))
            break;
    }
    for (qreal size = f.pointSizeF(); size > 5.0 && !fits(f);) {
        size -= 0.5;
        f.setPointSizeF(size);
    }
    if (f != font())
        setFont(f);
    m_fittedFont = font();
    m_fitted = true;
    m_givenText = text;
    setText(text);
    // The start of the text in sight, whatever a line edit scrolled before.
    setCursorPosition(0);
}

// Runs a user edit and takes it back when it made the text longer than the
// limit, so typing, pasting, input methods and drops all obey it alike.
template <typename F> void TAlignedEdit::limited(F&& edit)
{
    const QString before = text();
    const int cursor = cursorPosition();
    const bool typed = isModified();
    edit();
    if (m_typedLimit > 0 && text().size() > m_typedLimit && text().size() > before.size()) {
        setText(before);
        setModified(typed); // as before the edit taken back
        setCursorPosition(cursor);
    }
}

void TAlignedEdit::keyPressEvent(QKeyEvent* e)
{
    emit OnKeyDown(this, e->key(), e->modifiers());
    switch (e->key()) {
    case Qt::Key_Escape:
        // Abandons what was typed: the box shows its value again, ready for
        // another try.
        if (m_fitted && (isModified() || text() != m_givenText)) {
            SetFittedText(m_givenText);
            selectAll();
        }
        [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The box's own keys: a line edit passes them on, and inside a
        // dialog Enter would also press its default button and Esc close it.
        e->accept();
        return;
    default:
        limited([&] { QLineEdit::keyPressEvent(e); });
    }
}

void TAlignedEdit::inputMethodEvent(QInputMethodEvent* e)
{
    limited([&] { QLineEdit::inputMethodEvent(e); });
}

void TAlignedEdit::contextMenuEvent(QContextMenuEvent* e)
{
    limited([&] { QLineEdit::contextMenuEvent(e); });
}

void TAlignedEdit::dropEvent(QDropEvent* e)
{
    limited([&] { QLineEdit::dropEvent(e); });
}

void TAlignedEdit::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
    QLineEdit::mousePressEvent(e);
}

void TAlignedEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QLineEdit::mouseReleaseEvent(e);
    const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (click)
        emit OnClick(this);
}

void TAlignedEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    const bool back = e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason;
    if (m_entered && back)
        return; // back from the box's own menu or another window
    m_entered = true;
    emit OnEnter(this);
}

void TAlignedEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // The context menu and a switch to another window take the focus only
    // for a while; leaving would rewrite the box and lose what is typed.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason)
        return;
    m_entered = false;
    emit OnExit(this);
}
