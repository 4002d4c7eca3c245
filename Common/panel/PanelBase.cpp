/*
 * Implements the base panel: the constructor wires the read-back so that its waiting asks each
 * poll thread for an answer, and registered threads are started, paused with nesting, then
 * terminated, woken, awaited and deleted. Fatal reports from any thread funnel into TerminateApp
 * on the panel's thread, where only the first call to end() closes the panel or quits the
 * application. User writes pass through Write or WriteFor, which bracket the send with PanelKit's
 * write markers, and Sent routes the outcome to status panel 2 and the read-back. Panel 2 shows an
 * explicit message or the read-back's note in the longest form that fits, and a loss message stays
 * until SetPanel2 runs again. Key handling keeps Enter from pressing buttons and Esc from closing
 * the panel.
 */
#include "PanelBase.h"

#include "PollThread.h"
#include "ReadBack.h"
#include "TAlignedEdit.h"
#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

TPanelBase::TPanelBase(const PluginEntry::PanelArgs& args, Style style)
    : QDialog(args.owner), IPAddress(args.ipAddress), DemoMode(args.demo ? 1 : 0), setup_(args.setup),
      style_(std::move(style)), readBack_(std::make_unique<TReadBack>(this)) {
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    // Called when the read-back starts waiting for the unit: every registered poll thread is asked
    // to want an answer; threads of other kinds fail the cast and are skipped.
    readBack_->SetOnWaiting([this] {
        for (const Registered& r : threads_)
            if (auto* p = dynamic_cast<TPanelPollThread*>(r.thread))
                p->WantAnswer();
    });
}

// Every registered thread is stopped, awaited and deleted here, so none outlives the panel its
// callbacks capture.
TPanelBase::~TPanelBase() { StopThreads(); }

void TPanelBase::TerminateApp(const QString& text) {
    // Every failure is shown; the panel ends once and sends nothing more.
    Dialogs::ShowError(text, this);
    end(text, false);
}

void TPanelBase::InitialiseFailed(const QString& text, bool panelOnly) {
    Dialogs::ShowWarning(text, this);
    end(text, panelOnly);
}

// While the panel has never been shown, every call passes TEXT to the set-up status; only the
// first call goes further, quitting the application or, for a shown panel, queueing a Rejected end
// that runs after the current handler returns. A panel not yet shown and not ending the
// application is simply never shown.
void TPanelBase::end(const QString& text, bool panelOnly) {
    const bool first = !terminated_;
    terminated_ = true;
    if (setup_ && !shown_)
        setup_->ReportFatal(text);   // a panel whose set-up failed is never shown
    if (!first)
        return;
    if (style_.fatalEndsApplication && !panelOnly)
        AppServices::RequestTerminate(1);
    else if (shown_)
        QMetaObject::invokeMethod(this, [this] { done(QDialog::Rejected); }, Qt::QueuedConnection);
}

void TPanelBase::WarningMsg(const QString& text) { Dialogs::ShowWarning(text, this); }

// The QPointer check makes a warning queued before the panel was deleted, or before it ended, show
// nothing.
void TPanelBase::WarningLater(const QString& text) {
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<TPanelBase>(this), text] {
            if (self && !self->Terminated())
                self->WarningMsg(text);
        },
        Qt::QueuedConnection);
}

// The returned function may run on any thread: on the panel's own thread it terminates at once,
// elsewhere it posts the call to the application thread; a deleted panel makes either path do
// nothing.
TFatalReporter TPanelBase::FatalReporter() {
    QPointer<TPanelBase> self(this);
    return [self](const QString& text) {
        if (!self)
            return;
        if (QThread::currentThread() == self->thread())
            self->TerminateApp(text);
        else
            TThread::PostToApp([self, text] {
                if (self)
                    self->TerminateApp(text);
            });
    };
}

// A null thread is ignored. Poll threads also report each answered poll to the read-back under
// AGENT, marking the first answer after a silence apart.
void TPanelBase::AddThread(TThread* t, ThreadRole role, int agent) {
    if (!t)
        return;
    t->SetOnFatal(this, [this](const QString& text) { TerminateApp(text); });
    // A good poll tells the read-back that the unit answers again.
    if (auto* p = dynamic_cast<TPanelPollThread*>(t))
        p->SetAnswered([self = QPointer<TPanelBase>(this), agent](bool afterSilence) {
            if (self)
                self->readBack_->UnitAnswered(
                    afterSilence ? TReadBack::Answer::PollAfterSilence : TReadBack::Answer::Poll, agent);
        });
    threads_.push_back({t, role, agent});
}

