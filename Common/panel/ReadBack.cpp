#include "ReadBack.h"

#include "DspDeviceCore.h"
#include "PanelBase.h"
#include "ReadAgain.h"
#include "WriteScope.h"
#include "UnitValues.h"
#include "platform/snmpmgr/snmpmgr.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QStringList>
#include <QWidget>

#include <algorithm>

TReadBack::Filling* TReadBack::filling_ = nullptr;

namespace {

// Every value control of S: its controls (and what their boxes hold) and
// its values.
std::vector<QObject*> valueControls(const std::vector<QWidget*>& controls, const std::vector<QObject*>& values) {
    std::vector<QObject*> out;
    for (QWidget* w : controls)
        for (QObject* c : PanelKit::ValueControls(w))
            out.push_back(c);
    for (QObject* v : values)
        for (QObject* c : PanelKit::ValueControls(v))
            out.push_back(c);
    return out;
}

}  // namespace

TReadBack::TReadBack(TPanelBase* panel) : panel_(panel) {
    timer_ = new QTimer(panel);
    timer_->setSingleShot(true);
    QObject::connect(timer_, &QTimer::timeout, panel, [this] { ReadAgain(); });
}

TReadBack::~TReadBack() { Stop(); }

void TReadBack::Stop() {
    if (asker_)
        asker_->Stop();
}

TReadSection* TReadBack::Section(const QString& name, std::vector<QWidget*> controls, TReadSection::WhileUnread w,
                                 std::vector<QObject*> values) {
    controls.erase(std::remove(controls.begin(), controls.end(), nullptr), controls.end());
    values.erase(std::remove(values.begin(), values.end(), nullptr), values.end());
    sections_.push_back(std::unique_ptr<TReadSection>(new TReadSection(name, std::move(controls), w, std::move(values))));
    TReadSection* s = sections_.back().get();
    // A demo panel shows its own values and never sends or saves from them.
    s->filled_ = panel_->DemoMode != 0;
    return s;
}

bool TReadBack::AllRead(const std::vector<TReadSection*>& sections) {
    return std::all_of(sections.begin(), sections.end(), [](const TReadSection* s) { return s && s->Read(); });
}

void TReadBack::Reader(std::vector<TReadSection*> sections, std::function<void()> read, int agent) {
    sections.erase(std::remove(sections.begin(), sections.end(), nullptr), sections.end());
    readers_.push_back({std::move(sections), std::move(read), agent});
}

void TReadBack::Begin() {
    // A round asked before this read brings answers older than it.
    ++generation_;
    answers_.clear();
    timedOut_.clear();
    agent_ = 0;
    ended_ = false;
    timer_->stop();
    // A try under way is over: its answers are older than this read.
    trying_ = false;
    prompt_ = false;
    unansweredKeys_.clear();
    silentAddresses_.clear();
    heardLast_.clear();
    for (ReaderEntry& r : readers_)
        r.pace = {};
    for (PendingRewrite& w : rewrites_)
        w.pace = {};
    PanelKit::DropWrite();
    // What an earlier read kept may have changed since (at the first read
    // nothing was kept yet).
    for (auto& s : sections_)
        makeUnread(s.get(), !firstBegin_);
    // With nothing disabled yet (the first read, inside the first show,
    // before anything is painted), what stays unread is disabled once, at
    // the end, rather than every control disabled now and enabled again by
    // each read.
    deferred_ = disabled_.empty();
    firstBegin_ = false;
    refresh();
}

void TReadBack::run(ReaderEntry& r) {
    agent_ = r.agent;
    if (!Go()) {
        // Skipped after its agent's time-out: read once the unit answers.
        for (TReadSection* s : r.sections)
            if (!s->Read())
                s->again_ = true;
        agent_ = 0;
        return;
    }
    current_ = &r;
    requestsAtRun_ = PanelKit::RequestsOut();
    r.read();
    r.asked = PanelKit::RequestsOut() != requestsAtRun_;
    current_ = nullptr;
    agent_ = 0;
}

void TReadBack::ReadAll() {
    for (ReaderEntry& r : readers_)
        run(r);
}

bool TReadBack::Go() const { return !timedOut_.count(agent_) && !panel_->Terminated(); }

