// Every value box of every panel shows its whole text: each of the 14 modules
// is opened through the program's host in demo mode, every page is shown, and
// on each each fader and labelled knob is set to its minimum and its maximum;
// every tab caption shows whole, with no scroll buttons.
// A text wider than its box would be scrolled by the line edit, its first
// characters out of sight ("00dB" for "-100dB"); a box its group cuts off
// shows nothing at all.
#include "PluginHost.h"
#include "TAlignedEdit.h"
#include "TFader.h"
#include "TLabeledKnob.h"
#include "platform/dialogs/dialogs.h"
#include "tests/support/PanelWatch.h"
#include "tests/support/SimTestEnv.h"

#include <QAbstractScrollArea>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

namespace {

// Each page of every tab row in turn, and FN on the panel as it then shows.
void onEveryPage(QWidget* panel, const std::function<void()>& fn) {
    QCoreApplication::processEvents();
    fn();
    for (QTabWidget* tabs : panel->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QCoreApplication::processEvents();
            fn();
        }
        tabs->setCurrentIndex(0);
    }
}

// The room a centred line edit gives its text before it scrolls: 2 pixels
// each side and one for the cursor.
QString misfit(const QString& what, const TAlignedEdit* box) {
    const int advance = QFontMetrics(box->font()).horizontalAdvance(box->text());
    const int room = box->contentsRect().width() - 5;
    if (advance <= room)
        return {};
    return QStringLiteral("%1 \"%2\": %3 px in %4").arg(what, box->text()).arg(advance).arg(room);
}

QString nameOf(const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The text of a box on the page shown must lie whole inside every widget the
// box sits in, up to the panel or to the viewport of a scrolled page
// (scrolling shows it), and no control drawn after it may cover it: a box
// its group cuts off shows nothing at all.
QString cutOff(const QString& what, const TAlignedEdit* box) {
    if (!box->isVisible())
        return {};
    const QFontMetrics fm(box->font());
    const int advance = fm.horizontalAdvance(box->text());
    QRect r((box->width() - advance) / 2, (box->height() - fm.height()) / 2, advance, fm.height());
    for (const QWidget* w = box; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        r.translate(w->pos());
        const QWidget* holder = w->parentWidget();
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(holder->parentWidget()); area && area->viewport() == holder)
            return {};
        if (!holder->rect().contains(r))
            return QStringLiteral("%1 \"%2\": cut off by %3 (%4 outside %5)")
                .arg(what, box->text(), nameOf(holder), QDebug::toString(r), QDebug::toString(holder->rect()));
        // Nor may a control drawn after it cover it; a caption that paints no
        // background covers only with its letters.
        const QObjectList& siblings = holder->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget*>(w)) + 1; i < siblings.size(); ++i) {
            auto* s = qobject_cast<QWidget*>(siblings[i]);
            if (!s || !s->isVisible() || s->isWindow())
                continue;
            QRect over = s->geometry();
            QRect under = r;
            if (auto* l = qobject_cast<const QLabel*>(s); l && !l->autoFillBackground()) {
                const QFontMetrics lf(l->font());
                const QRect line = QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                                                       lf.boundingRect(l->text()).size(), l->contentsRect());
                over = lf.tightBoundingRect(l->text()).translated(line.left(), line.top() + lf.ascent());
                over.translate(s->pos());
                under = fm.tightBoundingRect(box->text()).translated(r.left(), r.top() + fm.ascent());
            }
            if (over.intersects(under))
                return QStringLiteral("%1 \"%2\": covered by %3 (%4 over %5)")
                    .arg(what, box->text(), nameOf(s), QDebug::toString(over), QDebug::toString(under));
        }
    }
    return {};
}

// Every fader and labelled knob at its minimum and at its maximum.
void checkTheEnds(QDialog* panel, QStringList* out) {
    for (TFader* f : panel->findChildren<TFader*>()) {
        // Below its floor the fader's handle has almost no travel.
        if (f->height() < TFader::kMinHeight) {
            const QString m = QStringLiteral("%1: %2 px high").arg(f->objectName()).arg(f->height());
            if (!out->contains(m))
                *out << m;
        }
        for (double v : {double(f->GetMin()), double(f->GetMax())}) {
            f->SetFaderPosition(v);
            for (const QString& m : {misfit(f->objectName(), f->ValueBox()), cutOff(f->objectName(), f->ValueBox())})
                if (!m.isEmpty() && !out->contains(m))
                    *out << m;
        }
    }
    for (TLabeledKnob* k : panel->findChildren<TLabeledKnob*>()) {
        for (double v : {k->GetMin(), k->GetMax()}) {
            k->SetKnobPosition(v);
            for (const QString& m : {misfit(k->objectName(), k->ValueBox()), cutOff(k->objectName(), k->ValueBox())})
                if (!m.isEmpty() && !out->contains(m))
                    *out << m;
        }
    }
}

