// A program that ends as Halvane's main does, whose window is built while the
// system refuses every new thread: threads are allowed again, the window
// paints, and the user quits through File > Quit. The test that starts it
// checks that it ends. Exit status: the event loop's; 77 when threads could
// not be refused here, 4 when the Quit item could not be reached, 5 when a
// box came up.
#include "Mainform.h"
#include "PaintThreads.h"

#include "platform/dialogs/app.h"
#include "platform/dialogs/dialogs.h"
#include "platform/discovery/discovery.h"
#include "platform/registry/registry.h"
#include "tests/support/ThreadRefusal.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Opens File and clicks Quit, as a user does; false when either is not there.
bool quitThroughTheMenu(TfrmMainForm& form) {
    QMenu* file = nullptr;
    for (QAction* a : form.menuBar()->actions())
        if (a->text() == QLatin1String("File")) file = a->menu();
    auto* quit = form.findChild<QAction*>(QStringLiteral("menu_Quit"));
    if (!file || !quit) return false;
    QTest::mouseClick(form.menuBar(), Qt::LeftButton, {}, form.menuBar()->actionGeometry(file->menuAction()).center());
    for (int i = 0; i < 200 && !file->isVisible(); ++i) QTest::qWait(10);
    if (!file->isVisible()) return false;
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(quit).center());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Dialogs::Recorder boxes;
    // Demo mode: nothing is sent, and no adapter is needed.
    const halvane::registry::Key key;
    if (!key.writeInteger("DemoMode", 1).ok) {
        std::fprintf(stderr, "child: the settings cannot be written\n");
        return 6;
    }
    TfrmMainForm::Options options;
    options.makeManager = [] {
        discovery::Config cfg;
        cfg.bootpServerPort = 0;
        cfg.bootpClientPort = 0;
        return std::make_unique<discovery::Manager>(cfg, [] { return std::vector<discovery::InterfaceInfo>{}; });
    };
    std::unique_ptr<TfrmMainForm> form;
    {
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused()) return 77;
        form = std::make_unique<TfrmMainForm>(options);
    }
    if (!form->CreatedOk() || AppServices::TerminateRequested()) {
        std::fprintf(stderr, "child: the window could not be built\n");
        return 6;
    }
    form->show();
    bool reached = true;
    QTimer::singleShot(0, form.get(), [&] {
        // Painted on the toolkit's pool, as the shown window is.
        form->repaint();
        (void)form->grab();
        reached = quitThroughTheMenu(*form);
        if (!reached) QApplication::exit(4);
    });
    int code = AppServices::RunMainLoop();
    form.reset();
    if (!reached) code = 4;
    if (!boxes.Requests().empty()) {
        for (const auto& r : boxes.Requests()) std::fprintf(stderr, "child: box \"%s\"\n", qPrintable(r.text));
        code = 5;
    }
    return halvane::EndProgram(code);
}