bool TReadBack::Ok(int result, const QString& text) {
    if (result == 0)
        return true;
    noteOutcome(result);
    // Asked off the window's thread: the reader runs again with its answer.
    if (result == kNotAskedYet) {
        if (current_)
            for (TReadSection* s : current_->sections)
                s->again_ = true;
        return false;
    }
    if (!quiet_)
        panel_->WarningMsg(text.arg(result));
    if (Unanswered(result)) {
        // At show, one box says it and the agent's later reads wait; read
        // again, an unanswered request is its own object's silence only.
        if (!quiet_)
            timedOut_.insert(agent_);
        if (current_)
            for (TReadSection* s : current_->sections)
                s->again_ = true;
    } else if (current_) {
        // The unit refused: asked again at the growing interval, since only
        // a read gives its values. A reader whose requests were refused
        // before any went out (an identifier the description lacks) never
        // gets them by asking again.
        const bool again = PanelKit::RequestsOut() != requestsAtRun_;
        for (TReadSection* s : current_->sections)
            s->again_ = again;
    }
    return false;
}

bool TReadBack::Quiet(int result) {
    if (result == 0)
        return true;
    noteOutcome(result);
    if (current_)
        for (TReadSection* s : current_->sections)
            s->again_ = true;
    return false;
}

void TReadBack::noteOutcome(int result) {
    if (!quiet_ || !current_ || current_->outcome != Outcome::None)
        return;
    current_->outcome = result == kNotAskedYet ? Outcome::NotReached
                        : Unanswered(result)   ? Outcome::Unanswered
                                               : Outcome::Refused;
    if (PanelKit::Replay* replay = PanelKit::Replay::Current())
        current_->failAddress = replay->LastAddress();
}

void TReadBack::Fill(TReadSection* section, const std::function<void()>& show) {
    // The controls are usable before SHOW runs, so that what the panel
    // enables or disables while showing the values stays as it left it.
    if (section) {
        section->filled_ = true;
        refresh();
    }
    Filling f = capture(show);
    if (!section)
        return;
    section->pending_.clear();
    section->beyond_.clear();
    if (f.noNumber) {
        makeUnread(section);
    } else {
        section->filled_ = true;
        section->beyond_ = std::move(f.atEnd);
        section->again_ = false;
        regained(section);
    }
    refresh();
    if (ended_)
        noteChanged();
}

void TReadBack::End() {
    ended_ = true;
    if (deferred_) {
        deferred_ = false;
        refresh();
    }
    // The note replaces whatever the read left in panel 2, but a thread's
    // report that the unit is lost stays in front of it.
    if (!Note().isEmpty() && !panel_->LossShown())
        panel_->SetPanel2(QString());
    else
        panel_->NoteChanged();
    if (Waiting())
        startWaiting();
}

void TReadBack::NoNumber() {
    if (filling_)
        filling_->noNumber = true;
}

void TReadBack::AtEnd(QObject* control) {
    if (filling_ && control)
        filling_->atEnd.insert(control);
}

std::set<const QObject*> TReadBack::Show(const std::function<void()>& show) {
    return capture(show).atEnd;
}

TReadBack::Filling TReadBack::capture(const std::function<void()>& show) {
    Filling f;
    Filling* const outer = filling_;
    filling_ = &f;
    show();
    filling_ = outer;
    return f;
}

void TReadBack::Loaded() {
    std::vector<TReadSection*> all;
    for (auto& s : sections_)
        all.push_back(s.get());
    Loaded(all);
}

void TReadBack::Loaded(const std::vector<TReadSection*>& sections, const std::set<const QObject*>& atEnd) {
    for (TReadSection* s : sections) {
        if (!s)
            continue;
        s->filled_ = true;
        s->pending_.clear();
        s->beyond_.clear();
        s->again_ = false;
        regained(s);
        dropRewrites(s);
        // What the file put on a control is the unit's now; a value a setter
        // kept beyond a control's end stays as it was given, and is named.
        for (QObject* c : valueControls(s->controls_, s->values_)) {
            if (!PanelKit::ShowsUnit(c))
                PanelKit::RecordUnit(c, *PanelKit::Shown(c));
            if (atEnd.count(c))
                s->beyond_.insert(c);
        }
    }
    refresh();
    noteChanged();
}

TReadBack::Snapshot TReadBack::Take(const std::vector<TReadSection*>& sections) const {
    Snapshot snap;
    std::vector<QObject*> controls;
    for (TReadSection* s : sections) {
        if (!s)
            continue;
        snap.sections.push_back({s, s->filled_, s->again_, s->pending_, s->beyond_, s->lost_});
        for (QObject* c : valueControls(s->controls_, s->values_))
            controls.push_back(c);
    }
    snap.controls = PanelKit::Keep(controls);
    return snap;
}

