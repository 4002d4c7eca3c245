// The main program's record of one CobraNet device, keyed by its MAC address.
// It owns the device's SNMP session for the user-interface thread, the status
// thread that polls the device, and the one-shot reader of its bundle counts.
// Every operation runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <vector>

class TCNDeviceThread;
class TThread;
class TMainFormBundleThread;
struct TBundleReadResult;
namespace halvane::device { struct VarEntry; }

// Receives the text of a fatal set-up failure (the caller shows it and ends
// the application). Handed over at construction so no form pointer is needed.
using TFatalReport = std::function<void(const std::string& text)>;

class TCNDevice {
public:
    // Hardware id while it is unknown.
    static constexpr int32_t kUnknownHardwareId = 0xFFFF;
    // Largest number of receivers or transmitters a unit has.
    static constexpr int kMaxBundles = 8;

    // Opens the session, starts the status thread and builds (without
    // starting) the bundle-count reader. Community and port come from the
    // settings. `fatal` may be empty; then fatal failures are only refused.
    TCNDevice(const std::string& ipAddress, const std::string& macAddress,
              TFatalReport fatal = {});
    ~TCNDevice();
    TCNDevice(const TCNDevice&) = delete;
    TCNDevice& operator=(const TCNDevice&) = delete;

    // --- life -----------------------------------------------------------------
    // One reading of the status thread (kind 0 first pass, 1 CobraNet device,
    // 2 partner amplifier, 3 partner controller or switch).
    void ApplyDeviceStatus(const std::string& description, const std::string& location,
                           int kind, int32_t errorCode, int32_t errorCount,
                           int32_t hardwareId, bool fault);
    void ResetErrorBaseline();
    void MarkLost();
    void MarkFound();
    // Stores the new address (first writing it as the static IP when asked),
    // reopens the session and restarts the status thread and the reader.
    // A status thread the system refuses leaves the texts reset and
    // StatusStartFailure() set; it is tried again when the error text is read.
    void ChangeDeviceAddress(const std::string& ipAddress, bool setOnDevice);
    // Probes a Sollux unit's host processor until it answers once; returns
    // whether it has answered. The probe runs on a thread of its own: this
    // never waits on the network, and an answer arrives later through
    // SetOnHostProcessorAnswered's callback.
    bool ProbeSolluxController();
    bool HostProbeRunning() const;
    // Runs on the user-interface thread when the host processor first answers.
    void SetOnHostProcessorAnswered(std::function<void()> callback);
    // Asks every thread of the record to end without waiting for them, so
    // that many records can be stopped together before they are destroyed.
    void RequestStop();

    // --- single-object requests (result: 0 or the SNMP / request error) -------
    int GetIntegerOID(const std::string& oid, int32_t& value);
    int SetIntegerOID(const std::string& oid, int32_t value);
    int GetIPOID(const std::string& oid);                 // result text in GetValueText()
    int SetIPOID(const std::string& oid, const std::string& dotted);
    int SetStringOID(const std::string& oid, const std::string& text);
    int GetFirmwareVersion();                             // "major.minor" in GetValueText()
    int ConfigureSerialBridge(int bridgeState, int baudRate,
                              const std::string& txMac, const std::string& rxMac);

    // --- bundle tables (r, t, c count from 1 on the wire) ---------------------
    // which: 1 receivers, 2 transmitters, 3 both. values: 16 elements, spread
    // (receivers 0-7, transmitters 8-15, or 0-7 when which is 2).
    int GetBundles(std::span<int32_t> values, int which);
    // values packed: receivers first, then transmitters, no gaps.
    int SetBundles(std::span<const int32_t> values, int which);
    // values: 25 elements: 0 rate control; 1-8 channel counts, 9-16 unicast
    // modes, 17-24 maximum unicast receivers of transmitters 1-8.
    int GetTxSetup(std::span<int32_t> values);
    // values: element 0, then the three columns packed by transmitter count.
    int SetTxSetup(std::span<const int32_t> values);
    // values: 8 elements; index from 0; kind 1 receiver, 2 transmitter.
    int GetSubmap(std::span<int32_t> values, int index, int kind);
    int SetSubmap(std::span<const int32_t> values, int index, int kind);
    // values: 64 elements, element 8*(t-1)+(c-1).
    int SetTxSubmaps(std::span<const int32_t> values);
    int GetTxSubformats(std::span<int32_t> values);
    int SetTxSubformats(std::span<const int32_t> values);
    int GetSubmapEntry(bool transmitter, int index, int entry, int32_t& value);

