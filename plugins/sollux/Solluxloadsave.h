// TSolluxLoadSaveSel: the window of the Sollux panel's Save and Load
// buttons: "File" (result 1) or one of eight presets of the host processor
// (result 5, never in demo mode). Turned into its waiting form it shows
// "Please Wait" and polls the preset status until the unit is idle (result
// 1), the user cancels a load (2), or the status cannot be had (kGaveUp).
#pragma once

#include <QDialog>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

class TSolluxLoadSaveSel : public QDialog {
    Q_OBJECT
public:
    enum Result { kFile = 1, kCancel = 2, kGaveUp = 3, kPreset = 5 };
    // Reads the preset status: 0 and the status, or an error code.
    using StatusReader = std::function<int(int32_t* status)>;

    TSolluxLoadSaveSel(QWidget* owner, bool demo, StatusReader status = {});

    std::array<QPushButton*, 8> btn_Preset{};
    QPushButton* btn_File = nullptr;
    QPushButton* btn_Cancel = nullptr;
    QLabel* label_PleaseWait = nullptr;
    QTimer* TimerPresetStatus = nullptr;
    int SelectedPreset = -1;

    // A waiting form gives up after this many failed reads in a row, or
    // when the unit has not finished by the deadline.
    int MaxFailedReads = 8;
    std::chrono::milliseconds Deadline{60000};

    void MakeLoadingWait();   // with "Cancel"
    void MakeSavingWait();    // without
    // When the wait began (its deadline runs from here).
    std::chrono::steady_clock::time_point Started() const { return started_; }
    // It gave up at its deadline, not after failed reads.
    bool GaveUpAtDeadline() const { return atDeadline_; }

public slots:
    void FormShow();
    void btn_PresetClick();
    void TimerPresetStatusTimer();
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void makeWait(bool cancel);
    bool waiting() const;
    bool demo_;
    StatusReader status_;
    int failedReads_ = 0;
    bool atDeadline_ = false;
    std::chrono::steady_clock::time_point started_{};
};
