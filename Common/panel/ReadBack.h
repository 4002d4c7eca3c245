// A panel's initial read of the unit (its read-back), and what it filled.
//
// Every read that fails shows its box; a read that is not answered at all (a
// time-out) shows its box once and ends the read-back, since each later read
// would wait as long for nothing.
//
// A panel lists its sections: the parts one read fills (an input strip, a
// channel, the matrix faders), each with the controls a user changes it
// through. At the start of every read-back each section is unread and its
// controls are disabled, so that nothing built from a value the unit never
// gave can be sent. A read that succeeds fills its section through `Fill`:
// while it runs, the kit's checked setters report a value that is no number
// (the section stays unread) and a value its control can show only at an
// end of its range (shown at the end, kept beside the control as the unit's
// value, and named in the note). Status panel 2 names what was not read.
// Save refuses a section that is not read. Only what the unit took counts:
// a loaded section counts once the unit took all of it, a SET the unit
// refused shows the unit's value again, and one it never answered makes
// what it carried unknown until it is read again.
//
// Reading again: a panel gives each section the read that fills it
// (`Reader`); the read-back at show runs them in order (`ReadAll`), and the
// kit runs them again by itself, without boxes, for what waits: a control a
// lost write made unknown, a section whose read (or load) went unanswered,
// words the unit cannot read back that must be written again (`Rewrite`).
// Each reader has its own pace (a refusal, or one object's silence, backs
// off from 0.5 s to a minute; a silent agent is tried every 1.5 s), and an
// answer after silence (a SET the unit took, a poll after a second of
// silence) tries all that waits at once; never while a mouse button is down,
// while a value box the user typed into has the focus, while another window
// is modal, or while the panel holds it (a store in the unit).
// Its requests go out from a reading thread of its own (ReadAgain.h): the
// readers run on the window's thread against the answers that thread
// brought back, so a unit far away or silent costs the window nothing. One
// object that stays silent or refused holds back no other: each reader
// fills its section from its own answers. A unit's agents (a Sollux host
// processor beside its CobraNet interface) are judged apart.
#pragma once

#include <QString>
#include <QDeadlineTimer>
#include <QStringList>

#include "ReadAgain.h"
#include "UnitValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QObject;
class QWidget;
class TPanelBase;

class TReadSection {
public:
    // Disabled: the controls stay disabled while the section is unread (a
    // user action could send a word built from values never read).
    // Enabled: every control sends only the one value the user gives it, so
    // it stays usable, and a value the user sets successfully counts as read.
    enum class WhileUnread { Disabled, Enabled };

    const QString& Name() const { return name_; }
    // Save may write what the section holds.
    bool Read() const { return filled_ && pending_.empty() && lost_.empty() && rewrites_ == 0; }
    // The unit's values (or a file's) are on its controls, perhaps some at an
    // end of their range.
    bool Filled() const { return filled_; }
    // Controls showing the unit's value only at an end of their range.
    const std::set<const QObject*>& Beyond() const { return beyond_; }
    // Controls a write the unit never answered made unknown.
    const std::set<const QObject*>& Lost() const { return lost_; }
    // Waiting to be read again once the unit answers.
    bool Waiting() const { return again_; }

private:
    friend class TReadBack;
    TReadSection(QString name, std::vector<QWidget*> controls, WhileUnread w, std::vector<QObject*> values)
        : name_(std::move(name)), controls_(std::move(controls)), values_(std::move(values)), while_(w) {}

    QString name_;
    std::vector<QWidget*> controls_;
    std::vector<QObject*> values_;
    WhileUnread while_;
    bool filled_ = false;
    std::set<const QObject*> pending_;   // values not known to be the unit's
    std::set<const QObject*> beyond_;    // shown at an end of their range
    std::set<const QObject*> lost_;      // unknown since a write went unanswered
    bool again_ = false;                 // to be read again once the unit answers
    int rewrites_ = 0;                   // words to write again once it is read
};

class TReadBack {
public:
    explicit TReadBack(TPanelBase* panel);
    ~TReadBack();
    TReadBack(const TReadBack&) = delete;
    TReadBack& operator=(const TReadBack&) = delete;

