// What a user enters reaches the unit, judged by the unit's word, on all
// fourteen panels (tests/support/DrivenPanels.h names the controls of each),
// by real mouse and key input against cnsim:
// - the unit holds a value past the end of a knob, a fader, a crosspoint or
//   a slider (put there through the words the family's encoder makes of it,
//   on the objects the control writes as a move shows them): the end typed,
//   the knob or handle dragged onto the end, and a value beyond the end
//   typed each send one SET, taken, with the end's words; the note no longer
//   names the value and Save, refused before, writes the file;
// - over the same unit a plain press, Enter on a box left as it is and a
//   drag back to its press point send nothing, and the note stays;
// - a text typed between two display steps of a value (a delay, a
//   frequency) sends the words that text makes;
// - every key and wheel step of a slider or up-down is a SET of the words of
//   where it stops, a step back to a value the unit moved away from (the
//   value the panel last wrote there) included.
#include "tests/support/DrivenPanels.h"
#include "tests/support/EventWait.h"
#include "tests/support/PanelDriver.h"

#include "ReadBack.h"
#include "ValueText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <iostream>
#include <map>

using namespace paneldriver;
using namespace drivenpanels;
using namespace std::chrono_literals;

namespace {

QString wordsText(const std::vector<int32_t>& w) {
    QStringList l;
    for (int32_t x : w)
        l << QString::number(x);
    return l.join(QStringLiteral(", "));
}

// What a row's control writes: its objects, the words of the unit's value
// past the end and the words of the end itself.
struct Prepared {
    Learned learned;
    std::vector<int32_t> pastWords, endWords;
    double end = 0, span = 0;
    QString why;
};
Prepared prepare(const DrivenPanel& s, const PastEndRow& row) {
    Prepared out;
    Units u = FreshUnits(s);
    Opened p(s, u.main);
    if (!p.filled) {
        out.why = QStringLiteral("the panel did not fill");
        return out;
    }
    const std::optional<Control> c = Find(s, p.get(), row.control);
    if (!c) {
        out.why = row.control + QStringLiteral(" is not on the panel");
        return out;
    }
    out.end = TargetValue(*c, row.atMax ? Target::Max : Target::Min);
    out.span = TargetValue(*c, Target::Max) - TargetValue(*c, Target::Min);
    out.learned = LearnObjects(s, p.get(), u, row.control);
    out.why = out.learned.why;
    out.pastWords = WordsFor(s, p.get(), row.control, row.past);
    out.endWords = WordsFor(s, p.get(), row.control, out.end);
    if (out.pastWords == out.endWords)
        out.why = QStringLiteral("the value past the end makes the end's words");
    return out;
}

void putWords(const Units& u, const Learned& l, const std::vector<int32_t>& words) {
    for (std::size_t i = 0; i < words.size() && i < l.objects.size(); ++i) {
        const auto [unit, oid] = u.at(l.objects[i]);
        unit->setValue(oid, cnsim::Value::makeInt(words[i]));
    }
}

std::vector<int32_t> wordsOnUnit(const Units& u, const Learned& l) {
    std::vector<int32_t> out;
    for (const std::string& key : l.objects) {
        const auto [unit, oid] = u.at(key);
        const std::optional<cnsim::Value> v = unit->value(oid);
        out.push_back(v && v->type == cnsim::Value::Integer ? static_cast<int32_t>(v->integer) : INT32_MIN);
    }
    return out;
}

QString note(TPanelBase* p) {
    return p->ReadBack().Note();
}
const QString kOutside = QStringLiteral("outside a control's range");

// The SET requests since the journal was cleared, as text.
QString setsText(const std::vector<SetRequest>& sets) {
    QStringList l;
    for (const SetRequest& r : sets) {
        QStringList vb;
        for (const auto& [k, v] : r.varbinds)
            vb << QString::fromStdString(k + " = " + v.toString()).remove(QStringLiteral("INTEGER: "));
        l << QStringLiteral("[") + vb.join(QStringLiteral(", ")) + (r.taken ? QString() : QStringLiteral(" not taken")) +
                 QStringLiteral("]");
    }
    return l.isEmpty() ? QStringLiteral("none") : l.join(QStringLiteral(" "));
}

// The box a row's values are typed into, the control chosen first where the
// box is the panel's own; null where it has none.
QLineEdit* boxOf(TPanelBase* p, const PastEndRow& row, QWidget* control) {
    if (row.box == QLatin1String("-"))
        return nullptr;
    if (row.box.isEmpty())
        return ValueBox(control);
    PressReleaseFace(control);   // a press chooses what the box edits
    return p->findChild<QLineEdit*>(row.box);
}

enum class Entry { TypedEnd, DraggedOnto, TypedBeyond };
const char* entryName(Entry e) {
    switch (e) {
        case Entry::TypedEnd:
            return "the end typed";
        case Entry::DraggedOnto:
            return "dragged onto the end";
        case Entry::TypedBeyond:
            return "a value beyond the end typed";
    }
    return "?";
}

class Entries : public testing::TestWithParam<Panel> {};

// The unit holds a value past an end; each way of entering the end sends the
// end's words once, the note lets go of it and Save writes the file.
TEST_P(Entries, AnEndEnteredOverAUnitValuePastItIsSent) {
    const DrivenPanel& s = *GetParam();
    if (!s.pastEndMissing.isEmpty())
        std::cout << "[" << s.name << "] no row for: " << s.pastEndMissing.toStdString() << "\n";
    ASSERT_FALSE(s.pastEnd.empty()) << s.name;
    QTemporaryDir dir;
    for (const PastEndRow& row : s.pastEnd) {
        const Prepared prep = prepare(s, row);
        ASSERT_TRUE(prep.why.isEmpty()) << s.name << " " << row.control.toStdString() << ": " << prep.why.toStdString();
        for (Entry e : {Entry::TypedEnd, Entry::DraggedOnto, Entry::TypedBeyond}) {
            const std::string tag = "[" + s.name + " " + row.what.toStdString() + " " + row.control.toStdString() +
                                    " at " + std::to_string(row.past) + ", " + entryName(e) + "] ";
            Units u = FreshUnits(s);
            putWords(u, prep.learned, prep.pastWords);
            Opened p(s, u.main);
            ASSERT_TRUE(p.filled) << tag << "the panel did not fill";
            const std::optional<Control> c = Find(s, p.get(), row.control);
            ASSERT_TRUE(c) << tag;
            EXPECT_DOUBLE_EQ(ShownValue(*c), prep.end) << tag << "the control does not show its end";
            EXPECT_TRUE(note(p.get()).contains(kOutside)) << tag << "the note: \"" << note(p.get()).toStdString() << "\"";
            const QString path = dir.path() + QStringLiteral("/%1.dcf").arg(QString::fromStdString(u.main));
            QLineEdit* box = boxOf(p.get(), row, c->widget);
            if (e != Entry::DraggedOnto && !box) {
                std::cout << tag << "not typed: the control has no value box\n";
                continue;
            }
            Dialogs::Recorder rec;
            Agent().clearJournal();
            QString typed;
            if (e == Entry::DraggedOnto) {
                DragBy(c->widget, row.atMax ? -400 : 400);
            } else {
                const double beyond = prep.end + (row.atMax ? 1 : -1) * std::max(prep.span / 2, 2 * std::fabs(row.past - prep.end));
                typed = TypedText(e == Entry::TypedEnd ? prep.end : std::trunc(beyond));
                ASSERT_FALSE(typed.isEmpty()) << tag << "no text for the value";
                QString why;
                ASSERT_TRUE(TypeInto(box, typed, &why)) << tag << why.toStdString();
                PressEnter(box);
            }
            halvane::test::serveFor(50ms);
            const std::vector<SetRequest> sets = SetRequestsTo(u);
            if (e == Entry::TypedBeyond && !row.beyondWarns.isEmpty()) {
                // The box refuses it, as it always has, and nothing is sent.
                EXPECT_TRUE(sets.empty()) << tag << "sent " << setsText(sets).toStdString();
                ASSERT_FALSE(rec.Requests().empty()) << tag << "typed \"" << typed.toStdString() << "\": no warning";
                EXPECT_TRUE(rec.Requests().front().text.startsWith(row.beyondWarns))
                    << tag << "the box \"" << rec.Requests().front().text.toStdString() << "\"";
                continue;
            }
            for (const Dialogs::Request& r : rec.Requests())
                ADD_FAILURE() << tag << "the box \"" << r.text.toStdString() << "\"";
            EXPECT_EQ(sets.size(), 1u) << tag << (typed.isEmpty() ? "" : "typed \"" + typed.toStdString() + "\": ")
                                       << "sent " << setsText(sets).toStdString();
            EXPECT_EQ(wordsOnUnit(u, prep.learned), prep.endWords)
                << tag << "the unit holds " << wordsText(wordsOnUnit(u, prep.learned)).toStdString() << ", the end is "
                << wordsText(prep.endWords).toStdString() << "; sent " << setsText(sets).toStdString();
            EXPECT_FALSE(note(p.get()).contains(kOutside)) << tag << "the note: \"" << note(p.get()).toStdString() << "\"";
            EXPECT_DOUBLE_EQ(ShownValue(*c), prep.end) << tag;
            if (p->btn_SaveFile) {
                const FileRun r = SaveToFile(p.get(), path);
                EXPECT_TRUE(r.Warnings().isEmpty())
                    << tag << "Save refused: " << r.Warnings().join(QStringLiteral(" | ")).toStdString();
                EXPECT_EQ(r.Last(), QStringLiteral("Configuration Saved")) << tag;
                EXPECT_TRUE(QFile::exists(path)) << tag;
            }
        }
    }
}

// Over a unit value past an end, input that enters nothing is no move: a
// press on the face (or handle), Enter on the box as it is, a drag back to
// where it was pressed. Nothing is sent and the note keeps naming it.
TEST_P(Entries, InputThatEntersNothingSendsNothingOverAUnitValuePastAnEnd) {
    const DrivenPanel& s = *GetParam();
    ASSERT_FALSE(s.pastEnd.empty()) << s.name;
    for (const PastEndRow& row : s.pastEnd) {
        const Prepared prep = prepare(s, row);
        ASSERT_TRUE(prep.why.isEmpty()) << s.name << " " << row.control.toStdString() << ": " << prep.why.toStdString();
        Units u = FreshUnits(s);
        putWords(u, prep.learned, prep.pastWords);
        Opened p(s, u.main);
        ASSERT_TRUE(p.filled) << s.name;
        const std::optional<Control> c = Find(s, p.get(), row.control);
        ASSERT_TRUE(c) << s.name;
        const QString before = note(p.get());
        ASSERT_TRUE(before.contains(kOutside)) << s.name << " " << row.control.toStdString() << ": \"" << before.toStdString() << "\"";
        Dialogs::Recorder rec;
        const std::vector<std::pair<QString, std::function<bool()>>> inputs = {
            {QStringLiteral("a press on its face"), [&] { return PressReleaseFace(c->widget); }},
            {QStringLiteral("Enter on its box left as it is"),
             [&] {
                 QLineEdit* box = boxOf(p.get(), row, c->widget);
                 if (!box)
                     return false;
                 Agent().clearJournal();   // a press that chose what the box edits is no part of it
                 EnterUntouched(box);
                 return true;
             }},
            {QStringLiteral("a drag away and back to its press point"),
             [&] {
                 if (!row.dragSendsEachStep.isEmpty()) {
                     std::cout << "[" << s.name << " " << row.control.toStdString()
                               << "] no drag away and back: " << row.dragSendsEachStep.toStdString() << "\n";
                     return false;
                 }
                 DragAwayAndBack(c->widget, row.atMax ? 60 : -60);
                 return true;
             }},
        };
        for (const auto& [what, input] : inputs) {
            const std::string tag = "[" + s.name + " " + row.what.toStdString() + " " + row.control.toStdString() + ", " +
                                    what.toStdString() + "] ";
            Agent().clearJournal();
            if (!input()) {
                if (what.startsWith(QLatin1String("Enter")))
                    std::cout << tag << "not made: the control has no value box\n";
                continue;
            }
            halvane::test::serveFor(50ms);
            const std::vector<SetRequest> sets = SetRequestsTo(u);
            EXPECT_TRUE(sets.empty()) << tag << "sent " << setsText(sets).toStdString();
            EXPECT_EQ(note(p.get()), before) << tag;
            EXPECT_EQ(wordsOnUnit(u, prep.learned), prep.pastWords) << tag;
            EXPECT_DOUBLE_EQ(ShownValue(*c), prep.end) << tag;
        }
        for (const Dialogs::Request& r : rec.Requests())
            ADD_FAILURE() << s.name << " " << row.control.toStdString() << ": the box \"" << r.text.toStdString() << "\"";
    }
}

// A unit value between two display steps (a delay of whole samples shown to
// a hundredth of a millisecond, a frequency shown to three digits): the text
// a user types there makes its own words, and they are sent.
TEST_P(Entries, ATextTypedBetweenDisplayStepsSendsTheWordsItMakes) {
    const DrivenPanel& s = *GetParam();
    if (s.steps.empty()) {
        std::cout << "[" << s.name << "] no row: " << s.stepsWhy.toStdString() << "\n";
        EXPECT_FALSE(s.stepsWhy.isEmpty()) << s.name << ": a panel without a row says why";
        return;
    }
    if (!s.stepsWhy.isEmpty())
        std::cout << "[" << s.name << "] " << s.stepsWhy.toStdString() << "\n";
    for (const StepRow& row : s.steps) {
        const std::string tag = "[" + s.name + " " + row.control.toStdString() + " at " + std::to_string(row.unitValue) +
                                ", \"" + row.typed.toStdString() + "\" typed] ";
        Learned learned;
        std::vector<int32_t> unitWords, typedWords;
        {
            Units u = FreshUnits(s);
            Opened p(s, u.main);
            ASSERT_TRUE(p.filled) << tag;
            learned = LearnObjects(s, p.get(), u, row.control);
            ASSERT_TRUE(learned.why.isEmpty()) << tag << learned.why.toStdString();
            double v = 0;
            ASSERT_TRUE(qc::ParseTypedValue(row.typed, &v)) << tag;
            unitWords = WordsFor(s, p.get(), row.control, row.unitValue);
            typedWords = WordsFor(s, p.get(), row.control, v);
        }
        ASSERT_NE(unitWords, typedWords) << tag << "the typed text makes the unit's own words: no row";
        Units u = FreshUnits(s);
        putWords(u, learned, unitWords);
        Opened p(s, u.main);
        ASSERT_TRUE(p.filled) << tag;
        const std::optional<Control> c = Find(s, p.get(), row.control);
        ASSERT_TRUE(c && ValueBox(c->widget)) << tag;
        std::cout << tag << "the box shows \"" << ValueBox(c->widget)->text().toStdString() << "\"\n";
        Agent().clearJournal();
        QString why;
        ASSERT_TRUE(TypeInto(ValueBox(c->widget), row.typed, &why)) << tag << why.toStdString();
        PressEnter(ValueBox(c->widget));
        halvane::test::serveFor(50ms);
        const std::vector<SetRequest> sets = SetRequestsTo(u);
        EXPECT_EQ(sets.size(), 1u) << tag << "sent " << setsText(sets).toStdString();
        EXPECT_EQ(wordsOnUnit(u, learned), typedWords)
            << tag << "the unit holds " << wordsText(wordsOnUnit(u, learned)).toStdString() << ", the text makes "
            << wordsText(typedWords).toStdString() << " (the unit had " << wordsText(unitWords).toStdString() << ")";
    }
}

INSTANTIATE_OVER_THE_PANELS(Entries);

// The objects a control writes are learned from the writes it sends,
// answered or not: a unit that answers later than the panel's short session
// waits (a busy machine) teaches the same objects as one that answers at
// once. The unit here answers none of the panel's copies of a write.
TEST(LearnedObjects, AWriteTheUnitNeverAnsweredTeachesTheSameObjects) {
    for (const char* name : {"Kimbrel", "KimbrelPoE"}) {
        const DrivenPanel& s = *ByName(name);
        ASSERT_FALSE(s.steps.empty()) << name;
        const QString control = s.steps.front().control;
        const std::string tag = std::string("[") + name + " " + control.toStdString() + "] ";
        Learned answered;
        {
            Units u = FreshUnits(s);
            Opened p(s, u.main);
            ASSERT_TRUE(p.filled) << tag;
            answered = LearnObjects(s, p.get(), u, control);
            ASSERT_TRUE(answered.why.isEmpty()) << tag << answered.why.toStdString();
            ASSERT_FALSE(answered.objects.empty()) << tag;
        }
        Units u = FreshUnits(s);
        Opened p(s, u.main);
        ASSERT_TRUE(p.filled) << tag;
        Dialogs::Recorder rec;
        u.unit->answerFromCopy(1000);
        const Learned unanswered = LearnObjects(s, p.get(), u, control);
        const std::vector<SetRequest> sets = SetRequestsTo(u);
        u.unit->answerFromCopy(0);
        EXPECT_TRUE(unanswered.why.isEmpty()) << tag << unanswered.why.toStdString();
        EXPECT_EQ(unanswered.objects, answered.objects) << tag;
        ASSERT_FALSE(sets.empty()) << tag;
        for (const SetRequest& r : sets)
            EXPECT_FALSE(r.taken) << tag << "request " << r.requestId;
    }
}

// One step of a row: a key by its name ("Up", "PageDown") or "wheel up" /
// "wheel down" at the control's centre. False for a name it does not know.
bool step(QWidget* w, const QString& input) {
    if (input.startsWith(QLatin1String("wheel "))) {
        const int dy = input.endsWith(QLatin1String(" up")) ? 120 : -120;
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &e);
        return true;
    }
    static const std::map<QString, Qt::Key> keys = {
        {QStringLiteral("Up"), Qt::Key_Up},         {QStringLiteral("Down"), Qt::Key_Down},
        {QStringLiteral("Left"), Qt::Key_Left},     {QStringLiteral("Right"), Qt::Key_Right},
        {QStringLiteral("PageUp"), Qt::Key_PageUp}, {QStringLiteral("PageDown"), Qt::Key_PageDown},
        {QStringLiteral("Home"), Qt::Key_Home},     {QStringLiteral("End"), Qt::Key_End}};
    const auto k = keys.find(input);
    if (k == keys.end())
        return false;
    QTest::keyClick(w, k->second);
    return true;
}

