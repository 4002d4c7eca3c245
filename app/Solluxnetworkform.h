// "Sollux Network Setup": the host processor's address (dynamic, or static
// with the CobraNet address and mask), read from the CobraNet interface and
// written back in one SET.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace halvane::device { class DeviceSession; }

// Host-processor address word of a.b.c.d: a in bits 16-23, b in 24-31,
// c in 0-7, d in 8-15.
uint32_t SolluxHostWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d);

class Tfrm_SolluxNetworkSetup : public QDialog {
    Q_OBJECT
public:
    Tfrm_SolluxNetworkSetup(QWidget* owner, const std::string& ipAddress);
    ~Tfrm_SolluxNetworkSetup() override;

    void FormShow();
    void EnableStaticSetup(bool enabled);
    void rb_DynamicIPClick();
    void rb_StaticIPClick();
    void Button1Click();
    // The SET; 0 on success, 5 when the request could not be built, else
    // the request's error.
    int WriteNetworkSetup(uint32_t hostWord, uint32_t maskWord, uint32_t cobraNetIp, uint32_t cobraNetMask);
    bool ReadSucceeded() const { return readOk_; }

    QRadioButton* rb_DynamicIP = nullptr;
    QRadioButton* rb_StaticIP = nullptr;
    QGroupBox* gb_StaticIPSetup = nullptr;
    QLineEdit* ed_SolluxIP[4] = {};
    QLineEdit* ed_CobraNetIP[4] = {};
    QLineEdit* ed_Subnet[4] = {};
    QGroupBox* bv_CuurSolluxIP = nullptr;
    QLabel* lbl_SolluxIP = nullptr;
    QPushButton* Button1 = nullptr;

    static constexpr int kTimeoutMs = 75;
    static constexpr int kRetries = 1;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::string ipAddress_;
    std::unique_ptr<halvane::device::DeviceSession> session_;
    bool shown_ = false;
    bool readOk_ = false;
    uint32_t maskWordRead_ = 0;
    uint32_t cobraNetIpRead_ = 0;    // as read, in address order
    uint32_t cobraNetMaskRead_ = 0;
};
