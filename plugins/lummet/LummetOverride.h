// The paging override test: one 34-byte UDP datagram to port 4120 starts an
// override on the receivers of the device's subnet, 34 zero bytes stop it.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QUdpSocket;

namespace LummetOverride {

inline constexpr int kDatagramSize = 34;
inline constexpr quint16 kPort = 4120;

// What Start sends; an unset option tells the receivers to use their own.
struct Request {
    QString tag;                      // "" or "EMERGENCY"
    uint16_t groups = 0;              // bit i: group i + 1
    std::optional<QString> bundle;    // the bundle text, a whole number 0..65535
    std::optional<int> submap;        // 1..8
    std::optional<int> volume;        // 0..24
    std::optional<QString> name;      // at most 16 Latin-1 characters
};
// The start datagram; nullopt when a field cannot be sent as it is.
std::optional<QByteArray> StartDatagram(const Request& r);
QByteArray StopDatagram();

// Where the datagrams go: the broadcast address of the device's subnet. With
// a mask text, DEVICE | ~MASK; without one, the subnet of the local interface
// that holds the device; when none does, the device itself.
QHostAddress Target(const QHostAddress& device, const QString& maskText,
                    const QList<QNetworkAddressEntry>& interfaces);
// The same with this machine's interfaces.
QHostAddress Target(const QHostAddress& device, const QString& maskText);

}  // namespace LummetOverride

class TLummetOverrideTestFrm : public QDialog {
    Q_OBJECT
public:
    // Datagrams go to TARGET:PORT. A demo panel never opens the dialog.
    TLummetOverrideTestFrm(QWidget* owner, const QHostAddress& target, quint16 port = LummetOverride::kPort);
    ~TLummetOverrideTestFrm() override;

    QLabel* labelTag = nullptr;
    QComboBox* comboTag = nullptr;
    QGroupBox *gbOverrideGroup = nullptr, *gbOptions = nullptr, *gbName = nullptr, *GroupBox2 = nullptr,
              *gbBundle = nullptr, *GroupBox1 = nullptr;
    std::array<QCheckBox*, 16> CheckBox{};
    QPushButton *btnStart = nullptr, *btnStop = nullptr;
    QCheckBox *cbDefaultName = nullptr, *cbDefaultSubmap = nullptr, *cbDefaultBundle = nullptr,
              *cbDefaultVolume = nullptr;
    QLabel *stxtOverrideName = nullptr, *stxtOverrideBundle = nullptr;
    QPushButton *btnOverrideName = nullptr, *btnOverrideBundle = nullptr;
    QComboBox* cbOverrideSubmap = nullptr;
    QSlider* tbOverrideVolume = nullptr;

    bool Running() const { return running_; }
    // The request the controls describe.
    LummetOverride::Request CurrentRequest() const;

    void btnStartClick();
    // True when the stop datagram went out (or nothing ran).
    bool btnStopClick();
    void done(int r) override;

private:
    void buildUi();
    void showRunning(bool running);
    bool send(const QByteArray& datagram);

    QHostAddress target_;
    quint16 port_;
    bool running_ = false;
    QUdpSocket* socket_ = nullptr;
};
