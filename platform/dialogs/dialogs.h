// Every modal box and file dialog of the program goes through these
// functions, so that a test can install a recorder that captures what would
// have been shown and answers from a script: no test ever blocks on a box.
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace Dialogs {

enum class Kind { Error, Warning, Information, Confirmation, Input, OpenFile, SaveFile };

// The buttons a box offers; also the answer given.
enum Button : unsigned {
    NoButton = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
};
using Buttons = unsigned;

// Default captions of the kinds ("Error", "Warning", "Information", "Confirm").
QString DefaultCaption(Kind kind);

// A message box of `kind` with `buttons`; returns the button pressed, or the
// escape answer (Cancel, No or Ok, whichever the box has) when it is closed.
Button MessageDlg(const QString& text, Kind kind, Buttons buttons, QWidget* parent = nullptr,
                  const QString& caption = QString());

// One OK button each.
void ShowError(const QString& text, QWidget* parent = nullptr, const QString& caption = QString());
void ShowWarning(const QString& text, QWidget* parent = nullptr, const QString& caption = QString());
void ShowInformation(const QString& text, QWidget* parent = nullptr, const QString& caption = QString());

// A question of the given kind (Warning for most of the program's questions)
// with the given buttons.
Button Ask(const QString& text, Kind kind, Buttons buttons, QWidget* parent = nullptr,
           const QString& caption = QString());

// Input box: true and `value` changed when accepted; false on cancel.
bool InputQuery(const QString& caption, const QString& prompt, QString& value, QWidget* parent = nullptr);
// Input box that gives `defaultValue` back on cancel.
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue,
                 QWidget* parent = nullptr);

struct FileDialogOptions {
    QString caption;
    QString directory;
    QString fileName;        // proposed name
    QString filter;          // "Text (*.txt)|*.txt|All files (*.*)|*.*" as the forms give it
    QString defaultSuffix;   // without the dot
};
// The chosen file, or an empty text when cancelled. The open dialog accepts
// only existing files; the save dialog does not ask about overwriting,
// because the callers ask their own question.
QString GetOpenFileName(const FileDialogOptions& options, QWidget* parent = nullptr);
QString GetSaveFileName(const FileDialogOptions& options, QWidget* parent = nullptr);

// "Desc (*.DCF)|*.dcf" to Qt's "Desc (*.dcf *.DCF)": the patterns are
// matched case-sensitively here, so both spellings are offered.
QString ToQtFilter(const QString& filter);

// ---- test support ---------------------------------------------------------

struct Request {
    Kind kind;
    QString caption;
    QString text;            // the message, or the prompt of an input box
    Buttons buttons = NoButton;
    QString value;           // input box: the proposed text; file dialogs: the filter
};

struct Reply {
    Button button = Ok;      // message boxes; Ok or Cancel for input and file dialogs
    QString value;           // input text or file name
};

// While it lives, every dialog is recorded and answered from the script
// instead of being shown. Replies are used in order; when the script is used
// up, boxes get their escape answer and input/file dialogs are cancelled.
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Script(std::vector<Reply> replies);
    void Answer(Button b) { replies_.push_back({b, {}}); }
    void AnswerText(const QString& v) { replies_.push_back({Ok, v}); }

    const std::vector<Request>& Requests() const { return requests_; }
    void Clear() { requests_.clear(); }

    // Called with each request before it is answered (on the calling thread).
    std::function<void(const Request&)> onRequest;

private:
    friend struct RecorderAccess;
    std::vector<Request> requests_;
    std::deque<Reply> replies_;
    Recorder* previous_ = nullptr;
};

}  // namespace Dialogs