    // ---- sections ------------------------------------------------------------
    // NAME as the panel labels it ("Input 5"; runs of numbered names are
    // joined in the text: "Input 5-8"); CONTROLS, or the boxes holding them,
    // are disabled while it is unread (a control may serve several sections:
    // it is enabled when all of them are filled); VALUES are what a user
    // sets one at a time (for WhileUnread::Enabled; a control set by the
    // user that the read showed at an end of its range counts in any case).
    TReadSection* Section(const QString& name, std::vector<QWidget*> controls,
                          TReadSection::WhileUnread w = TReadSection::WhileUnread::Disabled,
                          std::vector<QObject*> values = {});
    // Whether every one of SECTIONS is read (for the Save flow's sections).
    static bool AllRead(const std::vector<TReadSection*>& sections);

    // READ fills SECTIONS from the unit: its GETs through Ok, its values
    // through Fill, as a read-back does. AGENT tells a unit's agents apart:
    // a time-out ends only the reads of its own agent.
    void Reader(std::vector<TReadSection*> sections, std::function<void()> read, int agent = 0);

    // ---- one read-back -------------------------------------------------------
    // A new read-back: the time-outs forgotten, every section unread (in demo
    // mode every section counts as read: nothing is sent or saved from it).
    void Begin();
    // Every reader in the order given (between Begin and End).
    void ReadAll();
    // Whether the next read may be sent (to the agent being read).
    bool Go() const;
    // The outcome of one read: true on success; otherwise TEXT, with the
    // result for its %1, in a warning box (none while reading again by
    // itself).
    bool Ok(int result, const QString& text);
    // The outcome of a read that shows no box and ends no other read (one
    // the unit was always read without: a version, a power source): true on
    // success; otherwise its sections wait to be read again.
    bool Quiet(int result);
    // SECTION's read succeeded: SHOW puts its values on the controls through
    // the checked setters. Filled unless a value was no number.
    void Fill(TReadSection* section, const std::function<void()>& show);
    // The end of the read-back: status panel 2 names what was not read
    // (a loss report a thread put there stays).
    void End();

    // ---- while SHOW of a Fill runs (the kit's setters call these) ------------
    // A value that decoded to no number: the section stays unread.
    static void NoNumber();
    // CONTROL shows a value the unit gave only at an end of its range.
    static void AtEnd(QObject* control);

    // ---- after ---------------------------------------------------------------
    // The unit took a loaded file's values for every section, or SECTIONS:
    // what their controls show is the unit's now; AT END, the controls the
    // show put at an end of their range (named in the note as a read's are).
    void Loaded();
    void Loaded(const std::vector<TReadSection*>& sections, const std::set<const QObject*>& atEnd = {});
    // Runs SHOW as a Fill does, without filling: the controls it showed
    // only at an end of their range.
    std::set<const QObject*> Show(const std::function<void()>& show);
    // SECTIONS no longer show the unit (a load the unit did not take, a SET
    // it never answered, a recall that may have changed them): unread,
    // their controls disabled, their kept values forgotten. READAGAIN: the
    // kit reads them again by itself once the unit answers (not for a
    // recall the panel watches itself).
    void Unread(const std::vector<TReadSection*>& sections, bool readAgain = false);
    // Every section unread (a recall whose end was not seen).
    void UnreadAll(bool readAgain = false);
    // What SECTIONS and their controls hold now, to be put back when the
    // unit refused what would have changed them (a load part).
    struct Snapshot {
        struct State {
            TReadSection* section;
            bool filled, again;
            std::set<const QObject*> pending, beyond, lost;
        };
        std::vector<State> sections;
        std::vector<PanelKit::Kept> controls;
    };
    Snapshot Take(const std::vector<TReadSection*>& sections) const;
    void PutBack(const Snapshot& s);
    // The user set CONTROL and the unit took it.
    void Set(QObject* control);
    // CONTROL keeps a value past its range (a partner that took its
    // sender's): named as a read's would be.
    void KeptBeyond(QObject* control);
    // The unit answered a SET of CONTROL with an error: it keeps its old
    // value, which CONTROL shows again.
    void Refused(QObject* control);
    // A SET that carried CONTROL was never answered: what the unit holds is
    // not known, so CONTROL is disabled (unless its section stays usable
    // while unread), named and refused by Save until it is read again.
    void Lost(QObject* control);
    // The same for each of CONTROLS (what the write carried, a linked
    // partner's controls it would have set).
    void Lost(const std::vector<QObject*>& controls);
    // The unit answered: a SET of the user's it took, or a good poll of a
    // thread of AGENT's (AFTERSILENCE: one that follows at least a second of
    // unanswered polls). A taken SET, or a poll after silence, starts a try
    // of all that waits at once, whatever its pace; a plain good poll starts
    // one only for what waits on that agent's silence.
    enum class Answer { Write, Poll, PollAfterSilence };
    void UnitAnswered(Answer how = Answer::Write, int agent = 0);
    // Whether something waits to be read again.
    bool Waiting() const;
    // Runs the readers of what waits now, against what the reading thread
    // last brought back; what they ask that has no answer yet is asked off
    // the window's thread, and they run again with its answers (the kit's
    // own timer calls it).
    void ReadAgain();
    // Whether a round of requests is out with the reading thread.
    bool Asking() const { return asking_; }
    // Ends the reading thread (the panel's threads stop).
    void Stop();
    // Called whenever something starts waiting: the panel asks its threads
    // to say when the unit answers.
    void SetOnWaiting(std::function<void()> f) { onWaiting_ = std::move(f); }
    // SECTIONS hold words the unit cannot read back (a solo's send words,
    // the mixer a mode word stands for) that an action the unit took only
    // in part, or never answered, left unknown: they are read again, then
    // WRITE sends those words again from the controls as read (inside a
    // write scope of its own; 0 when the unit took them). Until it took
    // them the sections are not read for Save and the note names WHAT
    // ("Matrix send words"). A load that sets the sections ends the wait.
    void Rewrite(const std::vector<TReadSection*>& sections, const QString& what, std::function<int()> write,
                 int agent = 0);
    // Whether a rewrite of SECTION waits.
    bool RewriteWaits(const TReadSection* section) const;
    // What waits to be written again for any of SECTIONS, as the note names
    // it ("Crosspoint words"), each once.
    QStringList Rewriting(const std::vector<TReadSection*>& sections) const;
    // What follows the values of controls put back (a meter that follows
    // a list, a list enabled under another's choice): run after PutBack,
    // with the panel's enable rules.
    void SetFollowers(std::function<void()> f) { followers_ = std::move(f); }
    // Whether the user is typing into a value box of the panel (the focus in
    // a line edit whose text was changed and not yet committed).
    bool Typing() const;
    // Holds reading again and rewrites while the returned object lives, as
    // another modal window does: an action of the panel that turns an event
    // loop of its own while the unit works (a store of its settings). A
    // round already out with the reading thread is let end first (the user's
    // input waits meanwhile), so that none of its requests reach the unit
    // under the hold.
    class Held {
    public:
        explicit Held(TReadBack* rb) : rb_(rb) { ++rb_->held_; }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held() { --rb_->held_; }

