/*
 * Tests the Dialogs functions without showing real boxes. A live Recorder logs each request's
 * kind, caption, text, value and buttons, and answers from a script it is given. When the script
 * runs out, a box counts as closed and gets its escape answer. Recorders nest, and when an inner
 * one ends the outer one records again. With no Recorder, the calls still return at once on the
 * offscreen platform. Filter strings of the form description|patterns are turned into Qt filters.
 */
#include "platform/dialogs/dialogs.h"
#include "qtapp.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <vector>

using namespace Dialogs;

namespace {

class DialogsTest : public ::testing::Test {
protected:
    // Creates the shared QApplication before any dialog call, since widgets need an application
    // object to exist first.
    void SetUp() override { testApp(); }
};

TEST_F(DialogsTest, RecorderCapturesKindCaptionAndTextOfEveryBox) {
    Recorder rec;
    ShowError("Object creation failure");
    ShowWarning("Device not selected");
    // The third argument replaces the caption. The other calls get "Error" or "Warning" from their
    // kind, as the table below expects.
    ShowInformation("Configuration Saved", nullptr, "Tessaro");
    ShowWarning("ToneForm: Unable to retrieve values", nullptr, "Warning");
    ASSERT_EQ(rec.Requests().size(), 4u);
    struct Want { Kind kind; QString caption; QString text; };
    const std::vector<Want> want = {
        {Kind::Error, "Error", "Object creation failure"},
        {Kind::Warning, "Warning", "Device not selected"},
        {Kind::Information, "Tessaro", "Configuration Saved"},
        {Kind::Warning, "Warning", "ToneForm: Unable to retrieve values"},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(rec.Requests()[i].kind, want[i].kind) << i;
        EXPECT_EQ(rec.Requests()[i].caption, want[i].caption) << i;
        EXPECT_EQ(rec.Requests()[i].text, want[i].text) << i;
        // Each message box in this test is expected to offer only Ok.
        EXPECT_EQ(rec.Requests()[i].buttons, Buttons(Ok)) << i;
    }
}

TEST_F(DialogsTest, QuestionsAreAnsweredFromTheScriptThenWithTheEscapeAnswer) {
    Recorder rec;
    rec.Answer(Yes);
    rec.Answer(No);
    rec.Answer(Retry);   // not on the box: taken as its escape answer
    const QString q = "This file already exists\n\nOverwrite?";
    // The three scripted answers are used in order. Retry is not among Yes|No, so the third
    // question gets the escape answer No.
    EXPECT_EQ(Ask(q, Kind::Warning, Yes | No), Yes);
    EXPECT_EQ(Ask(q, Kind::Warning, Yes | No), No);
    EXPECT_EQ(Ask(q, Kind::Warning, Yes | No), No);
    // Script used up: closing the box.
    EXPECT_EQ(Ask(q, Kind::Information, Yes | No), No);
    EXPECT_EQ(Ask(q, Kind::Warning, Ok | Cancel), Cancel);
    EXPECT_EQ(Ask(q, Kind::Warning, Yes | No | Cancel), Cancel);
    // Questions answered by the escape rule are still recorded, so all six count.
    EXPECT_EQ(rec.Requests().size(), 6u);
    EXPECT_EQ(rec.Requests()[3].kind, Kind::Information);
    EXPECT_EQ(rec.Requests()[4].buttons, Buttons(Ok | Cancel));
}

TEST_F(DialogsTest, InputAndFileDialogsAnswerFromTheScript) {
    Recorder rec;
    rec.AnswerText("192.168.1.20");
    // Answers are used in call order: the text answer goes to InputQuery, Cancel to InputBox, and
    // the two paths to the open and save dialogs. The last save finds nothing left.
    rec.Script({{Cancel, {}}, {Ok, "/tmp/x.dcf"}, {Ok, "/tmp/y.dcf"}});
    QString v = "10.0.0.1";
    EXPECT_TRUE(InputQuery("New IP Address", "Address:", v));
    EXPECT_EQ(v, "192.168.1.20");
    // A cancelled InputBox returns the default it was given.
    EXPECT_EQ(InputBox("New IP Address", "Address:", "keep"), "keep");   // cancelled
    FileDialogOptions o{"Tessaro Configuration Load", {}, {}, "Device Control File (*.dcf)|*.dcf", "dcf"};
    EXPECT_EQ(GetOpenFileName(o), "/tmp/x.dcf");
    o.caption = "Tessaro Configuration Save";
    o.fileName = "Tessaro";
    EXPECT_EQ(GetSaveFileName(o), "/tmp/y.dcf");
    EXPECT_EQ(GetSaveFileName(o), "");   // script used up: cancelled
    ASSERT_EQ(rec.Requests().size(), 5u);
    EXPECT_EQ(rec.Requests()[0].kind, Kind::Input);
    // The request keeps the value passed in, not the scripted reply that replaced it.
    EXPECT_EQ(rec.Requests()[0].value, "10.0.0.1");
    EXPECT_EQ(rec.Requests()[2].kind, Kind::OpenFile);
    EXPECT_EQ(rec.Requests()[2].caption, "Tessaro Configuration Load");
    EXPECT_EQ(rec.Requests()[3].kind, Kind::SaveFile);
    // For a save dialog, the suggested fileName is recorded as the request's text.
    EXPECT_EQ(rec.Requests()[3].text, "Tessaro");
}

TEST_F(DialogsTest, NestedRecordersRestoreTheOuterOne) {
    Recorder outer;
    {
        Recorder inner;
        ShowError("inner");
        EXPECT_EQ(inner.Requests().size(), 1u);
    }
    // The inner Recorder's request never reached the outer one, and its end makes the outer one
    // record again.
    ShowError("outer");
    ASSERT_EQ(outer.Requests().size(), 1u);
    EXPECT_EQ(outer.Requests()[0].text, "outer");
}

TEST_F(DialogsTest, NothingBlocksWithoutARecorderOnTheOffscreenPlatform) {
    // A forgotten recorder must not hang a test: the box counts as closed.
    // A guard timer turns a hang into a failure instead of a time-out.
    bool guardFired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        guardFired = true;
        // Closing every window ends any modal loop a box may have started, so Ask returns and the
        // check below fails cleanly.
        QApplication::closeAllWindows();
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
    });
    guard.start(20000);
    EXPECT_EQ(Ask("Do you wish to re-enable the DSP?", Kind::Warning, Yes | No), No);
    ShowError("x");
    QString v = "a";
    EXPECT_FALSE(InputQuery("c", "p", v));
    EXPECT_EQ(GetOpenFileName({}), "");
    EXPECT_FALSE(guardFired);
}

// Each description|patterns pair becomes "description (patterns)", and pairs are joined by ";;".
// Each extension is listed in both cases, "*.*" becomes "*", and patterns split by ";" become
// space-separated. A pattern written in the description is replaced by the built list, and empty
// input stays empty.
TEST_F(DialogsTest, FiltersBecomeQtFiltersMatchingBothCases) {
    struct Case { QString vcl; QString qt; };
    const std::vector<Case> cases = {
        {"Device Control File (*.dcf)|*.dcf|All files (*.*)|*.*",
         "Device Control File (*.dcf *.DCF);;All files (*)"},
        {"Device Control File (*.DCF)|*.dcf", "Device Control File (*.dcf *.DCF)"},
        {"Images|*.jpg;*.png", "Images (*.jpg *.JPG *.png *.PNG)"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToQtFilter(c.vcl), c.qt) << c.vcl.toStdString();
}

}  // namespace
