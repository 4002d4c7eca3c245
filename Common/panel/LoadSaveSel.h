// The small window a panel shows when the user presses "Save": the settings
// go to a file ("File", result 1) or into the unit as its default preset
// ("Default", result 5, never in demo mode); "Cancel" gives 2. A dialog
// border with no caption and no close box, centred on the main form; Escape
// does not close it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TLoadSaveSel : public QDialog {
    Q_OBJECT
public:
    enum Result { kFile = 1, kCancel = 2, kDefault = 5 };
    // CLASSNAME names the window as the plug-in calls it
    // ("TTessaroRev2LoadSaveSel", "TTessaroLoadSaveSel").
    TLoadSaveSel(QWidget* owner, bool demo, const QString& className);

    QPushButton* btn_File = nullptr;
    QPushButton* btn_Preset = nullptr;
    QPushButton* btn_Cancel = nullptr;
    QLabel* label_PleaseWait = nullptr;
    int SelectedPreset = -1;

public slots:
    void FormShow();
    void btn_PresetClick();
    void reject() override {}   // only the buttons close it

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool demo_;
};
