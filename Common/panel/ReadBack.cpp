#include "ReadBack.h"

#include "PanelBase.h"
#include "platform/snmpmgr/snmpmgr.h"

#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include <algorithm>

TReadBack::Filling* TReadBack::filling_ = nullptr;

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
    for (auto& s : sections_) {
        s->filled_ = panel_->DemoMode != 0;
        s->pending_.clear();
        if (!s->filled_)
            s->pending_.insert(s->values_.begin(), s->values_.end());
    }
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
    if (f.noNumber) {
        section->filled_ = false;
        section->pending_.insert(section->values_.begin(), section->values_.end());
    } else {
        section->filled_ = true;
        section->pending_ = std::move(f.atEnd);
    }
    refresh();
    if (ended_)
        noteChanged();
}

void TReadBack::End() {
    ended_ = true;
    // The note replaces whatever the read left in panel 2.
    if (!Note().isEmpty())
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
    }
    refresh();
    noteChanged();
}

void TReadBack::Set(QObject* control) {
    if (!control)
        return;
    for (auto& s : sections_) {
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

void TReadBack::noteChanged() { panel_->NoteChanged(); }

QString TReadBack::Note(bool brief) const {
    if (!ended_)
        return QString();
    std::vector<const TReadSection*> unread;
    for (const auto& s : sections_)
        if (!s->Read())
            unread.push_back(s.get());
    if (unread.empty())
        return QString();
    const QString tail = brief ? QStringLiteral(" not read") : QStringLiteral(" not read from the unit");
    if (unread.size() == sections_.size())
        return brief ? QStringLiteral("Not read") : QStringLiteral("Not read from the unit");
    // Runs of numbered names in order are joined: "Input 5-8".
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
    for (const TReadSection* s : unread) {
        const QRegularExpressionMatch m = numbered.match(s->Name());
        if (!m.hasMatch()) {
            close();
            parts << s->Name();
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
    return parts.join(QStringLiteral(", ")) + tail;
}

void TReadBack::refresh() {
    // A control is usable when every section it serves that keeps its
    // controls disabled while unread is filled.
    std::set<QWidget*> off;
    for (const auto& s : sections_)
        if (s->while_ == TReadSection::WhileUnread::Disabled && !s->filled_)
            off.insert(s->controls_.begin(), s->controls_.end());
    for (auto it = disabled_.begin(); it != disabled_.end();) {
        if (off.count(*it)) {
            ++it;
            continue;
        }
        (*it)->setEnabled(true);
        it = disabled_.erase(it);
    }
    for (QWidget* w : off) {
        // One the panel disabled itself stays the panel's to enable.
        if (disabled_.count(w) || w->testAttribute(Qt::WA_ForceDisabled))
            continue;
        w->setEnabled(false);
        disabled_.insert(w);
    }
}
