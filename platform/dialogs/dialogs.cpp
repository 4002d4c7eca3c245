/*
 * Routes every message box, input box and file dialog through RecorderAccess::answer before
 * anything is shown. A live Recorder records the request and answers from its scripted queue. With
 * no recorder on a platform without a user, the escape answer is given. Otherwise a real Qt dialog
 * runs on the user-interface thread. ToQtFilter turns the forms' pipe-separated filters into Qt's
 * format.
 */
#include "platform/dialogs/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>

namespace Dialogs {

namespace {
Recorder* g_recorder = nullptr;   // used on the user-interface thread only

// Picks the first of Cancel, No, Ok, Abort, Ignore, Yes, Retry that the box offers: Yes|No gives
// No, Yes|No|Cancel gives Cancel, and no buttons at all give Ok.
Button escapeAnswer(Buttons b) {
    for (Button candidate : {Cancel, No, Ok, Abort, Ignore, Yes, Retry})
        if (b & candidate)
            return candidate;
    return Ok;
}

// With nobody to press a button (the offscreen platform of the tests), a
// real modal box would wait forever: answer as if it had been closed.
bool nobodyToAnswer() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

QString captionOr(Kind kind, const QString& caption) {
    return caption.isNull() ? DefaultCaption(kind) : caption;
}
}  // namespace

struct RecorderAccess {
    // Records the request; true with `reply` filled when a recorder answers.
    static bool answer(const Request& r, Reply* reply) {
        Recorder* rec = g_recorder;
        if (!rec) {
            if (!nobodyToAnswer())
                return false;
            qWarning("Dialog without a recorder on a platform without a user: %s",
                     qUtf8Printable(r.text));
            *reply = Reply{escapeAnswer(r.buttons), {}};
            // Input and file dialogs count as cancelled here, whatever buttons they list.
            if (r.kind == Kind::Input || r.kind == Kind::OpenFile || r.kind == Kind::SaveFile)
                reply->button = Cancel;
            return true;
        }
        // Deep copies: a text built from a literal in a plug-in points into the
        // plug-in's code, which is unloaded while the recorder lives on.
        Request kept = r;
        for (QString* t : {&kept.caption, &kept.text, &kept.value})
            *t = QString(t->constData(), t->size());
        rec->requests_.push_back(kept);
        // The hook sees the caller's request, before any reply is taken from the script.
        if (rec->onRequest)
            rec->onRequest(r);
        if (!rec->replies_.empty()) {
            *reply = rec->replies_.front();
            rec->replies_.pop_front();
            // A scripted button the box lacks becomes the box's escape answer: a Yes|No box
            // scripted with Ok answers No.
            if (r.buttons != NoButton && !(r.buttons & reply->button))
                reply->button = escapeAnswer(r.buttons);   // a scripted button the box lacks
        } else if (r.kind == Kind::Input || r.kind == Kind::OpenFile || r.kind == Kind::SaveFile) {
            *reply = Reply{Cancel, {}};
        } else {
            *reply = Reply{escapeAnswer(r.buttons), {}};
        }
        return true;
    }
};

// Recorders nest as a stack, each remembering the one it replaced, so they must be destroyed in
// reverse order of creation.
Recorder::Recorder() : previous_(g_recorder) { g_recorder = this; }
Recorder::~Recorder() { g_recorder = previous_; }

void Recorder::Script(std::vector<Reply> replies) {
    for (Reply& r : replies)
        replies_.push_back(std::move(r));
}

QString DefaultCaption(Kind kind) {
    switch (kind) {
    case Kind::Error: return QStringLiteral("Error");
    case Kind::Warning: return QStringLiteral("Warning");
    case Kind::Information: return QStringLiteral("Information");
    case Kind::Confirmation: return QStringLiteral("Confirm");
    default: return QString();
    }
}

Button MessageDlg(const QString& text, Kind kind, Buttons buttons, QWidget* parent, const QString& caption) {
    // An empty button set becomes Ok, so every box has a button to return.
    if (buttons == NoButton)
        buttons = Ok;
    // Only a null caption gets the default; an empty but non-null caption stays empty.
    Request req{kind, captionOr(kind, caption), text, buttons, {}};
    Reply reply;
    if (RecorderAccess::answer(req, &reply))
        return reply.button;

    // The recorder path comes first, so only a real box needs the user-interface thread.
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
    case Kind::Error: icon = QMessageBox::Critical; break;
    case Kind::Warning: icon = QMessageBox::Warning; break;
    case Kind::Information: icon = QMessageBox::Information; break;
    case Kind::Confirmation: icon = QMessageBox::Question; break;
    default: break;
    }
    struct Map { Button ours; QMessageBox::StandardButton qt; };
    static const Map map[] = {
        {Yes, QMessageBox::Yes}, {No, QMessageBox::No}, {Ok, QMessageBox::Ok},
        {Cancel, QMessageBox::Cancel}, {Abort, QMessageBox::Abort},
        {Retry, QMessageBox::Retry}, {Ignore, QMessageBox::Ignore},
    };
    // Our bit flags are turned into Qt's standard buttons through the table.
    QMessageBox::StandardButtons qtButtons;
    for (const Map& m : map)
        if (buttons & m.ours)
            qtButtons |= m.qt;
    QMessageBox box(icon, req.caption, text, qtButtons, parent);
    box.setTextFormat(Qt::PlainText);   // texts may come from a device
    // Closing the box or pressing Escape yields the same answer the recorder gives when its script
    // is used up.
    const Button esc = escapeAnswer(buttons);
    for (const Map& m : map)
        if (m.ours == esc)
            box.setEscapeButton(m.qt);
    // exec returns the pressed standard button; anything not in the table falls back to the escape
    // answer.
    const int r = box.exec();
    for (const Map& m : map)
        if (r == m.qt)
            return m.ours;
    return esc;
}