// Does nothing in demo mode or after termination; a thread already started is left alone, so a
// second call starts nothing twice.
void TPanelBase::StartThreads() {
    if (DemoMode || terminated_)
        return;
    for (const Registered& r : threads_)
        if (!r.thread->Started())
            r.thread->Resume();
}

TPanelBase::PausedThreads TPanelBase::PauseThreads(bool metersOnly) {
    PausedThreads p;
    for (const Registered& r : threads_) {
        TThread* t = r.thread;
        if (metersOnly && r.role != ThreadRole::Meter)
            continue;
        // Pauses nest, so a thread already paused (or still parked just after
        // a Resume) is paused again: skipping it would lose this pause.
        if (t->Started() && !t->Finished()) {
            t->Pause();
            // Only threads paused by this call are recorded, so Resume undoes exactly these pauses
            // and never touches a finished or never-started thread.
            p.threads_.push_back(t);
        }
    }
    return p;
}

TPanelBase::PausedThreads::~PausedThreads() { Resume(); }

// The list is cleared so the destructor's own Resume does not release the same pauses a second
// time.
void TPanelBase::PausedThreads::Resume() {
    for (TThread* t : threads_)
        t->Resume();
    threads_.clear();
}

void TPanelBase::StopThreads() {
    readBack_->Stop();
    // Termination first: a thread that never ran then never starts.
    for (const Registered& r : threads_) {
        r.thread->Terminate();
        // Resume releases a thread held in a pause so it can reach its end; every thread is told
        // to end before the second loop waits for the first one.
        r.thread->Resume();
    }
    for (const Registered& r : threads_) {
        r.thread->WaitFor();
        delete r.thread;
    }
    threads_.clear();
}

void TPanelBase::SetPanel2(const QString& text) {
    if (!StatusPanel2)
        return;
    // Any new text for panel 2, the note included, ends a shown loss.
    lossShown_ = false;
    if (!text.isEmpty()) {
        StatusPanel2->SetText(text);
        return;
    }
    // The note as long as the panel can show it whole; all of it in the hint.
    const QString note = readBack_->Note();
    QString shown = note;
    // Tries the full note, then Note(true), then ShortNote, keeping the first that fits with 4
    // pixels to spare, else the short form anyway: a panel 150 wide shows a 140-pixel note (144 <=
    // 150) but passes over a 160-pixel one.
    for (const QString& t : {note, readBack_->Note(true), readBack_->ShortNote()}) {
        shown = t;
        if (StatusPanel2->fontMetrics().horizontalAdvance(t) + 4 <= StatusPanel2->width())
            break;
    }
    // noteShown_ remembers which text stands for the note so that NoteChanged can tell it from
    // another message; the hint always carries the full note.
    noteShown_ = note.isEmpty() ? note : shown;
    StatusPanel2->SetText(noteShown_, note);
}

void TPanelBase::SetStatus(int result) {
    SetPanel2(result != 0 ? QStringLiteral("SNMP update failed.") : QString());
}

void TPanelBase::NoteChanged() {
    // Panel 2 follows the note only while it is empty or still shows the note's text and no loss
    // is up; a message such as "SNMP update failed." stays.
    if (StatusPanel2 && !lossShown_ && (StatusPanel2->Text().isEmpty() || StatusPanel2->Text() == noteShown_))
        SetPanel2(QString());
}

void TPanelBase::ShowLoss(const QString& text) {
    SetPanel2(text);
    // Set after SetPanel2, which clears it, so the loss survives note changes until the next
    // SetPanel2.
    lossShown_ = true;
}

std::function<void(const QString&)> TPanelBase::LossReporter() {
    return [self = QPointer<TPanelBase>(this)](const QString& t) {
        if (self)
            self->ShowLoss(t);
    };
}

void TPanelBase::ValueSet(QObject* control) { readBack_->Set(control); }

void TPanelBase::ValueSet(QObject* control, double v) {
    // Recorded as carried, whatever the control shows of it; a value past
    // its range stays named.
    PanelKit::RecordUnit(control, v);
    readBack_->Set(control);
    if (PanelKit::PastRange(control, v))
        readBack_->KeptBeyond(control);
}

