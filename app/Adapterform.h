// "Network Adapter Options": normal or demo mode, the adapter discovery runs
// on, and the address range it may hand out. Read from the settings when
// shown, written back on OK.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace discovery {
class Manager;
class Adapter;
}

class Tfrm_Adapter : public QDialog {
    Q_OBJECT
public:
    // `manager` is the main window's; it outlives the dialog.
    Tfrm_Adapter(QWidget* owner, discovery::Manager* manager);
    ~Tfrm_Adapter() override;

    // False when the discovery objects could not be had (the box is shown
    // and the application asked to end).
    bool CreatedOk() const { return createdOk_; }

    void FormShow();
    void EnableAdapterControls(bool enabled);
    void rb_DemoModeClick();
    void rb_NormalModeClick();
    void cmb_AdapterChange();
    void btn_DefaultIPRangeClick();
    void btn_FindClick();
    // Writes the settings; false when they could not be written.
    bool WriteSettings(int index);

    // What OK decided, for the main window.
    bool DemoSelected() const;
    int SelectedIndex() const;
    QString SelectedName() const;
    int DemoMode() const { return demoMode_; }
    const std::string& AdapterIP() const { return adapterIp_; }
    const std::string& SubnetMask() const { return subnetMask_; }
    int AutoAssign() const { return autoAssign_; }
    const std::string& RangeStart() const { return rangeStart_; }
    const std::string& RangeEnd() const { return rangeEnd_; }
    int SolluxPort() const { return solluxPort_; }

    QRadioButton* rb_DemoMode = nullptr;
    QRadioButton* rb_NormalMode = nullptr;
    QGroupBox* gb_AdapterSettings = nullptr;
    QComboBox* cmb_Adapter = nullptr;
    QCheckBox* cb_AutoAssign = nullptr;
    QGroupBox* gb_IPRange = nullptr;
    QLineEdit* edit_StartIP[4] = {};
    QLineEdit* edit_EndIP[4] = {};
    QPushButton* btn_DefaultIPRange = nullptr;
    QLabel* lbl_SolluxPort = nullptr;
    QLineEdit* ed_SolluxPort = nullptr;
    QPushButton* btn_Find = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void showRange(const std::string& range, QLineEdit* const (&edits)[4]);
    bool chooseAdapter(const std::string& name);
    std::string joined(QLineEdit* const (&edits)[4]) const;

    discovery::Manager* manager_ = nullptr;
    std::vector<std::string> adapterNames_;
    std::shared_ptr<discovery::Adapter> adapter_;
    bool createdOk_ = true;
    bool shown_ = false;
    int demoMode_ = 1;
    int adapterIndex_ = -1;
    std::string adapterIp_ = "0.0.0.0";
    std::string subnetMask_ = "255.255.255.0";
    std::string adapterName_;
    int autoAssign_ = 0;
    std::string rangeStart_;
    std::string rangeEnd_;
    int solluxPort_ = 0;
    bool normalAtShow_ = false;
    bool modeWritten_ = false;
};
