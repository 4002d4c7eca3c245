// Kimbrel.so and KimbrelPoE.so loaded through the program's plug-in host,
// as Device Config opens them: live against cnsim, and in demo mode, where
// nothing at all may reach the network.
#include "KimbrelHostSupport.h"

#include "TAlignedEdit.h"
#include "TControlKnob.h"
#include "TLabeledKnob.h"
#include "tests/support/SilenceListener.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

using namespace kimbreltest;

namespace {

// The tab pages W is on made current, as a user reaches a control.
void reach(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(p))
            for (int i = 0; i < tabs->count(); ++i)
                if (tabs->widget(i)->isAncestorOf(w))
                    tabs->setCurrentIndex(i);
    QApplication::processEvents();
}
// TEXT typed into K's value box (clicked into first), then Enter.
void typeInto(TLabeledKnob* k, const QString& text) {
    TAlignedEdit* box = k->ValueBox();
    reach(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}
// K's face held, moved PIXELS up one at a time, released.
void dragUp(QWidget* k, int pixels) {
    reach(k);
    const QPoint at(k->width() / 2, k->height() / 2);
    QTest::mousePress(k, Qt::LeftButton, {}, at);
    for (int step = 1; step <= pixels; ++step) {
        QMouseEvent e(QEvent::MouseMove, QPointF(at - QPoint(0, step)), QPointF(k->mapToGlobal(at - QPoint(0, step))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(k, &e);
    }
    QTest::mouseRelease(k, Qt::LeftButton, {}, at - QPoint(0, pixels));
}

}  // namespace

TEST(KimbrelHost, DeviceConfigOpensBothPanelsAndTheyTalkToTheUnit) {
    for (bool poe : {true, false}) {
        const std::string ip = poe ? "127.0.29.2" : "127.0.29.3";
        unit(poe, ip);
        HostTarget t(poe, ip, false);
        Dialogs::Recorder rec;
        PanelCatcher catcher;
        bool seen = false;
        catcher.onPanel = [&](QDialog* d) {
            seen = true;
            EXPECT_EQ(d->windowTitle(), (poe ? QStringLiteral("KimbrelPoE Controls - ") : QStringLiteral("Kimbrel Controls - ")) +
                                            QString::fromStdString(ip));
            env().agent().clearJournal();
            auto* k = d->findChild<TLabeledKnob*>(poe ? "cklInCompThresh2" : "cklCompThresh2");
            ASSERT_TRUE(k);
            typeInto(k, QStringLiteral("-23"));
            const auto j = env().journal(ip, 0xA3);
            ASSERT_EQ(j.size(), 1u);
            EXPECT_EQ(j[0].varbinds[0].second.integer, 0);
            d->close();
        };
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, false, true), TDeviceConfigResult::PanelRun);
        EXPECT_TRUE(seen) << poe;
        EXPECT_TRUE(rec.Requests().empty()) << (rec.Requests().empty() ? "" : rec.Requests()[0].text.toStdString());
    }
}

TEST(KimbrelHost, DemoPanelsSendNothingAtAll) {
    unit(true, "127.0.29.4");
    // A demo panel that sent anyway would send to 0.0.0.0, the local host,
    // where no unit listens: the listener at the SNMP port counts it.
    halvane::test::SilenceListener quiet(env().agent().port());
    ASSERT_TRUE(quiet.Listening());
    for (bool poe : {true, false}) {
        HostTarget t(poe, "0.0.0.0", true);
        Dialogs::Recorder rec;
        PanelCatcher catcher;
        bool seen = false;
        catcher.onPanel = [&](QDialog* d) {
            seen = true;
            auto* status = d->findChild<QLabel*>("StatusPanel0");
            ASSERT_TRUE(status);
            EXPECT_EQ(status->text(), poe ? QStringLiteral("Demo mode") : QStringLiteral("Demo Mode"));
            auto* k = d->findChild<TLabeledKnob*>(poe ? "cklOutLimitThresh1" : "cklLimitThresh1");
            ASSERT_TRUE(k);
            typeInto(k, QStringLiteral("-5"));
            EXPECT_EQ(k->GetKnobPosition(), -5.0);
            // A matrix knob dragged as well.
            auto* x = d->findChild<TControlKnob*>(QStringLiteral("ck0203"));
            ASSERT_TRUE(x);
            dragUp(x, 30);
            EXPECT_GT(x->GetKnobPosition(), -100.0);
            tessarotest::waitUntil([] { return false; }, std::chrono::milliseconds(300));
            d->close();
        };
        TPluginHost host(nullptr, QStringLiteral(HALVANE_BIN_DIR));
        EXPECT_EQ(host.OpenDeviceConfigForm(t.target, true, true), TDeviceConfigResult::PanelRun);
        EXPECT_TRUE(seen);
        EXPECT_TRUE(rec.Requests().empty());
        EXPECT_EQ(quiet.Count(), 0) << poe;
    }
}
