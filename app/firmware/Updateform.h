// The version choice of a firmware update: the unit's current version and
// the compatible versions present in the "Firmware" folder.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TfrmFirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFirmwareUpdate(QWidget* owner);

    QLabel* lbl_CurrentVersion = nullptr;
    QLineEdit* edit_CurrentVersion = nullptr;
    QLabel* lbl_Versions = nullptr;
    QListWidget* lb_Versions = nullptr;   // sorted
    QPushButton* btn_OK = nullptr;
    QPushButton* btn_Cancel = nullptr;
    // The images of the folder that failed their checks, with the reason;
    // hidden when there are none.
    QLabel* lbl_LeftOut = nullptr;

    void SetLeftOut(const QStringList& lines);
    void lb_VersionsClick();
    void btn_OKClick();
};
