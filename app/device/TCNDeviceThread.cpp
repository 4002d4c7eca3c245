/*
 * Polls one device's status on a worker thread and hands each reading to its TCNDevice record on
 * the user-interface thread. Each pass of Execute picks a request shape from the kind learned from
 * the previous description. It sends one GET for description, location and the optional counters
 * and amplifier registers, then a separate GET for the hardware identifier, and passes the values
 * over through Synchronize. Pause lengths and the request timeout are process-wide atomics, so the
 * static setters affect every polling thread. The register identifiers come from the description
 * XML, loaded by ReadDSPOids on the first amplifier pass.
 */
#include "app/device/TCNDeviceThread.h"

#include "app/device/DeviceSnmp.h"
#include "app/device/TCNDevice.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dspxml/dspconductorxml.h"

#include <QCoreApplication>

#include <atomic>
#include <mutex>
#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;

namespace {

const char* const kSysDescrOid = ".1.3.6.1.2.1.1.1.0";
const char* const kSysLocationOid = ".1.3.6.1.2.1.1.6.0";
const char* const kErrorCodeOid = ".1.3.6.1.4.1.2680.1.1.3.3.0";
const char* const kErrorCountOid = ".1.3.6.1.4.1.2680.1.1.3.4.0";
const char* const kHardwareIdOid = ".1.3.6.1.4.1.2680.1.1.1.9.0";
const char* const kAmpStatusBlock = "Amp Status Registers";

constexpr int kDefaultTimeoutMs = 100;
constexpr int kRetries = 3;

constexpr std::chrono::milliseconds kDefaultAfterReading{4000};
// A failed pass waits too, so a unit that refuses at once is not flooded.
constexpr std::chrono::milliseconds kDefaultAfterFailure{1000};
constexpr std::chrono::milliseconds kDefaultWithoutAddress{500};

// These are atomics because tests set them while pollers read them. The pauses are loaded at each
// sleep, so a change takes effect on the next wait. The timeout is read only when a session is
// opened.
std::atomic<int64_t> g_afterReadingMs{kDefaultAfterReading.count()};
std::atomic<int64_t> g_afterFailureMs{kDefaultAfterFailure.count()};
std::atomic<int64_t> g_withoutAddressMs{kDefaultWithoutAddress.count()};
std::atomic<int> g_timeoutMs{kDefaultTimeoutMs};

// Guards the folder string, which, unlike the atomic values, needs a lock for concurrent reads and
// writes.
std::mutex g_folderMutex;
std::string g_descriptionFolder;

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The folder is copied under the lock and the path is built outside it. An empty folder falls back
// to the executable's directory, so "/opt/app" gives "/opt/app/WDX[DSP].xml".
std::string descriptionFilePath() {
    std::string folder;
    {
        std::lock_guard lock(g_folderMutex);
        folder = g_descriptionFolder;
    }
    if (folder.empty()) folder = QCoreApplication::applicationDirPath().toStdString();
    return folder + "/WDX[DSP].xml";
}

}  // namespace

TCNDeviceThread::TCNDeviceThread(TCNDevice* record, const std::string& address)
    : record_(record), address_(address) {
    SetName("CNDeviceThread");
}

TCNDeviceThread::~TCNDeviceThread() { Stop(); }

// The destructor calls this, so Execute has ended before the members it uses are destroyed.
void TCNDeviceThread::Stop() {
    Terminate();
    WaitFor();
}

// The two longer prefixes are tested before the shorter one that they also start with. Any other
// text, including an empty description, gives kCobraNet.
int TCNDeviceThread::KindFromDescription(const std::string& description) {
    if (startsWith(description, "Vexholt MOVC") || startsWith(description, "Vexholt Dravnet-Switch"))
        return kPartnerController;
    if (startsWith(description, "Vexholt")) return kPartnerAmplifier;
    return kCobraNet;
}