void TReadBack::PutBack(const Snapshot& snap) {
    PanelKit::Restore(snap.controls);
    for (const Snapshot::State& st : snap.sections) {
        TReadSection* s = st.section;
        s->filled_ = st.filled;
        s->again_ = st.again;
        s->pending_ = st.pending;
        s->beyond_ = st.beyond;
        s->lost_ = st.lost;
    }
    refresh();
    // What the panel derives from the values put back follows them again.
    if (enableRules_)
        enableRules_();
    if (followers_)
        followers_();
    noteChanged();
}

void TReadBack::makeUnread(TReadSection* s, bool forget) {
    s->filled_ = panel_->DemoMode != 0;
    s->pending_.clear();
    s->beyond_.clear();
    s->lost_.clear();
    s->again_ = false;
    // A rewrite that waits still waits: its words are no more known now.
    if (s->filled_)
        return;
    s->pending_.insert(s->values_.begin(), s->values_.end());
    if (forget)
        for (QObject* c : valueControls(s->controls_, s->values_))
            PanelKit::ForgetUnit(c);
}

void TReadBack::Unread(const std::vector<TReadSection*>& sections, bool readAgain) {
    for (TReadSection* s : sections)
        if (s) {
            makeUnread(s);
            s->again_ = readAgain && !s->filled_;
        }
    refresh();
    noteChanged();
    if (readAgain)
        startWaiting();
}

void TReadBack::UnreadAll(bool readAgain) {
    std::vector<TReadSection*> all;
    for (auto& s : sections_)
        all.push_back(s.get());
    Unread(all, readAgain);
}

void TReadBack::known(QObject* c) {
    if (!c)
        return;
    for (auto& s : sections_)
        s->lost_.erase(c);
    PanelKit::ClearLost(c);
}

void TReadBack::regained(TReadSection* section) {
    // known() erases from the set being walked: walk a copy.
    const std::set<const QObject*> lost = section->lost_;
    for (const QObject* c : lost)
        known(const_cast<QObject*>(c));
}

void TReadBack::Set(QObject* control) {
    if (!control)
        return;
    // What the write carried is the unit's now: what the control shows, or,
    // when nothing moved it (a partner's copy), the value kept beside it.
    if (const std::optional<double> shown = PanelKit::Shown(control); shown && !PanelKit::ShowsUnit(control))
        PanelKit::RecordUnit(control, *shown);
    known(control);
    for (auto& s : sections_) {
        s->beyond_.erase(control);
        if (!s->pending_.erase(control))
            continue;
        // A section whose controls stayed usable is read once the user has
        // set each of its values.
        if (s->while_ == TReadSection::WhileUnread::Enabled && s->pending_.empty())
            s->filled_ = true;
    }
    refresh();
    noteChanged();
}

void TReadBack::KeptBeyond(QObject* control) {
    for (TReadSection* s : SectionsOf(control))
        if (s->filled_)
            s->beyond_.insert(control);
    noteChanged();
}

void TReadBack::Refused(QObject* control) {
    const std::optional<double> unit = PanelKit::UnitValue(control);
    if (!unit)
        return;
    PanelKit::ShowValue(control, *unit);
    PanelKit::RecordUnit(control, *unit);
}

void TReadBack::Lost(QObject* control) {
    Lost(std::vector<QObject*>{control});
}

void TReadBack::Lost(const std::vector<QObject*>& controls) {
    bool any = false;
    for (QObject* c : controls) {
        if (!c)
            continue;
        const std::vector<TReadSection*> serves = SectionsOf(c);
        // One no read of ours can give back: it is simply no longer known.
        if (serves.empty()) {
            PanelKit::ForgetUnit(c);
            continue;
        }
        PanelKit::MarkLost(c);
        for (TReadSection* s : serves) {
            // Unread as a whole already, and disabled so; a section that stays
            // usable while unread still disables its lost control.
            if (!s->filled_ && s->while_ == TReadSection::WhileUnread::Disabled)
                continue;
            s->lost_.insert(c);
            s->beyond_.erase(c);
            s->again_ = true;
            any = true;
        }
    }
    refresh();
    noteChanged();
    if (any)
        startWaiting();
}

bool TReadBack::Waiting() const {
    return !rewrites_.empty() ||
           std::any_of(sections_.begin(), sections_.end(), [](const auto& s) { return s->again_; });
}

