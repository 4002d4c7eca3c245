#include "app/device/TCNDevice.h"

#include "app/device/DeviceSnmp.h"
#include "app/device/SolluxHostProbe.h"
#include "app/device/TCNDeviceThread.h"
#include "app/device/TMainFormBundleThread.h"

#include <QObject>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

using halvane::device::DeviceSession;
using halvane::device::VarEntry;
namespace dv = halvane::device;

namespace {

const char* const kStaticIpOid = ".1.3.6.1.4.1.2680.1.1.9.2.1.0";
const char* const kFirmwareMajorOid = ".1.3.6.1.4.1.2680.1.3.3.1.1.0";
const char* const kFirmwareMinorOid = ".1.3.6.1.4.1.2680.1.3.3.1.2.0";
const char* const kBridgeTxMacOid = ".1.3.6.1.4.1.2680.1.1.10.1.7.0";
const char* const kBridgeRxMacOid = ".1.3.6.1.4.1.2680.1.1.10.1.4.0";
const char* const kBridgeBaudOid = ".1.3.6.1.4.1.2680.1.1.10.1.2.0";
const char* const kBridgeStateOid = ".1.3.6.1.4.1.2680.1.1.10.1.1.0";
const char* const kRateControlOid = ".1.3.6.1.4.1.2680.1.1.3.6.1.0";

constexpr int kSessionTimeoutMs = 100;
constexpr int kSessionRetries = 3;

std::string rxBundleOid(int r) { return ".1.3.6.1.4.1.2680.1.1.6.1.1.2." + std::to_string(r); }
std::string rxSubmapOid(int r, int c) {
    return ".1.3.6.1.4.1.2680.1.1.6.2.1.2." + std::to_string(r) + "." + std::to_string(c);
}
std::string txColumnOid(int column, int t) {
    return ".1.3.6.1.4.1.2680.1.1.7.1.1." + std::to_string(column) + "." + std::to_string(t);
}
std::string txBundleOid(int t) { return txColumnOid(2, t); }
std::string txSubmapOid(int t, int c) {
    return ".1.3.6.1.4.1.2680.1.1.7.2.1.2." + std::to_string(t) + "." + std::to_string(c);
}
std::string txSubformatOid(int t, int c) {
    return ".1.3.6.1.4.1.2680.1.1.7.2.1.3." + std::to_string(t) + "." + std::to_string(c);
}

std::atomic<bool> g_loopbackPeersAllowed{false};
// Address and mask of the chosen adapter in one word each; mask 0: none.
std::atomic<uint64_t> g_adapterNetwork{0};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Twelve hexadecimal digits to six octets; false for any other text.
bool macTextToOctets(const std::string& text, std::string& octets) {
    if (text.size() != 12) return false;
    octets.clear();
    for (size_t i = 0; i < 12; i += 2) {
        int hi = 0, lo = 0;
        auto nibble = [](char c, int& v) {
            if (c >= '0' && c <= '9') { v = c - '0'; return true; }
            if (c >= 'a' && c <= 'f') { v = c - 'a' + 10; return true; }
            if (c >= 'A' && c <= 'F') { v = c - 'A' + 10; return true; }
            return false;
        };
        if (!nibble(text[i], hi) || !nibble(text[i + 1], lo)) return false;
        octets.push_back(static_cast<char>((hi << 4) | lo));
    }
    return true;
}

int clampCount(int32_t n) { return std::clamp<int32_t>(n, 0, TCNDevice::kMaxBundles); }

}  // namespace

struct TCNDevice::Private {
    TFatalReport fatal;
    bool fatalReported = false;
    DeviceSession session;
    std::unique_ptr<TCNDeviceThread> thread;
    bool threadPaused = false;
    // Why the status thread is not running (the system refused it); empty
    // while it runs. Reading the error text, as each pass does, tries again.
    std::string startFailure;
    // Threads that asked an earlier address (status thread, host probe,
    // bundle reader), told to end and freed once they have: an address change
    // never waits on a request in progress. Their hand-overs are dropped.
    std::vector<std::unique_ptr<TThread>> retired;
    std::unique_ptr<TSolluxHostProbe> probe;
    std::function<void()> onHostAnswered;
    std::unique_ptr<TMainFormBundleThread> reader;
    bool readerStarted = false;
    uint64_t readerGeneration = 0;  // tells a current reader's result from a stale one
    bool readerNeedsRun = false;   // the last reader got no answer at all
    bool readerDone = false;       // the current reader's counts have been taken
};

