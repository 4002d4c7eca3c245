// The device poll thread a device object may start (panels never do): every
// 4 s it reads the unit's description and MAC in one GET and hands both to its
// owner. One class for every plug-in; the plug-ins differ only in the texts,
// in what a lost session or a failed GET does, and in the wait.
#pragma once

#include "DspDeviceCore.h"
#include "PollThread.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>

struct TDevicePollVariant {
    enum class OnFailedGet {
        Report,    // fatal report, then the thread ends (it would otherwise hammer the unit)
        Silent,    // nothing handed over; the next poll after the usual wait
        HandOver,  // the texts kept so far are handed over again, then the wait
    };
    const char* className;
    const char* sessionFailText;   // empty: no session ends the thread quietly
    const char* getFailText;
    OnFailedGet onFailedGet;
    std::chrono::milliseconds slice;
    int slices;

    // By plug-in name ("PravikK8", "ZunderV2", "Sollux" ...); nullptr for an
    // unknown one.
    static const TDevicePollVariant* ForPlugin(const std::string& plugin);
};

class TDevicePollThread : public TPanelPollThread {
public:
    using InfoHandler = std::function<void(const std::string& description, const std::string& mac)>;
    // FATAL (the device object's reporter, i.e. its form's TerminateApp)
    // receives the variant's reports on the user-interface thread.
    TDevicePollThread(std::string address, const TDevicePollVariant& variant, InfoHandler handler,
                      TFatalReporter fatal = {});
    ~TDevicePollThread() override;

    // What a device object's constructor does with its poll-thread flag: a
    // running thread for PLUGIN when it is asked for outside demo mode,
    // nothing otherwise. Destroying it stops and joins it.
    static std::unique_ptr<TDevicePollThread> StartFor(bool asked, bool demo, const std::string& address,
                                                       const std::string& plugin, InfoHandler handler,
                                                       TFatalReporter fatal);

protected:
    bool Prepare() override { return true; }
    void Cycle() override;

private:
    const TDevicePollVariant& variant_;
    InfoHandler handler_;
    std::unique_ptr<QObject> receiver_;   // lives on the user-interface thread
    std::string description_, mac_;
    bool read_ = false;   // a GET has succeeded: only then are there texts to hand over
};