void TCNDeviceThread::SetPeriods(std::chrono::milliseconds afterReading,
                                 std::chrono::milliseconds afterFailure,
                                 std::chrono::milliseconds withoutAddress) {
    g_afterReadingMs = afterReading.count();
    g_afterFailureMs = afterFailure.count();
    g_withoutAddressMs = withoutAddress.count();
}

void TCNDeviceThread::SetRequestTimeout(std::chrono::milliseconds perCopy) {
    g_timeoutMs = static_cast<int>(perCopy.count());
}

void TCNDeviceThread::ResetPeriods() {
    SetPeriods(kDefaultAfterReading, kDefaultAfterFailure, kDefaultWithoutAddress);
    g_timeoutMs = kDefaultTimeoutMs;
}

void TCNDeviceThread::SetDescriptionFolder(const std::string& folder) {
    std::lock_guard lock(g_folderMutex);
    g_descriptionFolder = folder;
}

// All nine identifiers are taken or none: results go to a local array and are copied into dspOids_
// only when every parameter was found, so a non-empty dspOids_[0] means all nine are set. The
// first missing parameter ends the search and is named in the warning; a failed load names
// "Loading File" with an empty parameter.
bool TCNDeviceThread::ReadDSPOids() {
    std::string found[9];
    std::string failedBlock, failedParam;
    {
        TDspConductorXml xml;
        if (!xml.LoadDeliverableXMLFile(descriptionFilePath())) {
            failedBlock = "Loading File";
        } else {
            for (int n = 1; n <= 9; ++n) {
                const std::string param = "user_int_" + std::to_string(n);
                found[n - 1] = xml.FindDeviceParameterOID(kAmpStatusBlock, param);
                if (found[n - 1].empty()) {
                    failedBlock = kAmpStatusBlock;
                    failedParam = param;
                    break;
                }
            }
        }
    }
    if (failedBlock.empty()) {
        for (int n = 0; n < 9; ++n) dspOids_[n] = found[n];
        return true;
    }
    // Without every identifier none is used; the warning comes once per thread.
    if (!dspWarningShown_ && !Terminated()) {
        dspWarningShown_ = true;
        const QString text = QString::fromStdString("Read ReadDSPOids failed: \n" + failedBlock + " " + failedParam);
        // SynchronizeAndWait makes this thread wait while the dialog runs on the user-interface
        // thread, so polling pauses while the warning is open.
        SynchronizeAndWait([text]() { Dialogs::ShowWarning(text); });
    }
    return false;
}