TCNDevice::TCNDevice(const std::string& ipAddress, const std::string& macAddress, TFatalReport fatal)
    : d(std::make_unique<Private>()), ipAddress_(ipAddress), macAddress_(macAddress) {
    d->fatal = std::move(fatal);
    startStatusThread();
    buildBundleReader();
}

TCNDevice::~TCNDevice() {
    RequestStop();
    d->probe.reset();
    stopStatusThread();
    if (d->reader) d->reader->Stop();
    d->reader.reset();
    d->retired.clear();
    d->session.close();
}

// --- life ---------------------------------------------------------------------

void TCNDevice::openSession() {
    // "0.0.0.0" means the unit has no address yet: there is nobody to talk to.
    if (ipAddress_ == "0.0.0.0") {
        d->session.close();
        return;
    }
    // Opened on the first request: most units of a long list are never asked
    // anything by the window, and each session holds a socket.
    if (d->session.isOpen()) return;
    d->session.open(ipAddress_, kSessionTimeoutMs, kSessionRetries);
}

void TCNDevice::startStatusThread() {
    if (!d->thread) d->thread = std::make_unique<TCNDeviceThread>(this, ipAddress_);
    d->threadPaused = false;
    d->startFailure = "no thread could be started";
    d->thread->Resume();  // throws when the system refuses a thread
    d->startFailure.clear();
}

bool TCNDevice::tryStartStatusThread() {
    try {
        startStatusThread();
    } catch (const std::exception& ex) {
        if (*ex.what()) d->startFailure = ex.what();
        return false;
    }
    return true;
}

const std::string& TCNDevice::StatusStartFailure() const { return d->startFailure; }

void TCNDevice::stopStatusThread() {
    if (!d->thread) return;
    d->thread->Stop();
    d->thread.reset();
}

void TCNDevice::RequestStop() {
    if (d->thread) d->thread->Terminate();
    for (auto& t : d->retired) t->Terminate();
    if (d->probe) d->probe->Terminate();
    if (d->reader) d->reader->Terminate();
}

void TCNDevice::buildBundleReader() {
    d->reader = std::make_unique<TMainFormBundleThread>(ipAddress_, false);
    d->readerStarted = false;
    const uint64_t generation = ++d->readerGeneration;
    // Handed over by the reader's Synchronize, which the record always
    // outlives: it stops the reader before it goes, and a stopped reader's
    // hand-overs are dropped.
    d->reader->SetOnDone(
        [this, generation](const TBundleReadResult& result) { bundleReaderDone(generation, result); });
}

void TCNDevice::discardBundleReader() {
    if (!d->reader) return;
    // A running reader is cancelled and freed once it has ended; one that
    // never ran or has ended is freed now.
    if (d->readerStarted && d->reader->IsRunning())
        retire(std::move(d->reader));
    else
        d->reader->Stop();
    d->reader.reset();
    d->readerStarted = false;
}

void TCNDevice::retire(std::unique_ptr<TThread> thread) {
    std::erase_if(d->retired, [](const std::unique_ptr<TThread>& t) { return t->Finished(); });
    thread->Terminate();
    d->retired.push_back(std::move(thread));
}

void TCNDevice::startBundleReader() {
    if (!d->reader || d->readerStarted) {
        discardBundleReader();
        buildBundleReader();
    }
    d->readerStarted = true;
    d->readerNeedsRun = false;
    d->readerDone = false;
    try {
        d->reader->Start();
    } catch (const std::exception&) {
        // No thread to be had now (this runs in a hand-over, which must not
        // throw): a later reading tries again.
        d->readerStarted = false;
        d->readerNeedsRun = true;
    }
}

void TCNDevice::bundleReaderDone(uint64_t generation, const TBundleReadResult& result) {
    if (generation != d->readerGeneration) return;  // a reader replaced meanwhile
    transmitterCount_ = clampCount(result.transmitterCount);
    receiverCount_ = clampCount(result.receiverCount);
    // A unit that did not answer at all may be asked again on a later reading.
    d->readerNeedsRun = !result.answered;
    d->readerDone = true;
}

bool TCNDevice::BundleReaderRunning() const {
    return d->reader && d->readerStarted && d->reader->IsRunning();
}

TCNDeviceThread* TCNDevice::StatusThread() const { return d->thread.get(); }

