// A small panel for the tests of the plug-in host and the entry core. It
// writes what it was given and what happened to it into the file named by
// HALVANE_TESTPANEL_RECORD, one line per event, and closes itself through
// `_CloseForm` as soon as it is shown. On purpose it leaves work behind for
// the entry core to finish: a worker thread that posts back, a deferred
// delete and a running timer.
#pragma once

#include "PluginEntry.h"

#include <QDialog>

#include <thread>

class QLabel;
class QTimer;

class TTestPanel : public QDialog {
    Q_OBJECT
public:
    explicit TTestPanel(const PluginEntry::PanelArgs& args);
    ~TTestPanel() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* label_ = nullptr;
    QTimer* closeTimer_ = nullptr;
    QTimer* tick_ = nullptr;
    std::thread worker_;
};

// The exported form pointer of this plug-in.
HALVANE_PLUGIN_API TTestPanel* _TestPanelForm;

void RecordLine(const QString& line);
