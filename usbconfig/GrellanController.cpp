/*
 * Finds the first supported HID device that can be opened, reads its channel-direction setup from
 * a feature report, fills the dialog's setup list from it, and sends the chosen setup back. Two
 * lookup tables drive everything: kAccepted maps vendor and product to a device kind, and the mode
 * tables map each kind's list rows to the code in report byte 1. Init must run FindDevice before
 * ReadMode, and ReadMode before FillModeCombo, because each step uses the handle, kind, feature
 * length or report bytes left by the one before. Watcher signals re-run the same chain on arrival,
 * and drop the device on removal.
 */
#include "GrellanController.h"

#include <cstring>

namespace {

// One supported vendor/product pair, the kind it maps to and the line logged when it is picked.
struct Accepted {
    uint16_t vendor;
    uint16_t product;
    int kind;
    const char* detected;
};

constexpr Accepted kAccepted[] = {
    {0x208D, 0x0000, GrellanController::KindFourChannel, "Grellan USB Device detected (4x2)."},
    {0x208D, 0x0001, GrellanController::KindEightChannel, "Grellan USB Device detected (1x8)."},
    // A second maker's build of the eight-channel device.
    {0x1C40, 0x0FA1, GrellanController::KindEightChannel, "Grellan USB Device detected (1x8)."},
};

// Linear scan returning the first row matching both IDs, or null so the caller skips that
// interface.
const Accepted* accepted(uint16_t vendor, uint16_t product) {
    for (const Accepted& a : kAccepted)
        if (a.vendor == vendor && a.product == product) return &a;
    return nullptr;
}

// One selectable setup: the code carried in report byte 1 and the log lines for reading and
// writing it.
struct Mode {
    int8_t code;
    const char* readLine;
    const char* writeLine;
};

// Row order is the setup list's order.
constexpr Mode kFourModes[] = {
    {0, "Grellan devices configured to 4-out mode.", "Writing 4-out mode to Grellan."},
    {2, "Grellan devices configured to 3-out, 1-in mode.", "Writing 3-out, 1-in mode to Grellan."},
    {4, "Grellan devices configured to 2-out, 2-in mode.", "Writing 2-out, 2-in mode to Grellan."},
};
constexpr Mode kEightModes[] = {
    {0, "Grellan devices configured to 8-out mode.", "Writing 8-out mode to Grellan."},
    {2, "Grellan devices configured to 6-out, 2-in mode.", "Writing 6-out, 2-in mode to Grellan."},
    {4, "Grellan devices configured to 4-out, 4-in mode.", "Writing 4-out, 4-in mode to Grellan."},
    // The last row sends 8, not 6: that is what the firmware expects.
    {8, "Grellan devices configured to 2-out, 6-in mode.", "Writing 2-out, 6-in mode to Grellan."},
};

// Table and row count for a kind; an unknown kind gives null and 0, so every loop over it does
// nothing.
std::pair<const Mode*, int> modesOf(int kind) {
    if (kind == GrellanController::KindFourChannel) return {kFourModes, 3};
    if (kind == GrellanController::KindEightChannel) return {kEightModes, 4};
    return {nullptr, 0};
}

// Row of a code read from the device; unknown codes fall back to row 0.
int rowOf(int kind, int8_t code) {
    // For KindNone n is 0, so the loop is skipped and row 0 comes back.
    const auto [modes, n] = modesOf(kind);
    for (int i = 0; i < n; ++i)
        if (modes[i].code == code) return i;
    return 0;
}

}  // namespace

const QStringList& GrellanController::EightChannelModes() {
    static const QStringList rows{"8 out; 0 in", "6 out; 2 in", "4 out; 4 in", "2 out; 6 in"};
    return rows;
}

const QStringList& GrellanController::FourChannelModes() {
    static const QStringList rows{"0 in; 4 out", "1 in; 3 out", "2 in; 2 out"};
    return rows;
}

