// The base dialog of every device panel: the status bar (panel 0 "Demo
// mode", the progress bar, panel 2 for messages), the Save / Load / "Meters
// Enabled" corner, the fatal path, the registry of the panel's threads, the
// handler preamble and the show sequence. A panel adds its controls, its
// device object and its handlers.
#pragma once

#include "DspDeviceCore.h"
#include "PanelWidgets.h"
#include "PluginEntry.h"
#include "platform/thread/thread.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class TPanelPollThread;
class TReadBack;

class TPanelBase : public QDialog {
    Q_OBJECT
public:
    struct Style {
        QString demoText = QStringLiteral("Demo mode");   // status panel 0 in demo mode
        bool redFailure = true;                            // panel 2 red for "SNMP update failed."
        // What a fatal failure ends: the panel (Tessaro) or the application.
        bool fatalEndsApplication = false;
        // Status panel 2's designed width; as the last panel it still runs
        // to the end of the bar, so a long message is never cut.
        int panel2Width = 0;
    };
    TPanelBase(const PluginEntry::PanelArgs& args, Style style);
    ~TPanelBase() override;

    QString IPAddress;
    uint8_t DemoMode = 0;

    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel0 = nullptr;
    QProgressBar* ProgressBar = nullptr;
    TStatusPanel* StatusPanel2 = nullptr;
    QPushButton *btn_SaveFile = nullptr, *btn_LoadFile = nullptr;
    QCheckBox* cb_MetersEnabled = nullptr;

    // Shows the text in an error box; the panel then sends nothing more and
    // closes (or the application ends). Safe to call more than once.
    void TerminateApp(const QString& text);
    // "<Model>: Unable to initialise": one warning box with OK, then the same
    // end as TerminateApp, or only the panel's when PANELONLY.
    void InitialiseFailed(const QString& text, bool panelOnly = false);
    void WarningMsg(const QString& text);
    // WarningMsg once the event loop is back, unless the panel ends first:
    // for what runs where a box's own event loop must not (a read again).
    void WarningLater(const QString& text);
    // For device objects and threads, at construction: reaches TerminateApp
    // on the user-interface thread.
    TFatalReporter FatalReporter();
    bool Terminated() const { return terminated_; }
    bool Filled() const { return filled_; }

    // ---- threads -------------------------------------------------------------
    enum class ThreadRole { Meter, Other };
    // The panel owns T from here on; meters follow "Meters Enabled". AGENT:
    // the unit's agent its polls ask (as the read-back's readers name them).
    void AddThread(TThread* t, ThreadRole role, int agent = 0);
    // Starts every registered thread (outside demo mode).
    void StartThreads();
    // Pauses the running threads (with METERSONLY only the meter threads)
    // between two cycles; resumes exactly those when the returned object goes.
    class PausedThreads {
    public:
        PausedThreads() = default;
        PausedThreads(PausedThreads&& o) noexcept : threads_(std::move(o.threads_)) {}
        PausedThreads& operator=(PausedThreads&&) = delete;
        ~PausedThreads();
        void Resume();

    private:
        friend class TPanelBase;
        std::vector<TThread*> threads_;
    };
    PausedThreads PauseThreads(bool metersOnly = false);
    // Terminate, release any pause, wait, free: a thread that never ran never
    // starts.
    void StopThreads();

    // ---- status panel 2 ----------------------------------------------------
    // TEXT; empty: what was not read from the unit, if anything (TReadBack).
    // A text wider than the panel shows a shorter form, the whole as its hint.
    void SetPanel2(const QString& text);
    // "SNMP update failed." after a failure, empty after a success.
    void SetStatus(int result);
    // The read-back's note changed: panel 2 follows unless it shows
    // something else.
    void NoteChanged();
    // A thread's report that the unit is lost (the sixth lost poll): it stays
    // in panel 2 until an action of the user replaces it, whatever the
    // read-back notes meanwhile.
    void ShowLoss(const QString& text);
    bool LossShown() const { return lossShown_; }
    // ShowLoss for a thread's hand-over (safe after the panel is gone).
    std::function<void(const QString&)> LossReporter();

    // ---- the read-back -------------------------------------------------------
    // The sections the unit's values fill, and the outcome of each read.
    TReadBack& ReadBack() { return *readBack_; }
    // The user set CONTROL and the unit took it: its value is known.
    void ValueSet(QObject* control);
    // After the user's value of CONTROL was sent: panel 2 for RESULT
    // (SetStatus); the value known when the unit took it; the unit's value
    // shown again when the unit refused it (or when the write was not sent
    // since it would have carried a value the unit has not given); what the
    // write carried unknown when the request went unanswered, until the kit
    // has read it again. Ends the write Write or WriteFor began.
    void Sent(QObject* control, int result);
    // How many writes reached the unit so far, taken or not (a load part
    // tells by it whether something was sent besides its own request).
    int Sends() const { return sends_; }

