#include "ReadBack.h"

#include "PanelBase.h"
#include "UnitValues.h"
#include "platform/snmpmgr/snmpmgr.h"

#include <QRegularExpression>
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

TReadBack::TReadBack(TPanelBase* panel) : panel_(panel) {}

TReadBack::~TReadBack() = default;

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

void TReadBack::Begin() {
    timedOut_ = false;
    ended_ = false;
    // What an earlier read kept may have changed since.
    for (auto& s : sections_)
        makeUnread(s.get());
    refresh();
}

bool TReadBack::Go() const { return !timedOut_ && !panel_->Terminated(); }

bool TReadBack::Ok(int result, const QString& text) {
    if (result == 0)
        return true;
    panel_->WarningMsg(text.arg(result));
    if (result == SNMP_MGMTAPI_TIMEOUT)
        timedOut_ = true;
    return false;
}

void TReadBack::Fill(TReadSection* section, const std::function<void()>& show) {
    // The controls are usable before SHOW runs, so that what the panel
    // enables or disables while showing the values stays as it left it.
    if (section) {
        section->filled_ = true;
        refresh();
    }
    Filling f;
    Filling* const outer = filling_;
    filling_ = &f;
    show();
    filling_ = outer;
    if (!section)
        return;
    section->pending_.clear();
    section->beyond_.clear();
    if (f.noNumber) {
        makeUnread(section);
    } else {
        section->filled_ = true;
        section->beyond_ = std::move(f.atEnd);
    }
    refresh();
    if (ended_)
        noteChanged();
}

void TReadBack::End() {
    ended_ = true;
    // The note replaces whatever the read left in panel 2, but a thread's
    // report that the unit is lost stays in front of it.
    if (!Note().isEmpty() && !panel_->LossShown())
        panel_->SetPanel2(QString());
    else
        panel_->NoteChanged();
}

void TReadBack::NoNumber() {
    if (filling_)
        filling_->noNumber = true;
}

void TReadBack::AtEnd(QObject* control) {
    if (filling_ && control)
        filling_->atEnd.insert(control);
}

void TReadBack::Loaded() {
    std::vector<TReadSection*> all;
    for (auto& s : sections_)
        all.push_back(s.get());
    Loaded(all);
}

void TReadBack::Loaded(const std::vector<TReadSection*>& sections) {
    for (TReadSection* s : sections) {
        if (!s)
            continue;
        s->filled_ = true;
        s->pending_.clear();
        s->beyond_.clear();
        // What the file put on a control is the unit's now; a value a setter
        // kept beyond a control's end stays as it was given.
        for (QObject* c : valueControls(s->controls_, s->values_))
            if (!PanelKit::ShowsUnit(c))
                PanelKit::RecordUnit(c, *PanelKit::Shown(c));
    }
    refresh();
    noteChanged();
}

void TReadBack::makeUnread(TReadSection* s) {
    s->filled_ = panel_->DemoMode != 0;
    s->pending_.clear();
    s->beyond_.clear();
    if (s->filled_)
        return;
    s->pending_.insert(s->values_.begin(), s->values_.end());
    for (QObject* c : valueControls(s->controls_, s->values_))
        PanelKit::ForgetUnit(c);
}

void TReadBack::Unread(const std::vector<TReadSection*>& sections) {
    for (TReadSection* s : sections)
        if (s)
            makeUnread(s);
    refresh();
    noteChanged();
}

void TReadBack::UnreadAll() {
    std::vector<TReadSection*> all;
    for (auto& s : sections_)
        all.push_back(s.get());
    Unread(all);
}

void TReadBack::Set(QObject* control) {
    if (!control)
        return;
    // What the write carried is the unit's now: what the control shows, or,
    // when nothing moved it (a partner's copy), the value kept beside it.
    if (const std::optional<double> shown = PanelKit::Shown(control); shown && !PanelKit::ShowsUnit(control))
        PanelKit::RecordUnit(control, *shown);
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
    std::vector<TReadSection*> unread;
    for (QObject* c : controls) {
        if (!c)
            continue;
        PanelKit::ForgetUnit(c);
        for (TReadSection* s : SectionsOf(c))
            unread.push_back(s);
    }
    Unread(unread);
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
    std::vector<const TReadSection*> unread, beyond;
    for (const auto& s : sections_) {
        if (!s->Read())
            unread.push_back(s.get());
        else if (!s->beyond_.empty())
            beyond.push_back(s.get());
    }
    QStringList parts;
    if (!unread.empty() && unread.size() == sections_.size())
        parts << (brief ? QStringLiteral("Not read") : QStringLiteral("Not read from the unit"));
    else if (!unread.empty())
        parts << joinNames(unread) + (brief ? QStringLiteral(" not read") : QStringLiteral(" not read from the unit"));
    // Read, but shown only at an end of a control's range.
    if (!beyond.empty())
        parts << joinNames(beyond) + (brief ? QStringLiteral(" out of range") : QStringLiteral(" outside a control's range"));
    return parts.join(QStringLiteral("; "));
}

QString TReadBack::ShortNote() const {
    if (!ended_)
        return QString();
    bool beyond = false;
    for (const auto& s : sections_) {
        if (!s->Read())
            return QStringLiteral("Not read");
        beyond = beyond || !s->beyond_.empty();
    }
    return beyond ? QStringLiteral("Out of range") : QString();
}

QString TReadBack::Names(const std::vector<TReadSection*>& sections) {
    return joinNames(std::vector<const TReadSection*>(sections.begin(), sections.end()));
}

QString TReadBack::JoinNames(const QStringList& names) { return joinNames(names); }

void TReadBack::refresh() {
    // A control is usable when every section it serves that keeps its
    // controls disabled while unread is filled.
    std::set<QWidget*> off;
    for (const auto& s : sections_)
        if (s->while_ == TReadSection::WhileUnread::Disabled && !s->filled_)
            off.insert(s->controls_.begin(), s->controls_.end());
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