void TReadBack::Rewrite(const std::vector<TReadSection*>& sections, const QString& what, std::function<int()> write,
                        int agent) {
    if (panel_->DemoMode || panel_->Terminated() || !write)
        return;
    // One wait for the same words: the latest write stands for them.
    for (auto it = rewrites_.begin(); it != rewrites_.end(); ++it)
        if (it->what == what && it->sections == sections) {
            it->write = std::move(write);
            it->refusals = 0;
            return;
        }
    std::vector<TReadSection*> kept;
    for (TReadSection* s : sections)
        if (s) {
            kept.push_back(s);
            ++s->rewrites_;
            // Written again from the controls as the unit holds them.
            s->again_ = true;
        }
    rewrites_.push_back({std::move(kept), what, std::move(write), agent});
    refresh();
    noteChanged();
    startWaiting();
}

bool TReadBack::RewriteWaits(const TReadSection* section) const {
    return section && section->rewrites_ > 0;
}

QStringList TReadBack::Rewriting(const std::vector<TReadSection*>& sections) const {
    QStringList out;
    for (const PendingRewrite& w : rewrites_)
        if (!out.contains(w.what) && std::any_of(w.sections.begin(), w.sections.end(), [&](const TReadSection* s) {
                return std::find(sections.begin(), sections.end(), s) != sections.end();
            }))
            out << w.what;
    return out;
}