    // ---- the user's writes -------------------------------------------------
    // The user's action on CONTROL, one write: nothing in demo mode, after
    // the end, or when the action moved nothing (PanelKit::UserMoved); else
    // SEND builds the write (taking neighbours with PanelKit::Value) and
    // sends it, and its result is reported (Sent). The result, or nothing
    // when nothing was sent.
    std::optional<int> Write(QObject* control, const std::function<int()>& send);
    // A further write of an action the user took (a neighbour the action
    // changed, the next word of several): CONTROL counts as moved, SEND is
    // sent in its own write and its result reported. Nothing in demo mode or
    // after the end.
    std::optional<int> WriteFor(QObject* control, const std::function<int()>& send);
    // The user set CONTROL to V (a linked partner following its sender to
    // the same value) and the unit took it.
    void ValueSet(QObject* control, double v);

    // ---- handler families ----------------------------------------------------
    // One handler serves a family of like controls; the index is the
    // control's Tag. Out of range: TerminateApp(rangeText). ALWAYS runs also
    // in demo mode (what the panel itself shows); SEND is the device
    // operation, never in demo mode, its result shown in panel 2.
    template <class Ctl>
    struct Handler {
        int limit;
        const char* rangeText;
        std::function<void(int index, Ctl* c)> always = {};
        std::function<int(int index, Ctl* c)> send = {};
    };
    template <class Ctl, class Signal>
    void Bind(Ctl* control, Signal signal, Handler<Ctl> h) {
        QObject::connect(control, signal, this, [this, control, h] { runHandler(control, h); });
    }
    template <class Ctl, class Container, class Signal>
    void BindAll(const Container& controls, Signal signal, const Handler<Ctl>& h) {
        for (Ctl* c : controls)
            if (c)
                Bind(c, signal, h);
    }
    // The preamble by itself, for handlers that need their own flow: the
    // index, or -1 when the handler must stop.
    int HandlerIndex(QObject* control, int limit, const char* rangeText);

    // ---- layout helpers ------------------------------------------------------
    // The Save and Load buttons (btn_SaveFile, btn_LoadFile) under the given
    // object names, wired to their handlers; the corner below places them.
    void BuildFileButtons(const QString& saveName, const QString& loadName);
    // The Save, Load and "Meters Enabled" corner.
    QWidget* BuildCorner();
    // The corner of the panels that store their settings in the unit: "Store
    // as Default" (STORE, with HINT, running ONSTORE) before Save, Load and
    // "Meters Enabled", all under the names those forms give them.
    QWidget* BuildStoreCorner(QPushButton*& store, const QString& hint, std::function<void()> onStore);
    // The three-panel status bar.
    QStatusBar* BuildStatusBar();

    // The Save and Load handlers.
    virtual void btn_SaveFileClick() {}
    virtual void btn_LoadFileClick() {}
    void cb_MetersEnabledClick();

protected:
    // Once, at the first show: what the panel reads and starts.
    virtual void FormShow() = 0;
    void showEvent(QShowEvent* e) override;
    // Enter in a box commits the box only (it never presses a button), Esc
    // in a box puts back the text it had before typing; Esc never closes the
    // panel, whatever has the focus.
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void MarkFilled();

    PluginEntry::SetupStatus* setup_ = nullptr;

private:
    void end(const QString& text, bool panelOnly);
    template <class Ctl>
    void runHandler(Ctl* c, const Handler<Ctl>& h) {
        const int i = HandlerIndex(c, h.limit, h.rangeText);
        if (i < 0)
            return;
        if (h.always)
            h.always(i, c);
        if (!h.send)
            return;
        // An input that moved nothing writes nothing. What the user moved is
        // carried as shown; the rest of the write carries the unit's values.
        Write(c, [&] { return h.send(i, c); });
    }

    struct Registered {
        TThread* thread;
        ThreadRole role;
        int agent;
    };
    Style style_;
    std::vector<Registered> threads_;
    bool terminated_ = false;
    bool shown_ = false;
    bool filled_ = false;
    std::unique_ptr<TReadBack> readBack_;
    QString noteShown_;   // panel 2's text for the note
    bool lossShown_ = false;
    int sends_ = 0;
};
