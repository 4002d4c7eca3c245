// Application-wide behaviours the windows share: the hint switch, the hint
// colour, and asking the application to terminate.
#pragma once

#include <QColor>

class QWidget;

namespace AppServices {

// The hint colour 0x63F1 is stored blue-green-red: red F1, green 63, blue 00.
QColor HintColor();
QColor ColorFromBgr(unsigned bgr);
// Tool tips of the whole application get the hint colour.
void ApplyHintColor();

// Whether the application shows hints (tool tips) at all.
void SetShowHints(bool on);
bool ShowHints();
// Whether one window shows hints; a window shows them only when both it and
// the application do.
void SetWindowShowHints(QWidget* window, bool on);
bool WindowShowsHints(const QWidget* widget);

// Asks the application to end: every running event loop, nested modal loops
// included, returns, and a loop started afterwards returns at once. The call
// itself returns; the program ends when its loops next run. Safe from any thread.
void RequestTerminate(int exitCode = 0);
bool TerminateRequested();
// Runs the main event loop unless termination was requested before it started.
int RunMainLoop();
// For tests that go on after a requested termination.
void ResetTerminateRequest();

}  // namespace AppServices
