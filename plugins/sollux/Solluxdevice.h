// TSolluxDevice: one Sollux 18/6 unit as its panel reads and writes it, over
// two agents: the CobraNet interface (the DSP objects of "Sollux[DSP].xml"
// and the CobraNet MIB) and the host processor (presets, analog I/O word,
// identify, rooms and wall controls under 1.3.6.1.3.300). The strips' reads
// and writes are the family's (TStripUnit); crosspoint and analog I/O words
// come composed by the caller. Every operation returns 0 or an error code; a read fills its array
// only on success.
#pragma once

#include "DspDeviceCore.h"
#include "SolluxRecords.h"
#include "StripUnit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TDevicePollThread;

// Host processor room data.
struct TRoomSetup {
    int32_t combination = 0;
    int32_t count = 0;
    QString names[4];
};

class TSolluxDevice : public TStripUnit {
public:
    static constexpr int kTableSize = 408;
    static constexpr char kDescriptionFile[] = "Sollux[DSP].xml";
    static constexpr int kHostAgent = 1;
    static constexpr int kRoomNameLength = 20;

    // A local interface's address and mask (host order).
    struct Network {
        uint32_t address = 0;
        uint32_t mask = 0;
    };
    struct Settings {
        bool demo = false;          // no session: nothing is ever sent, to either agent
        QString folder;             // of the description file; empty: the plug-in's folder
        TFatalReporter fatal;       // the panel's TerminateApp
        // This computer's interfaces, which judge the host address; none:
        // the system's (LocalNetworks).
        std::function<std::vector<Network>()> localNetworks = {};
    };
    // ADDRESS: the CobraNet interface's dotted address.
    TSolluxDevice(const std::string& address, bool pollThread, Settings settings);
    ~TSolluxDevice();

    std::string GetIPAddress() const { return cn_.Address(); }
    std::string GetArmIPAddress() const { return armAddress_; }
    void SetDeviceInfo(const std::string& description, const std::string& mac);
    const std::string& Description() const { return description_; }

    // Single objects: agent 1 the host processor, any other the CobraNet
    // interface; the manager's code (40 for a time-out) when a request went
    // unanswered, 5 for any other failure of its own.
    int GetIntegerOID(int agent, const std::string& oid);
    int SetIntegerOID(int agent, const std::string& oid, int32_t value);
    int32_t LastValue() const { return lastValue_; }

    // DSP reads.
    int GetLocalInputChannelData(int channel, int32_t w[11]) { return GetInputStripWords(channel, w); }
    int GetLocalOutputChannelData(int output, int32_t w[11]) { return GetOutputStripWords(output, w); }
    int GetCrosspointData(int pair, int32_t w[36]);

    // DSP writes (the strips' own come from TStripUnit).
    int SetCrosspointData(const int32_t w[108], int pair);

    // Host processor.
    // Its firmware version's two numbers.
    int GetHostVersion(int32_t v[2]);
    int GetAudioGain(int32_t* word);
    int SetAudioGain(int32_t word);
    int GetPresetStatus(int32_t* status);
    int SetPreset(int preset, int command);
    int GetRemoteAssignment(int address, int32_t* word);
    int SetRemoteAssignment(int address, int32_t word);
    int SetIdentify(int address);
    int ClearIdentify();
    int SetRemoteVolume(int target, int32_t dB);
    int GetRemoteRoomSetup(TRoomSetup& setup);
    int SetRemoteRoomSetup(TRoomSetup setup);

    bool Abandoned() const { return cn_.Abandoned(); }
    bool HasHostSession() const { return host_ && !host_->Abandoned() && !host_->Demo(); }
    // Why the host processor is not used (a warning for the panel, naming
    // the address it refused, or saying that the unit refused to give it);
    // empty when it is, or while its address is still to be read.
    const QString& HostRefusal() const { return hostRefusal_; }
    // The host processor's address is not known yet: its read at
    // construction went unanswered or was refused. It is read again
    // (ReadHostAddress).
    bool HostAddressPending() const { return hostPending_; }
    // ReadHostAddress's result when the unit names no host processor (both
    // address words read 0): the address stays unknown.
    static constexpr int kNoHostWord = kRefusedWord;
    // Reads the host processor's address again while it is pending: 0 once
    // it is known (the host session is then open, or HostRefusal says why
    // not), kNoHostWord while the unit names none, else the result of the
    // read that failed; the address stays pending on every failure.
    int ReadHostAddress();
    // The CobraNet firmware version's two numbers, from the CobraNet agent.
    int GetCobraNetVersion(int32_t v[2]);
    // Every resolved identifier in lookup order (for checks).
    std::vector<std::string> Table() const;

    // A host address word of the unit's as a dotted address: bits 16-23,
    // 24-31, 0-7, 8-15.
    static std::string HostAddressText(uint32_t word);
    // Why HOST may not be the host processor of a unit at DEVICE ("it is ...");
    // empty when it may: a plausible unicast address that is none of this
    // computer's own (LOCAL's or its loopback's), inside the network
    // through which this computer reaches the unit (of the LOCAL interfaces
    // that hold the unit, the one with the longest prefix) when there is one.
    static QString HostAddressRefusal(uint32_t host, uint32_t device, const std::vector<Network>& local);
    static bool HostAddressAccepted(uint32_t host, uint32_t device, const std::vector<Network>& local) {
        return HostAddressRefusal(host, device, local).isEmpty();
    }
    static std::vector<Network> LocalNetworks();

    static constexpr char kStaticHostWord[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.5";
    static constexpr char kDynamicHostWord[] = ".1.3.6.1.4.1.2680.1.3.3.3.1.2.7";
    static constexpr char kCobraNetMajor[] = ".1.3.6.1.4.1.2680.1.3.3.1.1.0";
    static constexpr char kCobraNetMinor[] = ".1.3.6.1.4.1.2680.1.3.3.1.2.0";

private:
    std::vector<TDspDeviceCore::Lookup> lookupOrder();
    void learnHostAddress();
    // The unit's host address word (the static one, else the dynamic one).
    int readHostWord(int32_t* word);
    // WORD (not 0) as the host processor's address: accepted (its session
    // opened) or refused.
    void takeHostWord(int32_t word);
    void fatal(const QString& text);
    TDspDeviceCore* agent(int which);

    TFatalReporter fatal_;
    TDspDeviceCore cn_;
    std::unique_ptr<TDspDeviceCore> host_;
    std::string armAddress_ = "0.0.0.0";
    QString hostRefusal_;
    bool hostPending_ = false;
    Settings settings_;
    std::string description_ = "0";
    std::string mac_;
    int32_t lastValue_ = 0;
    std::unique_ptr<TDevicePollThread> pollThread_;
};
