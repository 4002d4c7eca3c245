// The failure box on a failed component call: who sees what, and what the
// answer does.
#include "hrcheck.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {
// Creates one QApplication for the whole test binary on the first call and returns the same one
// afterwards; argc and argv are static because QApplication keeps using them for its lifetime, and
// the object is never deleted, so it outlives every test.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "discovery_hrcheck_test";
    static char* argv[] = {name, nullptr};
    // The platform is chosen before the QApplication below is built, because it is read at
    // construction; a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // never a real window from a test
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}
}  // namespace

TEST(HrCheck, SuccessShowsNothing)
{
    app();
    // rec collects each dialog request HrCheck makes while rec lives, so an empty list proves that
    // neither success code raised a box.
    Dialogs::Recorder rec;
    EXPECT_EQ(discovery::HrCheck(discovery::S_OK, "start"), discovery::HrAnswer::Passed);
    EXPECT_EQ(discovery::HrCheck(discovery::S_FALSE, "start"), discovery::HrAnswer::Passed);
    EXPECT_TRUE(rec.Requests().empty());
}

TEST(HrCheck, FailureAsksAndTheAnswerDecides)
{
    app();
    struct Case {
        Dialogs::Button answer;
        discovery::HrAnswer want;
        bool terminates;
    };
    const Case cases[] = {
        {Dialogs::No, discovery::HrAnswer::Continue, false},
        {Dialogs::Yes, discovery::HrAnswer::Terminate, true},
    };
    for (const auto& c : cases) {
        // The terminate request is process-wide and outlives a case, so it is cleared before each
        // case and once more after the loop, leaving a clean state for later tests.
        AppServices::ResetTerminateRequest();
        Dialogs::Recorder rec;
        rec.Answer(c.answer);
        EXPECT_EQ(discovery::HrCheck(discovery::E_FAIL, "Adapter.start"), c.want);
        ASSERT_EQ(rec.Requests().size(), 1u);
        const auto& r = rec.Requests()[0];
        EXPECT_EQ(r.caption, "HRCHECK: ");
        EXPECT_EQ(r.buttons, Dialogs::Yes | Dialogs::No);  // no third button
        EXPECT_EQ(r.text, "Adapter.start\nUnspecified error\nPress [Y]es to terminate, [N]o to continue");
        EXPECT_EQ(AppServices::TerminateRequested(), c.terminates);
    }
    AppServices::ResetTerminateRequest();
}