void TCNDevice::ApplyDeviceStatus(const std::string& description, const std::string& location,
                                  int kind, int32_t errorCode, int32_t errorCount,
                                  int32_t hardwareId, bool fault) {
    // A reader whose counts were taken has ended: its thread (and stack) go
    // now rather than with the record, which may live for the whole run.
    if (d->reader && d->readerStarted && d->readerDone && d->reader->Finished()) {
        d->reader->Stop();
        d->reader.reset();
        d->readerStarted = false;
    }
    description_ = description;
    location_ = location;
    partnerController_ = IsPartnerControllerText(description);
    solluxUnit_ = IsSolluxText(description);

    if (takeBaseline_ && kind != 0) {
        errorBaseline_ = errorCount;
        takeBaseline_ = false;
    }
    const int64_t shown = static_cast<int64_t>(errorCount) - errorBaseline_;
    errorText_ = std::to_string(errorCode & 0xFF) + " / " + std::to_string(shown);

    fault_ = fault;

    if (receiverCount_ == 0 && transmitterCount_ == 0 && !partnerController_) {
        if (hardwareId_ == kUnknownHardwareId) {
            const int cls = ClassifyHardwareId(hardwareId);
            if (cls != 0) {
                hardwareId_ = hardwareId;
                userDSP_ = (cls == 2);
                startBundleReader();
            }
        } else if (d->readerNeedsRun && !BundleReaderRunning()) {
            startBundleReader();
        }
    }
}

void TCNDevice::resumeStatusThread() {
    if (!d->startFailure.empty()) {
        tryStartStatusThread();
        return;
    }
    if (d->thread && d->threadPaused) {
        d->thread->Resume();
        d->threadPaused = false;
    }
}

bool TCNDevice::StatusThreadPaused() const { return d->threadPaused; }

void TCNDevice::ResetErrorBaseline() { takeBaseline_ = true; }

void TCNDevice::MarkLost() {
    lost_ = true;
    // A thread still to be started starts when the unit is found again.
    if (d->thread && !d->threadPaused && d->startFailure.empty()) {
        // Not waiting for it to park: a lost unit's request runs into its
        // time-outs, and the window must not wait for them.
        d->thread->RequestPause();
        d->threadPaused = true;
    }
}

void TCNDevice::MarkFound() {
    lost_ = false;
    resumeStatusThread();
}

const std::string& TCNDevice::GetErrorText() {
    if (!lost_) resumeStatusThread();
    return errorText_;
}

void TCNDevice::ChangeDeviceAddress(const std::string& ipAddress, bool setOnDevice) {
    // The new address is set through the old one.
    if (setOnDevice) SetIPOID(kStaticIpOid, ipAddress);
    ipAddress_ = ipAddress;
    d->session.close();  // the next request opens it for the new address
    // The old threads may be waiting on the old address: each is told to end
    // and freed later, once it has. One that never ran goes now.
    if (d->thread && d->thread->Started())
        retire(std::move(d->thread));
    else
        stopStatusThread();
    if (d->probe) retire(std::move(d->probe));
    description_ = "0";
    location_ = "0";
    errorText_ = "/";
    // The old reader is bound to the old address: cancel it. Counts and the
    // hardware id stay; a unit whose counts were never read gets a fresh try.
    const bool countsUnknown = receiverCount_ == 0 && transmitterCount_ == 0;
    discardBundleReader();
    buildBundleReader();
    if (countsUnknown && hardwareId_ != kUnknownHardwareId) d->readerNeedsRun = true;
    // Last, with the record already in step with the new address: a thread
    // the system refuses now is tried again when the error text is next read.
    tryStartStatusThread();
}

bool TCNDevice::ProbeSolluxController() {
    if (!solluxUnit_ || hostProcessorReachable_ || d->fatalReported) return hostProcessorReachable_;
    if (ipAddress_ == "0.0.0.0") return false;
    // One probe at a time; a finished one that got no answer makes room.
    if (d->probe && !d->probe->Finished()) return false;
    // A finished probe's answer may still wait in the queue; replacing the
    // probe drops that hand-over, so its result is taken here.
    if (d->probe && d->probe->Answered()) hostProbeDone(true);
    d->probe.reset();
    if (hostProcessorReachable_) return true;
    d->probe = std::make_unique<TSolluxHostProbe>(ipAddress_, [this](bool answered) { hostProbeDone(answered); });
    try {
        d->probe->Resume();
    } catch (const std::exception&) {
        d->probe.reset();  // tried again on the next pass
    }
    return false;
}

bool TCNDevice::HostProbeRunning() const { return d->probe && !d->probe->Finished(); }

