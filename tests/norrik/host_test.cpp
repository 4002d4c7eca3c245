// NorrikQ4.so and NorrikQ8.so loaded through the program's host, as Device
// Config opens them: the unit's values shown, a change sent, demo mode silent.
#include "HostSupport.h"
#include "UserInput.h"
#include "tests/support/SilenceListener.h"

#include "TFader.h"

using namespace outputtest;

// Each case opens one model's panel through the host and checks that typing one value sends
// exactly one word: Q4 typed -12.5 gives -12.5 + 76 = 63.5, sent as 63; Q8 typed 33.5 is sent as
// 33.
TEST(NorrikHost, DeviceConfigOpensBothPanels) {
    struct Case {
        const char* model;
        const char* ip;
        QString description, panel, title;
        const char* fader;
        const char* typed;
        int64_t word;
    } cases[] = {{"Norrik Q4", "127.0.31.50", QStringLiteral("Quenlor Vida Norrik Q4 CobraNet version 2.11.4"),
                  QStringLiteral("NorrikQ4CtlForm"), QStringLiteral("Norrik Q4 Controls - 127.0.31.50"),
                  "faderVolume4", "-12.5", 63},
                 {"Norrik Q8", "127.0.31.51", QStringLiteral("Quenlor Vida Norrik Q8 CobraNet version 2.11.4"),
                  QStringLiteral("NorrikQ8CtlForm"), QStringLiteral("Norrik Q8 Controls - 127.0.31.51"),
                  "faderVolume8", "33.5", 33}};
    for (const Case& c : cases) {
        unit(c.model, c.ip);
        HostRun run(c.ip, c.description, false);
        HostBoxes boxes;
        int seen = 0;
        const auto r = run.Open(false, c.panel, [&](QDialog* d) {
            EXPECT_EQ(d->windowTitle(), c.title);
            auto* f = d->findChild<TFader*>(QString::fromLatin1(c.fader));
            ASSERT_TRUE(f);
            // c.model is a const char*, so it is compared as a std::string to match the text
            // rather than the pointer.
            EXPECT_DOUBLE_EQ(f->GetFaderPosition(), c.model == std::string("Norrik Q4") ? -6.0 : 70.0);
            // Clearing the journal drops the opening reads, so sent() sees only the SET the typed
            // value causes.
            env().agent().clearJournal();
            userinput::type(f, QString::fromLatin1(c.typed));
            const auto s = sent(c.ip);
            ASSERT_EQ(s.size(), 1u);
            EXPECT_EQ(s[0].second, c.word);
            d->close();
        }, &seen);
        // seen counts how often the callback ran; exactly one run means the panel opened once and
        // was closed from inside.
        EXPECT_EQ(r, TDeviceConfigResult::PanelRun);
        EXPECT_EQ(seen, 1) << c.model;
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    }
}

// A real unit is started so that any datagram the demo panels sent would reach the agent and be
// counted.
TEST(NorrikHost, DemoModeSendsNothingAtAll) {
    unit("Norrik Q4", "127.0.31.52");
    const auto before = env().agent().datagramsReceived();
    halvane::test::SilenceListener quiet(env().agent().port());
    for (const char* model : {"Q4", "Q8"}) {
        HostRun run("0.0.0.0", QStringLiteral("Quenlor Vida Norrik %1 CobraNet version 2.11.4").arg(model), true);
        HostBoxes boxes;
        int seen = 0;
        run.Open(true, QStringLiteral("Norrik%1CtlForm").arg(model), [&](QDialog* d) {
            auto* f = d->findChild<TFader*>(QStringLiteral("faderVolume1"));
            // Typing the fader's minimum and then dragging covers both entry paths; in demo mode
            // neither may send.
            userinput::type(f, QString::number(f->GetMin()));
            userinput::drag(f, -12);
            d->close();
        }, &seen);
        EXPECT_EQ(seen, 1);
        EXPECT_TRUE(boxes.texts.isEmpty());
    }
    // Serving briefly lets any late datagram arrive before the counts are compared.
    serveFor(std::chrono::milliseconds(50));
    EXPECT_EQ(env().agent().datagramsReceived(), before);
    EXPECT_EQ(quiet.Count(), 0);
}