GrellanController::GrellanController(Hid::IHidTransport& transport, Hid::IDeviceWatcher& watcher,
                                     IGrellanView& view, QObject* parent)
    : QObject(parent), transport_(transport), watcher_(watcher), view_(view) {
    // With this as the context object, Qt drops both connections when the controller is destroyed.
    connect(&watcher_, &Hid::IDeviceWatcher::arrived, this,
            [this](const QString& path, quint16 vid, quint16 pid) {
                OnDeviceChange(DeviceEvent::Arrival, path, vid, pid);
            });
    connect(&watcher_, &Hid::IDeviceWatcher::removed, this,
            [this](const QString& path, quint16 vid, quint16 pid) {
                OnDeviceChange(DeviceEvent::RemoveComplete, path, vid, pid);
            });
}

GrellanController::~GrellanController() { Shutdown(); }

// Order matters: ReadMode needs the open handle and feature length, and FillModeCombo reads the
// byte ReadMode stored.
void GrellanController::Init() {
    FindDevice();
    ReadMode();
    FillModeCombo();
}

void GrellanController::Shutdown() {
    watcher_.stop();
    CloseDeviceHandles();
}

int GrellanController::FindDevice() {
    // A handle left from an earlier search would otherwise leak.
    CloseDeviceHandles();
    // Stays KindNone if nothing matches or nothing opens, which callers test for in the return
    // value.
    m_nDeviceKind = KindNone;
    for (const Hid::DeviceInfo& info : transport_.enumerate()) {
        const Accepted* a = accepted(info.vendorId, info.productId);
        if (!a) continue;
        // An interface we cannot open is passed over like a foreign one.
        if (!transport_.open(info.path)) continue;
        m_nDeviceKind = a->kind;
        log(a->detected);
        m_strDevicePath = QString::fromStdString(info.path);
        m_bHaveDevicePath = true;
        m_nOpenVendor = info.vendorId;
        m_nOpenProduct = info.productId;
        // The release number is printed in hex without padding, so a release of 0x0102 is logged
        // as "0x102".
        m_strFirmwareVersion = QString("Firmware VersionNumber=0x%1").arg(info.release, 0, 16);
        log(m_strFirmwareVersion);
        RegisterForDeviceNotifications();
        m_nUsagePage = info.usagePage;
        m_nUsage = info.usage;
        // Must follow open, because ReadCaps zeroes the length when no handle is open.
        ReadCaps();
        // Usage page 1 with usage 2 or 6 is a mouse or keyboard in the HID usage tables; this only
        // logs a warning and keeps the device.
        if (m_nUsagePage == 1 && (m_nUsage == 2 || m_nUsage == 6)) {
            log("");
            log("*************************");
            log(QString("The device is a system ") + (m_nUsage == 2 ? "mouse" : "keyboard") + ".");
            log("Windows 2000 and Windows XP don't allow applications");
            log("to directly request Input reports from or ");
            log("write Output reports to these devices.");
            log("*************************");
            log("");
        }
        // The first accepted, openable interface wins; later ones are not looked at.
        break;
    }
    return m_nDeviceKind;
}

void GrellanController::ReadCaps() { m_nFeatureLength = transport_.isOpen() ? transport_.featureReportLength() : 0; }

void GrellanController::RegisterForDeviceNotifications() {
    // Each dialog has a watcher of its own, so a later dialog hears events too.
    watcher_.start();
}

bool GrellanController::transferLengthOk() const {
    // Needs at least 2 bytes (byte 0 plus the code in byte 1) and no more than m_Report can hold.
    return m_nFeatureLength >= 2 && std::size_t(m_nFeatureLength) <= kReportBufferSize;
}

void GrellanController::ReadMode() {
    m_Report.fill(0);
    if (transport_.isOpen() && transferLengthOk()) {
        // Byte 0 was zeroed just above, so the request goes out with report ID 0.
        const int got = transport_.getFeature(m_Report.data(), std::size_t(m_nFeatureLength));
        // Byte 1 must have arrived; a short answer is as bad as none.
        if (got >= 2 && got <= m_nFeatureLength) {
            const auto [modes, n] = modesOf(m_nDeviceKind);
            if (modes) {
                const int8_t code = int8_t(m_Report[1]);
                bool known = false;
                // Codes in a table are distinct, so at most one read line is logged.
                for (int i = 0; i < n; ++i)
                    if (modes[i].code == code) {
                        log(modes[i].readLine);
                        known = true;
                    }
                if (!known)
                    log(m_nDeviceKind == KindFourChannel ? "Grellan not configured, Default to 4-out mode"
                                                         : "Grellan not configured, Default to 8-out mode");
            }
            // m_Report keeps the answer so FillModeCombo can select the matching row; an unknown
            // code is later shown as row 0.
            return;
        }
        m_Report.fill(0);
    }
    // Any failure leaves the report zeroed, the handle closed and the kind KindNone, so the next
    // WriteMode searches again.
    CloseDeviceHandles();
    log("Can't read from device");
    m_nDeviceKind = KindNone;
}

