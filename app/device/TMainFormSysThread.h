// One-shot reader of a device's System page: contact and location, and
// unless the device is a partner controller also persistence and the serial
// bridge settings, in one GET.
#pragma once

#include "platform/thread/thread.h"

#include <cstdint>
#include <string>

struct TSysReadResult {
    int status = 0;          // 0 or the SNMP / request error
    std::string location;
    std::string contact;
    int32_t persistence = 0;
    std::string txMac;       // 12 upper-case hex digits, or empty
    std::string rxMac;
    int32_t baudRate = 0;
    int32_t bridgeEnable = 0;
};

class TMainFormSysThread : public TThread {
public:
    TMainFormSysThread(const std::string& ipAddress, bool demo, bool partner);
    ~TMainFormSysThread() override;

    const std::string& IPAddress() const { return ipAddress_; }
    bool Demo() const { return demo_; }
    bool Partner() const { return partner_; }
    // Complete once the thread has ended (read it from the termination handler).
    const TSysReadResult& Result() const { return result_; }
    // Cancels the read (between requests) and waits for it.
    void Stop();

    static constexpr int kTimeoutMs = 50;
    static constexpr int kRetries = 3;

protected:
    void Execute() override;

private:
    std::string ipAddress_;
    bool demo_;
    bool partner_;
    TSysReadResult result_;
};