    // --- fields ---------------------------------------------------------------
    const std::string& GetDescription() const { return description_; }
    const std::string& GetLocation() const { return location_; }
    const std::string& GetIPAddress() const { return ipAddress_; }
    const std::string& GetMACAddress() const { return macAddress_; }
    // Reading the error text resumes a paused status thread unless the
    // device is lost, or starts one the system refused before.
    const std::string& GetErrorText();
    // Why the status thread does not run (the system refused it at an
    // address change); empty while it runs.
    const std::string& StatusStartFailure() const;
    bool IsLost() const { return lost_; }
    int32_t GetHardwareId() const { return hardwareId_; }
    int32_t GetReceiverCount() const { return receiverCount_; }
    int32_t GetTransmitterCount() const { return transmitterCount_; }
    bool HasUserDSP() const { return userDSP_; }
    bool HasFault() const { return fault_; }
    bool IsPartnerController() const { return partnerController_; }
    bool IsSolluxUnit() const { return solluxUnit_; }
    bool IsHostProcessorReachable() const { return hostProcessorReachable_; }
    const std::string& GetValueText() const { return valueText_; }
    int GetLastStatus() const { return lastStatus_; }

    // --- helpers shared with the threads and tests ----------------------------
    // Hardware-id table: 0 not recognised, 1 recognised, 2 recognised with a
    // user DSP.
    static int ClassifyHardwareId(int32_t hardwareId);
    static bool IsPartnerControllerText(const std::string& description);
    static bool IsSolluxText(const std::string& description);
    // Host-processor address word to dotted text (a = bits 16-23,
    // b = 24-31, c = 0-7, d = 8-15).
    static std::string HostWordToAddress(uint32_t word);
    // An address from a device is used as a peer only when it is a plausible
    // unicast host address. Loopback is refused unless allowed here (the
    // simulated units live on loopback).
    static bool IsPlausibleUnicastHost(const std::string& dotted);
    static void SetLoopbackPeersAllowed(bool allowed);
    static bool LoopbackPeersAllowed();
    // The chosen adapter's network (host order; mask 0: none chosen). A Sollux
    // host-processor address is contacted only when it is a plausible host
    // inside it. Safe from any thread.
    static void SetAdapterNetwork(uint32_t address, uint32_t mask);
    static bool IsHostProcessorAddressAllowed(const std::string& dotted);

    // The status thread and bundle-count reader, for tests and the window.
    TCNDeviceThread* StatusThread() const;
    bool StatusThreadPaused() const;
    // True while the bundle-count reader exists and has been started but not
    // yet handed back its counts.
    bool BundleReaderRunning() const;

private:
    void openSession();
    void startStatusThread();
    bool tryStartStatusThread();
    void stopStatusThread();
    void resumeStatusThread();
    void buildBundleReader();
    void discardBundleReader();
    void retire(std::unique_ptr<TThread> thread);
    void startBundleReader();
    void bundleReaderDone(uint64_t generation, const TBundleReadResult& result);
    void hostProbeDone(bool answered);
    int send(std::vector<halvane::device::VarEntry>& entries, bool isSet, const char* fatalText = nullptr);
    int setTxTable(std::span<const int32_t> values, bool subformats);

    struct Private;
    std::unique_ptr<Private> d;

    std::string description_ = "0";
    std::string location_ = "0";
    std::string ipAddress_;
    std::string macAddress_;
    std::string errorText_ = "/";
    bool lost_ = false;
    bool takeBaseline_ = true;
    int lastStatus_ = 0;
    int32_t hardwareId_ = kUnknownHardwareId;
    int32_t receiverCount_ = 0;
    int32_t transmitterCount_ = 0;
    int32_t errorBaseline_ = 0;
    bool userDSP_ = false;
    bool fault_ = false;
    bool partnerController_ = false;
    bool solluxUnit_ = false;
    bool hostProcessorReachable_ = false;
    std::string valueText_;
};