void GrellanController::WriteMode() {
    if (m_nDeviceKind == KindNone) {
        // A device found here may differ from the one the list was built for; m_nListKind tells
        // which.
        if (FindDevice() == KindNone) return;
        // The list holds no choice for this device: show its setup and let
        // the user choose, rather than overwrite it with a default.
        if (m_nListKind != m_nDeviceKind) {
            ReadMode();
            FillModeCombo();
            return;
        }
    }
    m_Report.fill(0);
    const auto [modes, n] = modesOf(m_nDeviceKind);
    const int row = view_.SelectedModeRow();
    // For example, row 3 on an eight-channel device sends code 8, while row -1 (nothing selected)
    // falls to the default code 0.
    if (row >= 0 && row < n) {
        m_Report[1] = uint8_t(modes[row].code);
        log(modes[row].writeLine);
    } else {
        m_Report[1] = 0;
        log(m_nDeviceKind == KindFourChannel ? "Writing default 4-out mode to Grellan."
                                             : "Writing default 8-out mode to Grellan.");
    }
    if (transport_.isOpen() && transferLengthOk()) {
        const int sent = transport_.setFeature(m_Report.data(), std::size_t(m_nFeatureLength));
        // Only a full-length write counts as success; a short one closes the device like an error.
        if (sent == m_nFeatureLength) return;
    }
    CloseDeviceHandles();
    log("Can't write to Grellan");
    m_nDeviceKind = KindNone;
}

void GrellanController::FillModeCombo() {
    if (m_nDeviceKind == KindFourChannel) {
        // For example, byte 1 = 2 on a four-channel device selects row 1, "1 in; 3 out".
        view_.SetModeRows(FourChannelModes(), rowOf(m_nDeviceKind, int8_t(m_Report[1])));
    } else if (m_nDeviceKind == KindEightChannel) {
        view_.SetModeRows(EightChannelModes(), rowOf(m_nDeviceKind, int8_t(m_Report[1])));
    } else {
        view_.SetModeRows({}, -1);
    }
    // Records which kind's rows are shown; WriteMode compares against it before sending.
    m_nListKind = m_nDeviceKind;
    // The list is enabled even when it was just emptied.
    view_.SetModeListEnabled(true);
}

void GrellanController::CloseDeviceHandles() {
    if (transport_.isOpen()) transport_.close();
    // With the length at 0, transferLengthOk fails until a new FindDevice runs ReadCaps again.
    m_nFeatureLength = 0;
}

bool GrellanController::IsOpenDevice(quint16 vendorId, quint16 productId) const {
    // Any interface with the accepted vendor and product counts.
    return m_bHaveDevicePath && vendorId == m_nOpenVendor && productId == m_nOpenProduct;
}

bool GrellanController::OnDeviceChange(DeviceEvent event, const QString& path, quint16 vendorId,
                                       quint16 productId) {
    (void)path;
    switch (event) {
    case DeviceEvent::Arrival:
        // While a device is in use, an arrival with other IDs closes it and returns false.
        if (!IsOpenDevice(vendorId, productId) && m_nDeviceKind != KindNone) {
            log("Attached device doesn't match Grellan USB.");
            m_nDeviceKind = KindNone;
            CloseDeviceHandles();
            return false;
        }
        log("Grellan USB device has been attached.");
        // If the device was dropped earlier, it is searched for again before the read.
        if (m_nDeviceKind == KindNone) FindDevice();
        ReadMode();
        FillModeCombo();
        return true;
    case DeviceEvent::RemoveComplete:
        // Removals of other devices are ignored, but still return true.
        if (IsOpenDevice(vendorId, productId)) {
            log("Grellan USB device has been removed.");
            view_.SetModeListEnabled(false);
            m_nDeviceKind = KindNone;
            CloseDeviceHandles();
        }
        return true;
    }
    return true;
}