void TCNDevice::hostProbeDone(bool answered) {
    if (!answered || hostProcessorReachable_) return;
    hostProcessorReachable_ = true;
    if (d->onHostAnswered) d->onHostAnswered();
}

void TCNDevice::SetOnHostProcessorAnswered(std::function<void()> callback) {
    d->onHostAnswered = std::move(callback);
}

// --- requests -----------------------------------------------------------------

int TCNDevice::send(std::vector<VarEntry>& entries, bool isSet, const char* fatalText) {
    if (d->fatalReported) {
        lastStatus_ = dv::kInvalidSession;
        return lastStatus_;
    }
    bool buildFailed = false;
    openSession();
    lastStatus_ = isSet ? d->session.set(entries, &buildFailed) : d->session.get(entries, &buildFailed);
    if (buildFailed && fatalText) {
        d->fatalReported = true;
        if (d->fatal) d->fatal(fatalText);
    }
    return lastStatus_;
}

int TCNDevice::GetIntegerOID(const std::string& oid, int32_t& value) {
    std::vector<VarEntry> entries{VarEntry::get(oid)};
    if (send(entries, false) != 0) {
        value = 0;
    } else if (entries[0].isIntegerLike()) {
        value = static_cast<int32_t>(entries[0].readInteger);
    }
    return lastStatus_;
}

int TCNDevice::SetIntegerOID(const std::string& oid, int32_t value) {
    std::vector<VarEntry> entries{VarEntry::integerSet(oid, value)};
    return send(entries, true);
}

int TCNDevice::GetIPOID(const std::string& oid) {
    std::vector<VarEntry> entries{VarEntry::get(oid)};
    valueText_.clear();
    if (send(entries, false) != 0) return lastStatus_;
    const auto& raw = entries[0].readOctets;
    if (entries[0].readType != 64 || raw.size() != 4) {
        // Anything but four octets is no address: never report it as one.
        lastStatus_ = dv::kRequestFailed;
        return lastStatus_;
    }
    valueText_ = std::to_string(raw[0]) + "." + std::to_string(raw[1]) + "." +
                 std::to_string(raw[2]) + "." + std::to_string(raw[3]);
    return lastStatus_;
}