// Every tab of a row on the page shown, whole and without scroll buttons: a
// row too narrow for its captions hides some of them behind two arrows.
void checkTheTabs(QDialog* panel, QStringList* out) {
    for (QTabWidget* tabs : panel->findChildren<QTabWidget*>()) {
        const QTabBar* bar = tabs->tabBar();
        if (!bar->isVisible())
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            const QRect r = bar->tabRect(i);
            QString m;
            if (!bar->rect().contains(r) || r.right() >= tabs->width())
                m = QStringLiteral("tab \"%1\" of %2: %3 outside %4")
                        .arg(bar->tabText(i), nameOf(tabs), QDebug::toString(r), QDebug::toString(bar->rect()));
            else if (const int need = bar->fontMetrics().horizontalAdvance(QString(bar->tabText(i)).remove(QLatin1Char('&'))) +
                                      bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
                     r.width() < need)
                m = QStringLiteral("tab \"%1\" of %2: %3 px for %4").arg(bar->tabText(i), nameOf(tabs)).arg(r.width()).arg(need);
            if (!m.isEmpty() && !out->contains(m))
                *out << m;
        }
        // Nor may the row run under the corner's buttons (Save, Load, ...).
        if (const QWidget* corner = tabs->cornerWidget(Qt::TopRightCorner); corner && corner->isVisible() && bar->count()) {
            const int end = bar->mapTo(panel, bar->tabRect(bar->count() - 1).topRight()).x();
            const int cornerStart = corner->mapTo(panel, QPoint(0, 0)).x();
            if (end > cornerStart) {
                const QString m = QStringLiteral("%1: its tabs run under the corner (%2 > %3)").arg(nameOf(tabs)).arg(end).arg(cornerStart);
                if (!out->contains(m))
                    *out << m;
            }
        }
        for (const QToolButton* b : bar->findChildren<QToolButton*>())
            if (b->isVisible()) {
                const QString m = QStringLiteral("%1: scroll buttons shown").arg(nameOf(tabs));
                if (!out->contains(m))
                    *out << m;
            }
    }
}

}  // namespace

TEST(PanelValueTexts, EveryFaderAndKnobShowsItsWholeTextAtBothEnds) {
    halvane::test::sharedSimEnv();
    const struct { const char* description; int faders, knobs; } panels[] = {
        {"Quenlor Vida Tessaro 4/2 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Tessaro 4/2 Rev 2 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Sollux 18/6 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Kimbrel 4 I/O CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Kimbrel 4 I/O PoE CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Pravik J3 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Pravik K8 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Pravik V2 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Zunder K8 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Zunder V2 CobraNet version 2.11.4", 1, 1},
        {"Quenlor Vida Norrik Q4 CobraNet version 2.11.4", 1, 0},
        {"Quenlor Vida Norrik Q8 CobraNet version 2.11.4", 1, 0},
        {"Quenlor Vida Lummet CobraNet version 2.11.4", 0, 0},
        {"Ombrell Audio TRQ100-2 CobraNet version 2.11.4", 1, 0},
    };
    const QString shots = QStringLiteral(HALVANE_BIN_DIR "/../screenshots");
    QDir().mkpath(shots);
    for (const auto& p : panels) {
        SCOPED_TRACE(p.description);
        // A module's literal texts are gone once it is unloaded: copied as they come.
        Dialogs::Recorder rec;
        QStringList boxes;
        rec.onRequest = [&](const Dialogs::Request& r) { boxes << QString(r.text.constData(), r.text.size()); };
        TDeviceConfigTarget target;
        target.selected = true;
        target.state = 3;
        target.description = QString::fromLatin1(p.description);
        target.ipAddress = QStringLiteral("0.0.0.0");
        int faders = 0, knobs = 0;
        QStringList misfits;
        QString shot;
        halvane::test::PanelWatch watch({}, [&](QDialog* d) {
            onEveryPage(d, [&] {
                checkTheEnds(d, &misfits);
                checkTheTabs(d, &misfits);
            });
            faders = int(d->findChildren<TFader*>().size());
            knobs = int(d->findChildren<TLabeledKnob*>().size());
            shot = d->objectName();
            d->grab().save(shots + QStringLiteral("/value_texts_%1.png").arg(shot));
            d->close();
        });
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(target, true, true), TDeviceConfigResult::PanelRun);
        ASSERT_EQ(watch.seen, 1);
        // A panel that builds its controls elsewhere would pass unseen.
        EXPECT_GE(faders, p.faders);
        EXPECT_GE(knobs, p.knobs);
        EXPECT_TRUE(misfits.isEmpty()) << misfits.join(QStringLiteral("\n")).toStdString();
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QStringLiteral("|")).toStdString();
    }
}