void TCNDeviceThread::Execute() {
    DeviceSession session;
    const bool hasAddress = address_ != "0.0.0.0";
    if (hasAddress) session.open(address_, g_timeoutMs.load(), kRetries);

    // The requests are built once and kept while their objects stay the same:
    // with many units the status threads are most of the program's work.
    std::vector<VarEntry> entries;
    // -1 matches no shape, so the first pass always builds the request.
    int entriesFor = -1;
    // The hardware identifier has its own request, so a unit that fails it still delivers the main
    // reading.
    std::vector<VarEntry> idEntry{VarEntry::get(kHardwareIdOid)};
    auto clearReadings = [](std::vector<VarEntry>& list) {
        for (VarEntry& e : list) {
            e.readType = 0;
            e.readInteger = 0;
            e.readText.clear();
            e.readMAC.clear();
            e.readOctets.clear();
        }
    };

    // kFirst matches none of the kinds tested below, so the first pass asks only for description
    // and location; its answer decides the next pass.
    int kind = kFirst;
    while (CheckPoint()) {
        if (!hasAddress) {
            SleepFor(std::chrono::milliseconds(g_withoutAddressMs.load()));
            continue;
        }
        // A session that could not be opened is tried again on every pass.
        if (!session.isOpen()) session.open(address_, g_timeoutMs.load(), kRetries);

        bool withCounters = kind == kCobraNet || kind == kPartnerAmplifier;
        bool withFaults = false;
        // ReadDSPOids runs only while the identifiers are missing. After a failure it is retried
        // on every amplifier pass, but the warning is shown only once.
        if (kind == kPartnerAmplifier) withFaults = !dspOids_[0].empty() || ReadDSPOids();

        // Bit 1 stands for counters and bit 2 for registers: an amplifier with identifiers gives
        // 3, CobraNet gives 1, and a controller or the first pass gives 0. Only a change of shape
        // rebuilds entries.
        const int shape = (withCounters ? 1 : 0) | (withFaults ? 2 : 0);
        if (shape != entriesFor) {
            entries = {VarEntry::get(kSysDescrOid), VarEntry::get(kSysLocationOid)};
            if (withCounters) {
                entries.push_back(VarEntry::get(kErrorCodeOid));
                entries.push_back(VarEntry::get(kErrorCountOid));
            }
            // The identifiers are read once per thread and kept, so they
            // cannot change under a built request.
            if (withFaults)
                for (int p : {1, 6, 8, 9}) entries.push_back(VarEntry::get(dspOids_[p - 1]));
            entriesFor = shape;
        }
        clearReadings(entries);

        // Checked before the blocking request, so a stop does not wait through a full timeout with
        // retries.
        if (Terminated()) break;
        // Any non-zero status skips the pass: the record is left untouched and the thread sleeps
        // for the failure period.
        if (session.get(entries) != 0) {
            SleepFor(std::chrono::milliseconds(g_afterFailureMs.load()));
            continue;
        }

        // Description and location come from any answer; a counter or
        // register that is not a number keeps its last value, so one odd
        // object never hides the unit.
        const std::string description = entries[0].readText;
        const std::string location = entries[1].readText;
        if (withCounters) {
            if (entries[2].isNumber()) errorCode_ = static_cast<int32_t>(entries[2].readInteger);
            if (entries[3].isNumber()) errorCount_ = static_cast<int32_t>(entries[3].readInteger);
        } else {
            // Kinds without counters report zero rather than values from an earlier kind.
            errorCode_ = errorCount_ = 0;
        }
        if (withFaults) {
            bool numbers = true;
            for (size_t i = 4; i < 8; ++i) numbers = numbers && entries[i].isNumber();
            if (numbers) {
                const int64_t p1 = entries[4].readInteger, p6 = entries[5].readInteger;
                const int64_t p8 = entries[6].readInteger, p9 = entries[7].readInteger;
                // A fault is set when bit 0 of parameter 1 is clear, bit 0 of parameter 6 is set,
                // or parameter 8 or 9 is zero. For example, 3, 2, 5, 1 gives no fault, while
                // changing the first value to 2 gives a fault.
                fault_ = (p1 & 1) == 0 || (p6 & 1) == 1 || p8 == 0 || p9 == 0;
            }
        } else {
            fault_ = false;
        }
        // Copied into locals so the lambda captures values, not this.
        const int32_t errorCode = errorCode_, errorCount = errorCount_;
        const bool fault = fault_;

        int32_t hardwareId = TCNDevice::kUnknownHardwareId;
        clearReadings(idEntry);
        // The identifier stays kUnknownHardwareId when the thread is stopping, the request fails
        // or the value is not integer-like.
        if (!Terminated() && session.get(idEntry) == 0 && idEntry[0].isIntegerLike())
            hardwareId = static_cast<int32_t>(idEntry[0].readInteger);

        if (Terminated()) break;
        TCNDevice* record = record_;
        const int readingKind = kind;
        Synchronize([record, description, location, readingKind, errorCode, errorCount, hardwareId, fault]() {
            record->ApplyDeviceStatus(description, location, readingKind, errorCode, errorCount,
                                      hardwareId, fault);
        });
        // The record receives the kind this pass was built for; the kind from the new description
        // shapes the next pass.
        kind = KindFromDescription(description);
        SleepFor(std::chrono::milliseconds(g_afterReadingMs.load()));
    }
    session.close();
}
