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
    limited([&] { QLineEdit::keyPressEvent(e); });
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
    emit OnEnter(this);
}

void TAlignedEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    emit OnExit(this);
}