class StepEntries : public testing::TestWithParam<Panel> {};

// Each key or wheel step that moves a control is one SET, taken, of the
// words of the value it stops at. First the unit moves away from a value
// the panel wrote there: a step of a control read with it goes unanswered,
// so the kit reads both again, and meanwhile the unit holds the value a
// step below the one written; once read, the step back up onto the value
// the panel last wrote is sent, and so is the step down again.
TEST_P(StepEntries, EveryStepIsASetOfTheWordsWhereItStops) {
    const DrivenPanel& s = *GetParam();
    if (s.stepEntries.empty()) {
        std::cout << "[" << s.name << "] no row: " << s.stepEntriesWhy.toStdString() << "\n";
        EXPECT_FALSE(s.stepEntriesWhy.isEmpty()) << s.name << ": a panel without a row says why";
        return;
    }
    for (const StepEntryRow& row : s.stepEntries) {
        const std::string tag = "[" + s.name + " " + row.control.toStdString() + ", " +
                                row.steps.join(QStringLiteral(", ")).toStdString() + "] ";
        const QString readWith = row.readWith.isEmpty() ? row.control : row.readWith;
        const QString readWithStep = row.readWith.isEmpty() ? row.up : row.readWithStep;
        Learned learned, learnedWith;
        std::vector<int32_t> unitWords;
        {
            Units u = FreshUnits(s);
            Opened p(s, u.main);
            ASSERT_TRUE(p.filled) << tag;
            learned = LearnObjects(s, p.get(), u, row.control);
            ASSERT_TRUE(learned.why.isEmpty()) << tag << learned.why.toStdString();
            learnedWith = LearnObjects(s, p.get(), u, readWith);
            ASSERT_FALSE(learnedWith.written.empty()) << tag << readWith.toStdString() << ": " << learnedWith.why.toStdString();
            unitWords = WordsFor(s, p.get(), row.control, row.unitValue);
        }
        Units u = FreshUnits(s);
        putWords(u, learned, unitWords);
        Opened panel(s, u.main);
        ASSERT_TRUE(panel.filled) << tag;
        const std::optional<Control> c = Find(s, panel.get(), row.control);
        const std::optional<Control> with = Find(s, panel.get(), readWith);
        ASSERT_TRUE(c && with) << tag;
        ASSERT_DOUBLE_EQ(ShownValue(*c), row.unitValue) << tag;
        Dialogs::Recorder rec;
        // One step: exactly one SET, taken, with the words of where it stops.
        auto stepAndCheck = [&](const QString& input) {
            const double before = ShownValue(*c);
            Agent().clearJournal();
            if (!step(c->widget, input)) {
                ADD_FAILURE() << tag << "no such step: " << input.toStdString();
                return;
            }
            halvane::test::serveFor(50ms);
            const double after = ShownValue(*c);
            const std::vector<SetRequest> sets = SetRequestsTo(u);
            const std::vector<int32_t> words = WordsFor(s, panel.get(), row.control, after);
            EXPECT_NE(after, before) << tag << input.toStdString() << " moved nothing at " << before;
            EXPECT_EQ(sets.size(), 1u) << tag << input.toStdString() << " from " << before << " to " << after
                                       << ": sent " << setsText(sets).toStdString();
            EXPECT_TRUE(!sets.empty() && sets.front().taken) << tag << input.toStdString();
            EXPECT_EQ(wordsOnUnit(u, learned), words)
                << tag << input.toStdString() << " to " << after << ": the unit holds "
                << wordsText(wordsOnUnit(u, learned)).toStdString() << ", the words are "
                << wordsText(words).toStdString() << "; sent " << setsText(sets).toStdString();
        };
        auto dropWith = [&](bool drop) {
            for (const std::string& key : learnedWith.written) {
                const auto [unit, oid] = u.at(key);
                unit->dropRequestsNaming(oid, drop);
            }
        };

        // The unit moves away from the value the panel wrote.
        stepAndCheck(row.up);
        const double written = ShownValue(*c);
        const double moved = row.unitValue;   // a step below the value written
        dropWith(true);
        Agent().clearJournal();
        const double withBefore = ShownValue(*with);
        ASSERT_TRUE(step(with->widget, readWithStep)) << tag;
        halvane::test::serveFor(50ms);
        ASSERT_NE(ShownValue(*with), withBefore) << tag << readWithStep.toStdString() << " moved nothing";
        EXPECT_FALSE(with->widget->isEnabled()) << tag << "a step whose write went unanswered";
        putWords(u, learned, WordsFor(s, panel.get(), row.control, moved));
        dropWith(false);
        ASSERT_TRUE(halvane::test::waitUntil([&] { return with->widget->isEnabled(); }, 10s))
            << tag << "not read again";
        ASSERT_DOUBLE_EQ(ShownValue(*c), moved) << tag << "read again";
        stepAndCheck(row.up);
        EXPECT_DOUBLE_EQ(ShownValue(*c), written) << tag << "a step back";
        stepAndCheck(row.down);

        // Every step of the row in turn.
        for (const QString& input : row.steps)
            stepAndCheck(input);
        for (const Dialogs::Request& r : rec.Requests())
            ADD_FAILURE() << tag << "the box \"" << r.text.toStdString() << "\"";
    }
}

INSTANTIATE_OVER_THE_PANELS(StepEntries);

}  // namespace
