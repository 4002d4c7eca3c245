#include "TAlignedEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>

TAlignedEdit::TAlignedEdit(QWidget* owner) : QLineEdit(owner)
{
    setAlignment(Qt::AlignCenter);
}

// Runs a user edit and takes it back when it made the text longer than the
// limit, so typing, pasting, input methods and drops all obey it alike.
template <typename F> void TAlignedEdit::limited(F&& edit)
{
    const QString before = text();
    const int cursor = cursorPosition();
    edit();
    if (m_typedLimit > 0 && text().size() > m_typedLimit && text().size() > before.size()) {
        setText(before);
        setCursorPosition(cursor);
    }
}

void TAlignedEdit::keyPressEvent(QKeyEvent* e)
{
    emit OnKeyDown(this, e->key(), e->modifiers());
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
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