std::optional<int> TPanelBase::Write(QObject* control, const std::function<int()>& send) {
    // UserMoved is checked only here: WriteFor serves follow-up writes of controls the user did
    // not move directly and marks them moved itself.
    if (!control || DemoMode || terminated_ || !PanelKit::UserMoved(control))
        return std::nullopt;
    return WriteFor(control, send);
}

std::optional<int> TPanelBase::WriteFor(QObject* control, const std::function<int()>& send) {
    if (!control || DemoMode || terminated_)
        return std::nullopt;
    PanelKit::Moved(control);
    // BeginWrite here and EndWrite in Sent bracket the send; EndWrite gives the controls the write
    // carried, which the read-back treats as lost when no answer came.
    PanelKit::BeginWrite(control);
    const int r = send();
    Sent(control, r);
    return r;
}

void TPanelBase::Sent(QObject* control, int result) {
    const std::vector<QObject*> carried = PanelKit::EndWrite(control);
    // kNotRead leaves the send count and the status text for SNMP untouched, since nothing went
    // out.
    if (result == kNotRead) {
        // Nothing was sent: panel 2 names what is being read again.
        readBack_->Refused(control);
        SetPanel2(QString());
        return;
    }
    // Counted for every write that went out, whatever its outcome.
    ++sends_;
    SetStatus(result);
    // Three outcomes: 0 means taken, so the value is known and the unit is marked answering; an
    // unanswered result leaves everything the write carried unknown; any other failure counts as a
    // refusal of CONTROL alone.
    if (result == 0) {
        ValueSet(control);
        readBack_->UnitAnswered(TReadBack::Answer::Write);
    } else if (Unanswered(result)) {
        readBack_->Lost(carried);
    } else {
        readBack_->Refused(control);
    }
}

// A control without a Tag reads 0. With LIMIT 8, Tags 0 to 7 pass and Tag 8 ends the panel with
// RANGETEXT; after any termination, even by an earlier handler, every call gives -1.
int TPanelBase::HandlerIndex(QObject* control, int limit, const char* rangeText) {
    if (!control)
        return -1;
    const int tag = control->property("Tag").toInt();
    if (tag < 0 || tag >= limit) {
        TerminateApp(QString::fromLatin1(rangeText));
        return -1;
    }
    return terminated_ ? -1 : tag;
}

void TPanelBase::BuildFileButtons(const QString& saveName, const QString& loadName) {
    btn_SaveFile = new QPushButton(QStringLiteral("Save"));
    btn_SaveFile->setObjectName(saveName);
    btn_SaveFile->setToolTip(QStringLiteral("Save current settings to a file"));
    btn_LoadFile = new QPushButton(QStringLiteral("Load"));
    btn_LoadFile->setObjectName(loadName);
    btn_LoadFile->setToolTip(QStringLiteral("Load settings from a file"));
    // Without auto-default, neither button becomes the default one when it takes the focus.
    for (QPushButton* b : {btn_SaveFile, btn_LoadFile})
        b->setAutoDefault(false);
    connect(btn_SaveFile, &QPushButton::clicked, this, [this] { btn_SaveFileClick(); });
    connect(btn_LoadFile, &QPushButton::clicked, this, [this] { btn_LoadFileClick(); });
}

QWidget* TPanelBase::BuildCorner() {
    auto* corner = new QWidget;
    auto* ch = new QHBoxLayout(corner);
    ch->setContentsMargins(0, 0, 4, 0);
    BuildFileButtons(QStringLiteral("btn_SaveFile"), QStringLiteral("btn_LoadFile"));
    cb_MetersEnabled = new QCheckBox(QStringLiteral("Meters Enabled"));
    cb_MetersEnabled->setObjectName(QStringLiteral("cb_MetersEnabled"));
    cb_MetersEnabled->setToolTip(QStringLiteral("Enable/Disable Meter Display"));
    cb_MetersEnabled->setChecked(true);
    connect(cb_MetersEnabled, &QCheckBox::clicked, this, &TPanelBase::cb_MetersEnabledClick);
    ch->addWidget(btn_SaveFile);
    ch->addWidget(btn_LoadFile);
    ch->addWidget(cb_MetersEnabled);
    return corner;
}