int TCNDevice::SetIPOID(const std::string& oid, const std::string& dotted) {
    uint32_t address = 0;
    if (!dv::parseDotted(dotted, address)) {
        // Sending 0.0.0.0 for a bad text would clear the unit's address.
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries{VarEntry::ipSet(oid, address)};
    return send(entries, true, "SetIPOID: List creation failure");
}

int TCNDevice::SetStringOID(const std::string& oid, const std::string& text) {
    std::vector<VarEntry> entries{VarEntry::octetSet(oid, text)};
    return send(entries, true, "SetStringOID: List creation failure");
}

int TCNDevice::GetFirmwareVersion() {
    valueText_.clear();
    std::string parts[2];
    const char* oids[2] = {kFirmwareMajorOid, kFirmwareMinorOid};
    for (int i = 0; i < 2; ++i) {
        std::vector<VarEntry> entries{VarEntry::get(oids[i])};
        if (send(entries, false) != 0) return lastStatus_;
        if (!entries[0].isIntegerLike()) {
            lastStatus_ = dv::kRequestFailed;
            return lastStatus_;
        }
        parts[i] = std::to_string(entries[0].readInteger);
    }
    valueText_ = parts[0] + "." + parts[1];
    return lastStatus_;
}

int TCNDevice::ConfigureSerialBridge(int bridgeState, int baudRate,
                                     const std::string& txMac, const std::string& rxMac) {
    std::string txOctets, rxOctets;
    if (!macTextToOctets(txMac, txOctets) || !macTextToOctets(rxMac, rxOctets)) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries{
        VarEntry::octetSet(kBridgeTxMacOid, txOctets),
        VarEntry::octetSet(kBridgeRxMacOid, rxOctets),
        VarEntry::integerSet(kBridgeBaudOid, baudRate),
        VarEntry::integerSet(kBridgeStateOid, bridgeState),
    };
    return send(entries, true, "ConfigureSerialBridge: List creation error");
}

// --- bundle tables --------------------------------------------------------------

int TCNDevice::GetBundles(std::span<int32_t> values, int which) {
    const int rxN = (which == 1 || which == 3) ? clampCount(receiverCount_) : 0;
    const int txN = (which == 2 || which == 3) ? clampCount(transmitterCount_) : 0;
    if (rxN + txN == 0) {
        lastStatus_ = dv::kGenErr;
        return lastStatus_;
    }
    const size_t rxBase = 0;
    const size_t txBase = (which == 2) ? 0 : kMaxBundles;
    if (values.size() < (which == 3 ? 2u * kMaxBundles : size_t(kMaxBundles))) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries;
    for (int r = 1; r <= rxN; ++r) entries.push_back(VarEntry::get(rxBundleOid(r)));
    for (int t = 1; t <= txN; ++t) entries.push_back(VarEntry::get(txBundleOid(t)));
    if (send(entries, false) != 0) return lastStatus_;
    if (which == 1 || which == 3)
        for (int r = 0; r < kMaxBundles; ++r)
            values[rxBase + r] = r < rxN ? static_cast<int32_t>(entries[r].readInteger) : 0;
    if (which == 2 || which == 3)
        for (int t = 0; t < kMaxBundles; ++t)
            values[txBase + t] = t < txN ? static_cast<int32_t>(entries[rxN + t].readInteger) : 0;
    return lastStatus_;
}

int TCNDevice::SetBundles(std::span<const int32_t> values, int which) {
    const int rxN = (which == 1 || which == 3) ? clampCount(receiverCount_) : 0;
    const int txN = (which == 2 || which == 3) ? clampCount(transmitterCount_) : 0;
    if (rxN + txN == 0) {
        lastStatus_ = dv::kGenErr;
        return lastStatus_;
    }
    if (values.size() < size_t(rxN + txN)) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries;
    size_t k = 0;
    for (int r = 1; r <= rxN; ++r) entries.push_back(VarEntry::integerSet(rxBundleOid(r), values[k++]));
    for (int t = 1; t <= txN; ++t) entries.push_back(VarEntry::integerSet(txBundleOid(t), values[k++]));
    return send(entries, true);
}

int TCNDevice::GetTxSetup(std::span<int32_t> values) {
    const int txN = clampCount(transmitterCount_);
    if (values.size() < 1u + 3u * kMaxBundles) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries{VarEntry::get(kRateControlOid)};
    for (int column : {5, 10, 11})
        for (int t = 1; t <= txN; ++t) entries.push_back(VarEntry::get(txColumnOid(column, t)));
    if (send(entries, false) != 0) return lastStatus_;
    values[0] = static_cast<int32_t>(entries[0].readInteger);
    for (int col = 0; col < 3; ++col)
        for (int t = 0; t < kMaxBundles; ++t)
            values[1 + col * kMaxBundles + t] =
                t < txN ? static_cast<int32_t>(entries[1 + col * txN + t].readInteger) : 0;
    return lastStatus_;
}

int TCNDevice::SetTxSetup(std::span<const int32_t> values) {
    const int txN = clampCount(transmitterCount_);
    if (values.size() < size_t(1 + 3 * txN)) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries{VarEntry::integerSet(kRateControlOid, values[0])};
    size_t k = 1;
    for (int column : {5, 10, 11})
        for (int t = 1; t <= txN; ++t) entries.push_back(VarEntry::integerSet(txColumnOid(column, t), values[k++]));
    return send(entries, true);
}

int TCNDevice::GetSubmap(std::span<int32_t> values, int index, int kind) {
    if (kind != 1 && kind != 2) {
        lastStatus_ = dv::kGenErr;
        return lastStatus_;
    }
    if (values.size() < size_t(kMaxBundles) || index < 0) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries;
    for (int c = 1; c <= kMaxBundles; ++c)
        entries.push_back(VarEntry::get(kind == 1 ? rxSubmapOid(index + 1, c) : txSubmapOid(index + 1, c)));
    if (send(entries, false) != 0) return lastStatus_;
    for (int c = 0; c < kMaxBundles; ++c) values[c] = static_cast<int32_t>(entries[c].readInteger);
    return lastStatus_;
}

int TCNDevice::SetSubmap(std::span<const int32_t> values, int index, int kind) {
    if (kind != 1 && kind != 2) {
        lastStatus_ = dv::kGenErr;
        return lastStatus_;
    }
    if (values.size() < size_t(kMaxBundles) || index < 0) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    std::vector<VarEntry> entries;
    for (int c = 1; c <= kMaxBundles; ++c)
        entries.push_back(VarEntry::integerSet(
            kind == 1 ? rxSubmapOid(index + 1, c) : txSubmapOid(index + 1, c), values[c - 1]));
    return send(entries, true);
}

int TCNDevice::setTxTable(std::span<const int32_t> values, bool subformats) {
    // Each call reports its own outcome, not what an earlier request left.
    lastStatus_ = 0;
    const int txN = clampCount(transmitterCount_);
    if (values.size() < size_t(kMaxBundles * txN)) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    for (int t = 1; t <= txN && lastStatus_ == 0; ++t) {
        std::vector<VarEntry> entries;
        for (int c = 1; c <= kMaxBundles; ++c)
            entries.push_back(VarEntry::integerSet(subformats ? txSubformatOid(t, c) : txSubmapOid(t, c),
                                                   values[kMaxBundles * (t - 1) + (c - 1)]));
        send(entries, true);
    }
    return lastStatus_;
}

int TCNDevice::SetTxSubmaps(std::span<const int32_t> values) { return setTxTable(values, false); }
int TCNDevice::SetTxSubformats(std::span<const int32_t> values) { return setTxTable(values, true); }

int TCNDevice::GetTxSubformats(std::span<int32_t> values) {
    lastStatus_ = 0;
    const int txN = clampCount(transmitterCount_);
    if (values.size() < size_t(kMaxBundles * txN)) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    for (int t = 1; t <= txN && lastStatus_ == 0; ++t) {
        std::vector<VarEntry> entries;
        for (int c = 1; c <= kMaxBundles; ++c) entries.push_back(VarEntry::get(txSubformatOid(t, c)));
        if (send(entries, false) != 0) break;
        for (int c = 0; c < kMaxBundles; ++c)
            values[kMaxBundles * (t - 1) + c] = static_cast<int32_t>(entries[c].readInteger);
    }
    return lastStatus_;
}

int TCNDevice::GetSubmapEntry(bool transmitter, int index, int entry, int32_t& value) {
    if (index < 0 || entry < 0) {
        lastStatus_ = dv::kInvalidList;
        return lastStatus_;
    }
    return GetIntegerOID(transmitter ? txSubmapOid(index + 1, entry + 1) : rxSubmapOid(index + 1, entry + 1),
                         value);
}

// --- helpers ------------------------------------------------------------------

int TCNDevice::ClassifyHardwareId(int32_t id) {
    static const int32_t recognised[] = {
        1, 2, 3, 4, 5, 18100, 18101, 18102, 18110, 18111, 18112, 49610, 49611, 49612,
        181001, 181011, 181021, 181101, 181111, 181121, 496101, 496111, 496121};
    static const int32_t userDsp[] = {6911, 6918, 6965, 39824, 39826, 39829};
    if (std::find(std::begin(userDsp), std::end(userDsp), id) != std::end(userDsp)) return 2;
    if (std::find(std::begin(recognised), std::end(recognised), id) != std::end(recognised)) return 1;
    return 0;
}

bool TCNDevice::IsPartnerControllerText(const std::string& description) {
    return startsWith(description, "Vexholt MOVC") || startsWith(description, "Vexholt Dravnet-Switch");
}

bool TCNDevice::IsSolluxText(const std::string& description) {
    return startsWith(description, "Quenlor Vida Sollux 18/6");
}

std::string TCNDevice::HostWordToAddress(uint32_t word) {
    return std::to_string((word >> 16) & 0xFF) + "." + std::to_string((word >> 24) & 0xFF) + "." +
           std::to_string(word & 0xFF) + "." + std::to_string((word >> 8) & 0xFF);
}

bool TCNDevice::IsPlausibleUnicastHost(const std::string& dotted) {
    uint32_t a = 0;
    if (!dv::parseDotted(dotted, a)) return false;
    const uint32_t top = a >> 24;
    if (top == 0) return false;                 // "this network"
    if (top >= 224) return false;               // multicast, reserved, broadcast
    if (top == 127) return g_loopbackPeersAllowed.load();
    return true;
}

void TCNDevice::SetLoopbackPeersAllowed(bool allowed) { g_loopbackPeersAllowed.store(allowed); }

void TCNDevice::SetAdapterNetwork(uint32_t address, uint32_t mask) {
    g_adapterNetwork.store((uint64_t(address) << 32) | mask);
}

bool TCNDevice::IsHostProcessorAddressAllowed(const std::string& dotted) {
    uint32_t a = 0;
    if (!IsPlausibleUnicastHost(dotted) || !dv::parseDotted(dotted, a)) return false;
    const uint64_t net = g_adapterNetwork.load();
    const uint32_t address = uint32_t(net >> 32), mask = uint32_t(net);
    return mask != 0 && (a & mask) == (address & mask);
}
bool TCNDevice::LoopbackPeersAllowed() { return g_loopbackPeersAllowed.load(); }
