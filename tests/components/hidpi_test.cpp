// The controls on a screen of device pixel ratio 2: their faces are drawn at
// that resolution (not the 1x bitmaps blown up), show the same picture as at
// 1x, and the round ones keep their outline for the mouse.

#include "TControlButton.h"
#include "TControlKnob.h"
#include "TFader.h"
#include "TLED.h"
#include "TLabeledKnob.h"

#include <QApplication>
#include <QPainter>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdlib>

namespace {

QImage render(QWidget* w, qreal dpr)
{
    QImage img((QSizeF(w->size()) * dpr).toSize(), QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::white);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    img.setDevicePixelRatio(1);
    return img;
}

// Share of 2x2 blocks inside RECT (1x coordinates) whose pixels are not all
// alike: 0 for a 1x picture blown up, high for one drawn at 2x.
double detail(const QImage& x2, QRect rect)
{
    int blocks = 0, varied = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb a = x2.pixel(2 * x, 2 * y);
            ++blocks;
            if (x2.pixel(2 * x + 1, 2 * y) != a || x2.pixel(2 * x, 2 * y + 1) != a || x2.pixel(2 * x + 1, 2 * y + 1) != a)
                ++varied;
        }
    return blocks ? double(varied) / blocks : 0;
}

// Mean difference per channel between the 1x picture and the 2x one averaged
// down, inside RECT.
double difference(const QImage& x1, const QImage& x2, QRect rect)
{
    double sum = 0;
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const QRgb p = x2.pixel(2 * x + dx, 2 * y + dy);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            const QRgb q = x1.pixel(x, y);
            sum += std::abs(r / 4 - qRed(q)) + std::abs(g / 4 - qGreen(q)) + std::abs(b / 4 - qBlue(q));
            n += 3;
        }
    return n ? sum / n : 0;
}

} // namespace

class HiDpi : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "qc-hidpi";
        static char* argv[] = {name, nullptr};
        qputenv("QT_SCALE_FACTOR", "2");
        static QApplication* app = new QApplication(argc, argv);
        (void)app;
    }
};

TEST_F(HiDpi, FacesAreDrawnAtTwiceTheResolution)
{
    QWidget top;
    auto* knob = new TControlKnob(&top);
    knob->SetMax(100);
    knob->SetKnobColor(clGreen);
    auto* labelled = new TLabeledKnob(&top);
    labelled->move(40, 0);
    auto* led = new TLED(&top);
    led->move(90, 0);
    led->SetGreen();
    auto* button = new TControlButton(&top);
    button->move(110, 0);
    button->SetColor(clGreen);
    button->TurnOn();
    auto* fader = new TFader(&top);
    fader->move(130, 0);
    top.resize(200, 210);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    ASSERT_EQ(top.devicePixelRatioF(), 2.0);

    // The button's face is flat boxes: at 2x it has nothing more to show,
    // but it must still show the same.
    const struct { QWidget* w; QRect face; const char* what; bool curved; } cases[] = {
        {knob, QRect(8, 8, 10, 20), "knob", true},  // left half of the face, away from the indicator
        {labelled, QRect(8, 8, 8, 20), "labelled knob", true},
        {led, QRect(3, 3, 9, 9), "LED", true},
        {button, QRect(0, 0, 15, 15), "button", false},
        {fader, QRect(2, 150, 19, 25), "fader handle", true},
    };
    // Disabled, the greyed faces too.
    for (bool enabled : {true, false})
    for (const auto& c : cases) {
        c.w->setEnabled(enabled);
        const QImage x1 = render(c.w, 1), x2 = render(c.w, 2);
        ASSERT_EQ(x2.size(), x1.size() * 2) << c.what;
        if (c.curved) {
            EXPECT_GT(detail(x2, c.face), 0.15) << c.what << (enabled ? "" : " disabled") << ": the 2x picture is the 1x one blown up";
        }
        EXPECT_LT(difference(x1, x2, c.face), 24.0) << c.what << (enabled ? "" : " disabled") << ": the 2x picture shows something else";
    }
}

TEST_F(HiDpi, RoundControlsKeepTheirOutline)
{
    QWidget top;
    auto* knob = new TControlKnob(&top);
    auto* led = new TLED(&top);
    led->move(50, 0);
    auto* labelled = new TLabeledKnob(&top);
    labelled->move(80, 0);
    top.resize(130, 50);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    int selected = 0, updates = 0, changes = 0, clicks = 0;
    QObject::connect(knob, &TControlKnob::OnSelected, [&](TControlKnob*) { ++selected; });
    QObject::connect(knob, &TControlKnob::OnUpdate, [&](TControlKnob*) { ++updates; });
    QObject::connect(labelled, &TLabeledKnob::OnChange, [&](TLabeledKnob*) { ++changes; });
    QObject::connect(labelled, &TLabeledKnob::OnClick, [&](TLabeledKnob*) { ++clicks; });

    // No blocky logical-pixel mask on this screen, but the edge is smooth.
    EXPECT_TRUE(knob->mask().isEmpty());
    const QImage img = render(knob, 2);
    const QRgb corner = img.pixel(1, 1);
    EXPECT_EQ(corner, qRgb(255, 255, 255)); // outside the face: what lies beneath

    // Presses outside the round face do not reach the knob, and neither does
    // the release that follows them: it would send the value again.
    QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(updates, 0);
    QTest::mousePress(labelled, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseRelease(labelled, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(clicks, 0);
    // A press on the face counts, and its release once.
    QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(18, 18));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(18, 18));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(updates, 1);
    QTest::mousePress(labelled, Qt::LeftButton, {}, QPoint(19, 17));
    QTest::mouseRelease(labelled, Qt::LeftButton, {}, QPoint(19, 17));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(clicks, 1);
    // A second release without a press: nothing more.
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(18, 18));
    QTest::mouseRelease(labelled, Qt::LeftButton, {}, QPoint(19, 17));
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(changes, 1);

    // A press whose release never came (the knob disabled meanwhile) is
    // forgotten: a later press beside the face and a drag from it move
    // nothing and send nothing.
    int knobChanges = 0;
    QObject::connect(knob, &TControlKnob::OnChange, [&](TControlKnob*, double) { ++knobChanges; });
    // The same when the release went to another window (a box opened
    // meanwhile): only the press beside the face that follows ends it.
    for (bool disabled : {true, false})
    for (qc::KnobControl* k : {static_cast<qc::KnobControl*>(knob), static_cast<qc::KnobControl*>(labelled)}) {
        const double before = k->GetKnobPosition();
        QTest::mousePress(k, Qt::LeftButton, {}, QPoint(18, 30));
        if (disabled) {
            k->setEnabled(false);
            QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(18, 30));
            k->setEnabled(true);
        } else {
            QTest::mouseRelease(led, Qt::LeftButton, {}, QPoint(1, 1));
        }
        QTest::mousePress(k, Qt::LeftButton, {}, QPoint(1, 1));
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 10), k->mapToGlobal(QPointF(2, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(k, &move);
        QTest::mouseRelease(k, Qt::LeftButton, {}, QPoint(2, 10));
        EXPECT_DOUBLE_EQ(k->GetKnobPosition(), before) << (disabled ? "disabled" : "released elsewhere");
    }
    EXPECT_EQ(knobChanges, 0);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(clicks, 1);
}