QWidget* TPanelBase::BuildStoreCorner(QPushButton*& store, const QString& hint, std::function<void()> onStore) {
    // Reuses BuildCorner, then renames its widgets and puts the store button first; the cast
    // relies on BuildCorner's layout being a QHBoxLayout.
    QWidget* corner = BuildCorner();
    btn_SaveFile->setObjectName(QStringLiteral("btnSaveFile"));
    btn_LoadFile->setObjectName(QStringLiteral("btnLoadFile"));
    cb_MetersEnabled->setObjectName(QStringLiteral("cbMetersEnabled"));
    store = new QPushButton(QStringLiteral("Store as Default"));
    store->setObjectName(QStringLiteral("btnFreezeSetup"));
    store->setToolTip(hint);
    store->setAutoDefault(false);
    connect(store, &QPushButton::clicked, this, std::move(onStore));
    static_cast<QHBoxLayout*>(corner->layout())->insertWidget(0, store);
    return corner;
}

QStatusBar* TPanelBase::BuildStatusBar() {
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(style_.demoText);
    StatusPanel0->setObjectName(QStringLiteral("StatusPanel0"));
    StatusPanel0->setAlignment(Qt::AlignCenter);
    StatusPanel0->setFixedWidth(75);
    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setFixedWidth(200);
    ProgressBar->setTextVisible(false);
    ProgressBar->setValue(0);
    StatusPanel2 = new TStatusPanel(nullptr, style_.redFailure);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    // Only a minimum: the stretch of 1 below still lets the panel grow over the rest of the bar.
    if (style_.panel2Width > 0)
        StatusPanel2->setMinimumWidth(style_.panel2Width);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(ProgressBar);
    StatusBar->addWidget(StatusPanel2, 1);   // the last panel takes the rest of the bar
    return StatusBar;
}

void TPanelBase::cb_MetersEnabledClick() {
    // A missing box counts as off; only meter-role poll threads receive the 1 or 0.
    const uint8_t on = cb_MetersEnabled && cb_MetersEnabled->isChecked() ? 1 : 0;
    for (const Registered& r : threads_)
        if (r.role == ThreadRole::Meter)
            if (auto* p = dynamic_cast<TPanelPollThread*>(r.thread))
                p->MetersEnabled = on;
}

void TPanelBase::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Later shows only run the base handler, so filters, connections and FormShow happen once.
    if (shown_)
        return;
    shown_ = true;
    // A plain line edit keeps the text it had when the user came to it, for
    // Esc (the controls' own value boxes keep theirs).
    for (QLineEdit* l : findChildren<QLineEdit*>()) {
        if (qobject_cast<TAlignedEdit*>(l))
            continue;
        // For a spin box the filter and the stored text sit on the spin box itself, while its
        // inner line edit supplies the text.
        QWidget* box = qobject_cast<QAbstractSpinBox*>(l->parentWidget()) ? l->parentWidget() : l;
        box->installEventFilter(this);
        // After a commit the committed text becomes the one Esc puts back.
        connect(l, &QLineEdit::editingFinished, box, [box, l] { box->setProperty("halvaneTyped", l->text()); });
    }
    FormShow();
}

namespace {
// The line edit a box (a line edit, or a spin box's own) types into.
QLineEdit* typedInto(QWidget* w) {
    if (auto* l = qobject_cast<QLineEdit*>(w))
        return qobject_cast<TAlignedEdit*>(l) ? nullptr : l;
    if (qobject_cast<QAbstractSpinBox*>(w))
        return w->findChild<QLineEdit*>();
    return nullptr;
}
}  // namespace

// On focus-in the box records its current text, the one Esc restores until a commit replaces it.
bool TPanelBase::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::FocusIn)
        if (auto* w = qobject_cast<QWidget*>(watched); QLineEdit* l = typedInto(w))
            w->setProperty("halvaneTyped", l->text());
    return QDialog::eventFilter(watched, e);
}

void TPanelBase::keyPressEvent(QKeyEvent* e) {
    QWidget* focus = focusWidget();
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The box took its Enter already; only a button with the focus
        // answers Enter itself.
        if (!qobject_cast<QAbstractButton*>(focus)) {
            e->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Text is restored only when it differs from what was recorded; a box never focused has no
        // stored property and keeps its text.
        if (QLineEdit* l = typedInto(focus)) {
            const QVariant before = focus->property("halvaneTyped");
            if (before.isValid() && l->text() != before.toString()) {
                l->setText(before.toString());
                l->selectAll();
            }
        }
        // Whatever has the focus (a knob after its box's Enter, a list), Esc
        // never closes the panel: only its system menu does.
        e->accept();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(e);
}

void TPanelBase::MarkFilled() {
    filled_ = true;
    // The dynamic property mirrors filled_ so the state can be read by name on the object.
    setProperty("halvaneFilled", true);
}