std::unique_ptr<TReadBack::Held> TReadBack::Hold() {
    auto held = std::make_unique<Held>(this);
    while (asking_ && !panel_->Terminated()) {
        QEventLoop wait;
        QTimer::singleShot(10, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return held;
}

void TReadBack::dropRewrites(const TReadSection* section) {
    for (auto it = rewrites_.begin(); it != rewrites_.end();) {
        if (std::find(it->sections.begin(), it->sections.end(), section) == it->sections.end()) {
            ++it;
            continue;
        }
        for (TReadSection* s : it->sections)
            --s->rewrites_;
        it = rewrites_.erase(it);
    }
}

bool TReadBack::rewriteReady(const PendingRewrite& w) {
    // Its sections hold the unit's values again: the words can be made.
    return std::all_of(w.sections.begin(), w.sections.end(), [](const TReadSection* s) {
        return s->filled_ && s->pending_.empty() && s->lost_.empty() && !s->again_;
    });
}

void TReadBack::runRewrites() {
    for (std::size_t i = 0; i < rewrites_.size();) {
        PendingRewrite& w = rewrites_[i];
        const bool ready = rewriteReady(w);
        // Sent as soon as its own sections are read, whatever another
        // section got; one that waits for a value read elsewhere keeps its
        // own pace.
        const bool due = tryPrompted_ || !w.pace.due || w.pace.due->hasExpired();
        if (!ready || !due || panel_->Terminated()) {
            ++i;
            continue;
        }
        w.outcome = Outcome::None;
        w.failAddress.clear();
        PanelKit::BeginWrite(nullptr);
        const int r = w.write();
        PanelKit::DropWrite();
        if (PanelKit::Replay* replay = PanelKit::Replay::Current())
            w.failAddress = replay->LastAddress();
        if (r == 0) {
            for (TReadSection* s : w.sections)
                --s->rewrites_;
            rewrites_.erase(rewrites_.begin() + static_cast<std::ptrdiff_t>(i));
            // What the panel enables by its own rules may follow the words
            // written (a mode whose mixer is written again).
            if (enableRules_)
                enableRules_();
            continue;
        }
        ++i;
        if (r == kNotAskedYet) {
            // Sent off the window's thread (written at the next run), or not
            // reached since its agent fell silent.
            w.outcome = Outcome::NotReached;
            continue;
        }
        if (r == kNotRead) {
            // Waits for a value still read again elsewhere.
            w.outcome = Outcome::Waits;
            continue;
        }
        // Unanswered or refused: read again before the next write, the unit
        // may have changed meanwhile.
        w.outcome = Unanswered(r) ? Outcome::Unanswered : Outcome::Refused;
        w.result = r;
        for (TReadSection* s : w.sections)
            s->again_ = true;
    }
}

bool TReadBack::Typing() const {
    // The panel's own focus child: a box typed into stays the user's while
    // the window is not active (another window looked at meanwhile).
    auto* l = qobject_cast<QLineEdit*>(panel_->focusWidget());
    return l && l->isModified();
}

void TReadBack::startWaiting() {
    if (panel_->DemoMode || panel_->Terminated())
        return;
    scheduleNext();
}

void TReadBack::schedule(int ms) { timer_->start(ms); }

void TReadBack::scheduleNext() {
    if (!ended_ || panel_->DemoMode || panel_->Terminated())
        return;
    // A round out: the try's end schedules what follows.
    if (asking_)
        return;
    if (!Waiting()) {
        timer_->stop();
        return;
    }
    // The panel's threads say when the unit answers.
    if (onWaiting_)
        onWaiting_();
    // What waits and was not tried yet is tried soon.
    auto first = [](Pace& p) {
        if (!p.due)
            p.due = QDeadlineTimer(kFirstTryMs);
    };
    qint64 soonest = -1;
    auto consider = [&](const Pace& p) {
        const qint64 left = p.due->remainingTime();
        if (soonest < 0 || left < soonest)
            soonest = left;
    };
    for (ReaderEntry& r : readers_)
        if (!r.pace.follows &&
            std::any_of(r.sections.begin(), r.sections.end(), [](const TReadSection* s) { return s->again_; })) {
            first(r.pace);
            consider(r.pace);
        }
    for (PendingRewrite& w : rewrites_)
        if (rewriteReady(w)) {
            first(w.pace);
            consider(w.pace);
        }
    if (prompt_)
        soonest = 0;
    if (soonest < 0)
        timer_->stop();
    else
        schedule(static_cast<int>(std::min<qint64>(soonest, 60000)));
}

void TReadBack::UnitAnswered(Answer how, int agent) {
    if (!ended_ || panel_->DemoMode || panel_->Terminated() || !Waiting())
        return;
    if (how == Answer::Poll) {
        // A unit that answers its polls while one object stays silent or
        // refused is not asked again before that object's pace: only what
        // waited on the agent's silence is tried now.
        bool any = false;
        for (ReaderEntry& r : readers_)
            if (r.agent == agent && r.pace.silentAgent) {
                r.pace.due = QDeadlineTimer(0);
                any = true;
            }
        if (!any)
            return;
    } else {
        prompt_ = true;
    }
    scheduleNext();
}

void TReadBack::ReadAgain() {
    if (!ended_ || quiet_ || panel_->DemoMode || panel_->Terminated())
        return;
    // A round is out: its answers bring the next run.
    if (asking_)
        return;
    if (!Waiting()) {
        trying_ = false;
        answers_.clear();
        timer_->stop();
        return;
    }
    // Never under the user's hand (a button held, a box being typed into),
    // nor behind another window's back, nor while the panel holds it.
    QWidget* modal = QApplication::activeModalWidget();
    if (QApplication::mouseButtons() != Qt::NoButton || Typing() || (modal && modal != panel_) || held_ > 0) {
        schedule(250);
        return;
    }
    // A read never runs inside a user's write.
    Q_ASSERT_X(!PanelKit::WriteOpen(), "TReadBack::ReadAgain", "a write was left open");
    PanelKit::DropWrite();
    // Answers older than a write of the panel's own, or than a new read, may
    // not be what the unit holds now: the try starts over.
    if (trying_ && (PanelKit::OwnWrites() != answersWrites_ || generation_ != answersGeneration_)) {
        trying_ = false;
        answers_.clear();
    }
    if (!trying_ && !beginTry()) {
        scheduleNext();
        return;
    }
    runTry();
}

bool TReadBack::beginTry() {
    const bool all = prompt_;
    tryReaders_.clear();
    bool anyDue = false;
    for (std::size_t i = 0; i < readers_.size(); ++i) {
        const ReaderEntry& r = readers_[i];
        if (std::none_of(r.sections.begin(), r.sections.end(), [](const TReadSection* s) { return s->again_; }))
            continue;
        const bool due = all || !r.pace.due || r.pace.due->hasExpired();
        if (due || r.pace.follows)
            tryReaders_.push_back(i);
        anyDue = anyDue || (due && !r.pace.follows);
    }
    const bool rewriteDue = std::any_of(rewrites_.begin(), rewrites_.end(), [all](const PendingRewrite& w) {
        return rewriteReady(w) &&
               (all || !w.pace.due || w.pace.due->hasExpired());
    });
    prompt_ = false;
    // Followers alone start no try: they wait for another's read.
    if ((tryReaders_.empty() || (!anyDue && !all)) && !rewriteDue)
        return false;
    trying_ = true;
    tryPrompted_ = all;
    newTry_ = true;
    answers_.clear();
    heard_.clear();
    answersWrites_ = PanelKit::OwnWrites();
    answersGeneration_ = generation_;
    for (ReaderEntry& r : readers_) {
        r.outcome = Outcome::None;
        r.failAddress.clear();
    }
    for (PendingRewrite& w : rewrites_)
        w.outcome = Outcome::None;
    return true;
}

void TReadBack::runTry() {
    // The readers run here against the reading thread's answers; what they
    // ask that has none yet is asked by that thread.
    std::vector<PanelKit::AgainRequest> wanted;
    {
        PanelKit::Replay replay(answers_);
        quiet_ = true;
        timedOut_.clear();
        for (std::size_t i : tryReaders_) {
            ReaderEntry& r = readers_[i];
            if (std::none_of(r.sections.begin(), r.sections.end(), [](const TReadSection* s) { return s->again_; }))
                continue;
            r.outcome = Outcome::None;
            r.failAddress.clear();
            run(r);
        }
        runRewrites();
        timedOut_.clear();
        quiet_ = false;
        wanted = replay.TakeWanted();
    }
    refresh();
    noteChanged();
    timer_->stop();
    if (wanted.empty())
        return endTry();
    // What went unanswered last time is asked after the rest: one silent
    // object never stands before the others.
    std::stable_partition(wanted.begin(), wanted.end(),
                          [this](const PanelKit::AgainRequest& q) { return !unansweredKeys_.count(q.key); });
    for (PanelKit::AgainRequest& q : wanted)
        q.quick = unansweredKeys_.count(q.key) && heardLast_.count(q.address);
    ask(std::move(wanted));
}

void TReadBack::fail(Pace& pace, Outcome outcome, const std::string& address) {
    const bool silentAgent =
        (outcome == Outcome::Unanswered || outcome == Outcome::NotReached) && !heard_.count(address);
    pace.silentAgent = silentAgent;
    pace.follows = false;
    if (silentAgent) {
        // Nothing answered there: tried again soon, so that what waits is
        // back soon after the unit answers again.
        pace.due = QDeadlineTimer(kSilentPaceMs);
        if (!address.empty())
            silentAddresses_.insert(address);
        return;
    }
    // Refused, or one object silent while its agent answered: the back-off.
    pace.step = std::min(pace.step + 1, 16);
    pace.due = QDeadlineTimer(retryMs(pace.step));
}

void TReadBack::endTry() {
    trying_ = false;
    tryPrompted_ = false;
    unansweredKeys_.clear();
    for (const auto& [key, answer] : answers_)
        if (Unanswered(answer->result))
            unansweredKeys_.insert(key);
    answers_.clear();
    silentAddresses_.clear();
    heardLast_ = heard_;
    // A rewrite that failed is its sections' failure: their readers are
    // paced by it.
    std::set<std::size_t> judged(tryReaders_.begin(), tryReaders_.end());
    for (const PendingRewrite& w : rewrites_) {
        if (w.outcome != Outcome::Unanswered && w.outcome != Outcome::NotReached && w.outcome != Outcome::Refused)
            continue;
        for (std::size_t i = 0; i < readers_.size(); ++i) {
            ReaderEntry& r = readers_[i];
            const bool covers = std::any_of(r.sections.begin(), r.sections.end(), [&](const TReadSection* s) {
                return std::find(w.sections.begin(), w.sections.end(), s) != w.sections.end();
            });
            if (!covers)
                continue;
            if (r.outcome == Outcome::None) {
                r.outcome = w.outcome;
                r.failAddress = w.failAddress;
            }
            judged.insert(i);
        }
    }
    for (std::size_t i : judged) {
        ReaderEntry& r = readers_[i];
        const bool waiting =
            std::any_of(r.sections.begin(), r.sections.end(), [](const TReadSection* s) { return s->again_; });
        if (!waiting) {
            r.pace = {};
        } else if (r.outcome != Outcome::None) {
            fail(r.pace, r.outcome, r.failAddress);
        } else if (r.asked) {
            // Answered, yet it waits: a state the unit reports (a recall
            // under way), asked again at the short pace.
            r.pace.follows = r.pace.silentAgent = false;
            r.pace.due = QDeadlineTimer(kSilentPaceMs);
        } else {
            // It asked nothing: it waits for another reader's read.
            r.pace = {};
            r.pace.follows = true;
        }
        r.outcome = Outcome::None;
    }
    for (std::size_t i = 0; i < rewrites_.size();) {
        PendingRewrite& w = rewrites_[i];
        const Outcome o = w.outcome;
        w.outcome = Outcome::None;
        if (o == Outcome::Refused && ++w.refusals >= 2) {
            // Refused twice (by the unit, or by the device object before
            // sending): asking again gives the same. Said once, and given up;
            // its sections were read just before it.
            for (TReadSection* s : w.sections) {
                --s->rewrites_;
                if (s->filled_ && s->pending_.empty() && s->lost_.empty())
                    s->again_ = false;
            }
            const QString text = QStringLiteral("%1 could not be written (error %2): the unit refused them.\n\n"
                                                "What the panel shows of them may differ from what the unit holds.")
                                     .arg(w.what)
                                     .arg(w.result);
            rewrites_.erase(rewrites_.begin() + static_cast<std::ptrdiff_t>(i));
            // Not inside the run: a box's own event loop would run the kit's timers.
            panel_->WarningLater(text);
            continue;
        }
        if (o == Outcome::Waits)
            fail(w.pace, Outcome::Refused, std::string());
        else if (o != Outcome::None)
            w.pace = {};   // its sections' readers pace it
        ++i;
    }
    scheduleNext();
}

void TReadBack::ask(std::vector<PanelKit::AgainRequest> wanted) {
    try {
        if (!asker_)
            asker_ = std::make_unique<TReadAgainThread>();
        asking_ = true;
        asker_->Ask(std::move(wanted), std::exchange(newTry_, false), silentAddresses_,
                    [this](PanelKit::AgainAnswers answers, std::set<std::string> heard) {
                        answered(std::move(answers), std::move(heard));
                    });
    } catch (const std::exception& e) {
        asking_ = false;
        refusedThread(e.what());
    }
}

void TReadBack::refusedThread(const char* what) {
    // The panel stays; what waits is tried again at the back-off.
    trying_ = false;
    answers_.clear();
    for (std::size_t i : tryReaders_)
        fail(readers_[i].pace, Outcome::Refused, std::string());
    for (PendingRewrite& w : rewrites_)
        fail(w.pace, Outcome::Refused, std::string());
    if (!refusalSaid_) {
        refusalSaid_ = true;
        const QString text =
            QStringLiteral("The unit cannot be read again for now: the system refused a thread (%1). "
                           "Reading again is tried later.")
                .arg(QString::fromLocal8Bit(what));
        panel_->WarningLater(text);
    }
    scheduleNext();
}

void TReadBack::answered(PanelKit::AgainAnswers answers, std::set<std::string> heard) {
    asking_ = false;
    if (panel_->Terminated())
        return;
    if (!trying_) {
        scheduleNext();
        return;
    }
    // A write of the panel's own, or a new read, since the try began: its
    // answers may be older than what the unit holds. Asked anew soon.
    if (PanelKit::OwnWrites() != answersWrites_ || generation_ != answersGeneration_) {
        trying_ = false;
        answers_.clear();
        if (Waiting() && ended_)
            schedule(250);
        return;
    }
    for (auto& [key, answer] : answers)
        answers_[key] = std::move(answer);
    heard_.insert(heard.begin(), heard.end());
    ReadAgain();
}

std::vector<TReadSection*> TReadBack::SectionsOf(const QObject* control) const {
    std::vector<TReadSection*> out;
    if (!control)
        return out;
    const QWidget* w = qobject_cast<const QWidget*>(control);
    for (const auto& s : sections_) {
        bool serves = std::find(s->values_.begin(), s->values_.end(), control) != s->values_.end();
        for (QWidget* c : s->controls_)
            serves = serves || (w && (c == w || c->isAncestorOf(w)));
        if (serves)
            out.push_back(s.get());
    }
    return out;
}

void TReadBack::noteChanged() { panel_->NoteChanged(); }

namespace {

// "Input 5-8, Output 2": runs of numbered names in order are joined.
QString joinNames(const QStringList& names) {
    static const QRegularExpression numbered(QStringLiteral("^(.*\\D)(\\d+)$"));
    QStringList parts;
    QString prefix;
    int first = -1, last = -1;
    auto close = [&] {
        if (first < 0)
            return;
        parts << (first == last ? prefix + QString::number(first)
                                : prefix + QStringLiteral("%1-%2").arg(first).arg(last));
        first = last = -1;
    };
    for (const QString& name : names) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (!m.hasMatch()) {
            close();
            parts << name;
            continue;
        }
        const int n = m.captured(2).toInt();
        if (first >= 0 && m.captured(1) == prefix && n == last + 1) {
            last = n;
            continue;
        }
        close();
        prefix = m.captured(1);
        first = last = n;
    }
    close();
    return parts.join(QStringLiteral(", "));
}

QString joinNames(const std::vector<const TReadSection*>& sections) {
    QStringList names;
    for (const TReadSection* s : sections)
        names << s->Name();
    return joinNames(names);
}

}  // namespace

QString TReadBack::Note(bool brief) const {
    if (!ended_)
        return QString();
    // Unread as a whole; waiting to be read again (a whole section, or the
    // controls a lost write made unknown); read, but shown only at an end of
    // a control's range.
    std::vector<const TReadSection*> unread, waitingWhole, beyond;
    QStringList waitingParts;
    std::set<const QObject*> named;   // a control serving two sections is named once
    for (const auto& s : sections_) {
        const bool whole = !s->filled_ || !s->pending_.empty();
        if (whole) {
            (s->again_ ? waitingWhole : unread).push_back(s.get());
            continue;
        }
        if (!s->lost_.empty()) {
            QStringList names;
            bool any = false;
            for (const QObject* c : s->lost_) {
                if (!named.insert(c).second)
                    continue;
                any = true;
                const QString n = PanelKit::Name(c);
                if (!n.isEmpty() && !names.contains(n))
                    names << n;
            }
            names.sort(Qt::CaseInsensitive);
            if (!any)
                continue;
            waitingParts << (names.size() == 1   ? s->Name() + QLatin1Char(' ') + names.front()
                             : names.isEmpty() ? s->Name()
                                               : s->Name() + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                                                     QLatin1Char(')'));
        } else if (!s->beyond_.empty()) {
            beyond.push_back(s.get());
        }
    }
    QStringList parts;
    const QString notRead = brief ? QStringLiteral(" not read") : QStringLiteral(" not read from the unit");
    const bool all = unread.size() + waitingWhole.size() == sections_.size() && !sections_.empty();
    if (all && waitingWhole.empty())
        parts << (brief ? QStringLiteral("Not read") : QStringLiteral("Not read from the unit"));
    else if (!unread.empty())
        parts << joinNames(unread) + notRead;
    const QString again = brief ? QStringLiteral(": reading again") : QStringLiteral(": reading again when it answers");
    if (all && unread.empty())
        parts << (brief ? QStringLiteral("Not read") : QStringLiteral("Not read from the unit")) + again;
    else if (!waitingWhole.empty() || !waitingParts.isEmpty()) {
        QString names = joinNames(waitingWhole);
        if (!waitingParts.isEmpty())
            names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + waitingParts.join(QStringLiteral(", "));
        parts << names + notRead + again;
    }
    if (!beyond.empty())
        parts << joinNames(beyond) + (brief ? QStringLiteral(" out of range") : QStringLiteral(" outside a control's range"));
    QStringList whats;
    for (const PendingRewrite& w : rewrites_)
        if (!whats.contains(w.what))
            whats << w.what;
    if (!whats.isEmpty())
        parts << whats.join(QStringLiteral(", ")) +
                     (brief ? QStringLiteral(" not written") : QStringLiteral(" not written: writing again when it answers"));
    return parts.join(QStringLiteral("; "));
}

QString TReadBack::ShortNote() const {
    if (!ended_)
        return QString();
    bool beyond = false;
    for (const auto& s : sections_) {
        if (!s->filled_ || !s->pending_.empty() || !s->lost_.empty())
            return QStringLiteral("Not read");
        beyond = beyond || !s->beyond_.empty();
    }
    if (!rewrites_.empty())
        return QStringLiteral("Not written");
    return beyond ? QStringLiteral("Out of range") : QString();
}

QString TReadBack::Names(const std::vector<TReadSection*>& sections) {
    return joinNames(std::vector<const TReadSection*>(sections.begin(), sections.end()));
}

QString TReadBack::JoinNames(const QStringList& names) { return joinNames(names); }

void TReadBack::refresh() {
    if (deferred_)
        return;
    // A control is usable when every section it serves that keeps its
    // controls disabled while unread is filled.
    std::set<QWidget*> off;
    for (const auto& s : sections_) {
        // A control a lost write made unknown, by itself, in any section: a
        // click on it would act on a value the unit has not given.
        for (const QObject* c : s->lost_)
            if (auto* w = qobject_cast<QWidget*>(const_cast<QObject*>(c)))
                off.insert(w);
        if (s->while_ != TReadSection::WhileUnread::Disabled)
            continue;
        if (!s->filled_)
            off.insert(s->controls_.begin(), s->controls_.end());
    }
    bool enabledAny = false;
    for (auto it = disabled_.begin(); it != disabled_.end();) {
        if (off.count(*it)) {
            ++it;
            continue;
        }
        (*it)->setEnabled(true);
        enabledAny = true;
        it = disabled_.erase(it);
    }
    for (QWidget* w : off) {
        // One the panel disabled itself stays the panel's to enable.
        if (disabled_.count(w) || w->testAttribute(Qt::WA_ForceDisabled))
            continue;
        w->setEnabled(false);
        disabled_.insert(w);
    }
    // What the read-back enabled again may be one the panel's own rules keep
    // disabled meanwhile.
    if (enabledAny && enableRules_)
        enableRules_();
}