    private:
        TReadBack* rb_;
    };
    [[nodiscard]] std::unique_ptr<Held> Hold();
    bool HeldNow() const { return held_ > 0; }
    // The sections CONTROL belongs to (listed, or inside a listed box).
    std::vector<TReadSection*> SectionsOf(const QObject* control) const;
    // What the panel enables and disables by its own rules (a list disabled
    // under another's choice): run whenever the read-back enabled controls
    // again, so that it never overrides them.
    void SetEnableRules(std::function<void()> rules) { enableRules_ = std::move(rules); }
    // What status panel 2 says while the last action succeeded: the
    // sections not read ("Input 5-8 not read from the unit"), or nothing;
    // BRIEF: without " from the unit", for a narrow panel.
    QString Note(bool brief = false) const;
    // The shortest form: "Not read", or "Out of range".
    QString ShortNote() const;
    // SECTIONS' names as the note joins them ("CobraNet input 1-3").
    static QString Names(const std::vector<TReadSection*>& sections);
    static QString JoinNames(const QStringList& names);

private:
    // How the kit paces what it reads or writes again: what the unit
    // answered with a refusal, or left unanswered while it answered other
    // requests (one object's silence), waits 0.5 s, doubling up to a minute;
    // what waits on a silent agent, or on a state the unit reports (a recall
    // under way), is tried again at a short fixed pace, so that it comes
    // back soon after the unit does; a reader that asked nothing (it waits
    // for another's read) follows the others' tries.
    struct Pace {
        int step = 0;
        std::optional<QDeadlineTimer> due;   // none: not tried yet
        bool silentAgent = false;            // the last try found its agent silent
        bool follows = false;                // runs with any try, sets no time of its own
    };
    // What a reader (or a rewrite) got in the last run of a try.
    enum class Outcome { None, Unanswered, NotReached, Refused, Waits };
    static constexpr int kFirstTryMs = 500;     // what starts waiting is tried after
    static constexpr int kSilentPaceMs = 1500;  // the pace against a silent agent, or a state awaited
    struct ReaderEntry {
        std::vector<TReadSection*> sections;
        std::function<void()> read;
        int agent;
        Pace pace = {};
        Outcome outcome = Outcome::None;
        std::string failAddress = {};
        bool asked = false;   // it sent a request in its last run
    };
    void refresh();
    // Panel 2 follows the note, unless it shows something else.
    void noteChanged();
    void makeUnread(TReadSection* s, bool forget = true);
    void run(ReaderEntry& r);
    void schedule(int ms);
    void startWaiting();
    // A control no longer unknown.
    void known(QObject* control);
    // SECTION holds the unit's values again: what was unknown in it is known.
    void regained(TReadSection* section);
    // The wait after STEP failures: 0.5 s, doubling, up to a minute.
    static int retryMs(int step) { return std::min(60000, 500 << std::min(step, 7)); }
    // The rewrites whose sections are read now: sent.
    void runRewrites();
    // A try: the readers (and rewrites) due, or all that wait when an answer
    // prompted it; false when nothing is due.
    bool beginTry();
    // One run of the try's readers against the answers so far; what they
    // ask that has none yet goes to the reading thread, else the try ends.
    void runTry();
    // The try's end: each reader's pace by what it got.
    void endTry();
    void fail(Pace& pace, Outcome outcome, const std::string& address);
    // The timer for the earliest of what waits.
    void scheduleNext();
    // Hands what a run asked to the reading thread.
    void ask(std::vector<PanelKit::AgainRequest> wanted);
    // A round's answers, on the window's thread.
    void answered(PanelKit::AgainAnswers answers, std::set<std::string> heard);
    // The reading thread could not be started: said once, and tried again
    // later.
    void refusedThread(const char* what);
    // The outcome of a failed read of the reader running now.
    void noteOutcome(int result);
    // A load wrote SECTION: a rewrite that waits for it is no longer needed.
    void dropRewrites(const TReadSection* section);