void ShowError(const QString& text, QWidget* parent, const QString& caption) {
    MessageDlg(text, Kind::Error, Ok, parent, caption);
}
void ShowWarning(const QString& text, QWidget* parent, const QString& caption) {
    MessageDlg(text, Kind::Warning, Ok, parent, caption);
}
void ShowInformation(const QString& text, QWidget* parent, const QString& caption) {
    MessageDlg(text, Kind::Information, Ok, parent, caption);
}
Button Ask(const QString& text, Kind kind, Buttons buttons, QWidget* parent, const QString& caption) {
    return MessageDlg(text, kind, buttons, parent, caption);
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent) {
    // The proposed text travels in the request's value field; on a non-Ok reply, value is left
    // untouched.
    Request req{Kind::Input, caption, prompt, Ok | Cancel, value};
    Reply reply;
    if (RecorderAccess::answer(req, &reply)) {
        if (reply.button != Ok)
            return false;
        value = reply.value;
        return true;
    }
    bool ok = false;
    // ok is false when the user cancels, and then value keeps its old text.
    const QString v = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = v;
    return ok;
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue, QWidget* parent) {
    QString v = defaultValue;
    // Accepting an empty text returns it empty; only cancelling gives defaultValue back.
    return InputQuery(caption, prompt, v, parent) ? v : defaultValue;
}

QString ToQtFilter(const QString& filter) {
    if (filter.isEmpty())
        return QString();
    // Parts alternate between a description and its pattern list; "Desc (*.DCF)|*.dcf" gives the
    // description "Desc (*.DCF)" and the patterns "*.dcf".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2) {
        QString desc = parts[i].trimmed();
        // A trailing description with no pattern list is passed on unchanged and ends the list.
        if (i + 1 >= parts.size()) {
            out << desc;
            break;
        }
        QStringList patterns;
        for (QString p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            p = p.trimmed();
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");   // every file, with or without a dot
            // Each pattern is offered as written, in lower case and in upper case, without
            // duplicates: "*.dcf" adds "*.dcf" and "*.DCF".
            for (const QString& v : {p, p.toLower(), p.toUpper()})
                if (!patterns.contains(v))
                    patterns << v;
        }
        // The description's own parenthesised list is dropped before the generated one is added,
        // so "Desc (*.DCF)" becomes "Desc (*.dcf *.DCF)".
        static const QRegularExpression trailingParens(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        desc.remove(trailingParens);
        out << QStringLiteral("%1 (%2)").arg(desc, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

namespace {
QString runFileDialog(Kind kind, const FileDialogOptions& o, QWidget* parent) {
    // The recorder sees the proposed file name as text and the filter as value; an Ok reply
    // returns its value as the chosen file.
    Request req{kind, o.caption, o.fileName, Ok | Cancel, o.filter};
    Reply reply;
    if (RecorderAccess::answer(req, &reply))
        return reply.button == Ok ? reply.value : QString();
    QFileDialog dlg(parent, o.caption, o.directory, ToQtFilter(o.filter));
    if (kind == Kind::OpenFile) {
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
    } else {
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!o.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(o.defaultSuffix);
    if (!o.fileName.isEmpty())
        dlg.selectFile(o.fileName);
    // A cancelled dialog, or one with no selection, returns an empty string.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return QString();
    return dlg.selectedFiles().constFirst();
}
}  // namespace

QString GetOpenFileName(const FileDialogOptions& options, QWidget* parent) {
    return runFileDialog(Kind::OpenFile, options, parent);
}
QString GetSaveFileName(const FileDialogOptions& options, QWidget* parent) {
    return runFileDialog(Kind::SaveFile, options, parent);
}

}  // namespace Dialogs
