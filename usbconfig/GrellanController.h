// The Grellan dialog's device logic, kept apart from widgets and from hidapi:
// it finds the device, reads and sends the channel-direction setup through a
// feature report, follows arrival and removal, and reports every outcome as a
// line for the dialog's log.
#pragma once

#include "platform/hid/hid.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <cstdint>

// What the device logic needs of the dialog.
class IGrellanView {
public:
    virtual ~IGrellanView() = default;
    virtual void AddLogLine(const QString& text) = 0;
    // Replaces the setup list's rows; selected -1 selects nothing.
    virtual void SetModeRows(const QStringList& rows, int selected) = 0;
    virtual void SetModeListEnabled(bool enabled) = 0;
    virtual int SelectedModeRow() const = 0;
};

class GrellanController : public QObject {
    Q_OBJECT
public:
    enum Kind { KindNone = 0, KindFourChannel = 1, KindEightChannel = 2 };
    enum class DeviceEvent { Arrival, RemoveComplete };
    static constexpr std::size_t kReportBufferSize = 256;

    static const QStringList& EightChannelModes();
    static const QStringList& FourChannelModes();

    GrellanController(Hid::IHidTransport& transport, Hid::IDeviceWatcher& watcher, IGrellanView& view,
                      QObject* parent = nullptr);
    ~GrellanController() override;

    // The dialog's start: search, read, fill.
    void Init();
    // The dialog closes: the handle and the watcher go.
    void Shutdown();

    int FindDevice();
    void ReadCaps();
    void RegisterForDeviceNotifications();
    void ReadMode();
    void WriteMode();
    void FillModeCombo();
    void CloseDeviceHandles();
    bool IsOpenDevice(quint16 vendorId, quint16 productId) const;
    bool OnDeviceChange(DeviceEvent event, const QString& path, quint16 vendorId, quint16 productId);

    int DeviceKind() const { return m_nDeviceKind; }
    const std::array<uint8_t, kReportBufferSize>& Report() const { return m_Report; }
    const QString& FirmwareVersion() const { return m_strFirmwareVersion; }

private:
    // A length we can move through our buffer: room for the id and the code.
    bool transferLengthOk() const;
    void log(const QString& text) { view_.AddLogLine(text); }

    Hid::IHidTransport& transport_;
    Hid::IDeviceWatcher& watcher_;
    IGrellanView& view_;

    int m_nFeatureLength = 0;
    uint16_t m_nUsagePage = 0;
    uint16_t m_nUsage = 0;
    // Vendor and product of the accepted interface: what "the open device"
    // means when interfaces come and go.
    bool m_bHaveDevicePath = false;
    uint16_t m_nOpenVendor = 0;
    uint16_t m_nOpenProduct = 0;
    QString m_strDevicePath;
    QString m_strFirmwareVersion;
    int m_nDeviceKind = KindNone;
    // The kind whose rows the setup list holds, KindNone when it is empty.
    int m_nListKind = KindNone;
    std::array<uint8_t, kReportBufferSize> m_Report{};
};