    TPanelBase* panel_;
    std::vector<std::unique_ptr<TReadSection>> sections_;
    std::vector<ReaderEntry> readers_;
    std::set<QWidget*> disabled_;   // what this object disabled
    std::set<int> timedOut_;        // agents that did not answer
    int agent_ = 0;                 // the agent being read
    ReaderEntry* current_ = nullptr;
    bool quiet_ = false;            // reading again: no boxes
    int held_ = 0;                  // Hold()s alive
    bool ended_ = false;   // the note is shown from the end of the read-back on
    std::function<void()> enableRules_;
    std::function<void()> onWaiting_;
    std::function<void()> followers_;
    struct PendingRewrite {
        std::vector<TReadSection*> sections;
        QString what;
        std::function<int()> write;
        int agent;
        int refusals = 0;
        int result = 0;   // what the unit last answered it
        Pace pace = {};
        Outcome outcome = Outcome::None;
        std::string failAddress = {};
    };
    std::vector<PendingRewrite> rewrites_;
    // Whether a rewrite's sections are read, so that it can be sent.
    static bool rewriteReady(const PendingRewrite& w);
    // Reading again off the window's thread: the thread, whether a round is
    // out, the try under way (its readers, the answers so far, the addresses
    // heard, and the own writes and read when it began: later ones make its
    // answers stale).
    std::unique_ptr<TReadAgainThread> asker_;
    bool asking_ = false;
    bool trying_ = false;
    bool newTry_ = false;           // the try's next round is its first
    bool tryPrompted_ = false;      // an answer started it: all that waits is tried
    bool prompt_ = false;           // an answer asks for a try of all that waits
    bool refusalSaid_ = false;
    std::vector<std::size_t> tryReaders_;
    PanelKit::AgainAnswers answers_;
    std::set<std::string> heard_;
    // Requests unanswered in the last try: asked after the rest in the next,
    // so that one silent object never stands before the others.
    std::set<std::string> unansweredKeys_;
    // Addresses the last try found silent: their first request unanswered
    // in the next try is enough to say so again.
    std::set<std::string> silentAddresses_;
    // Addresses the last try heard.
    std::set<std::string> heardLast_;
    unsigned long answersWrites_ = 0;
    int generation_ = 0, answersGeneration_ = 0;
    unsigned long requestsAtRun_ = 0;   // PanelKit::RequestsOut() as the reader began
    class QTimer* timer_ = nullptr;
    bool firstBegin_ = true;
    bool deferred_ = false;         // disabling waits for the end of the read
    // The section a Fill is filling, and what its values gave.
    struct Filling {
        bool noNumber = false;
        std::set<const QObject*> atEnd;
    };
    static Filling* filling_;
    // What SHOW gave as it put values on the controls.
    static Filling capture(const std::function<void()>& show);
};
