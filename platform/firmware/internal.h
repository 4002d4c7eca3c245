// Declarations shared by the firmware component's sources; not for callers.
#pragma once

#include "firmware.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

struct SnmpMgrSession;

namespace firmware {

struct VersionData {
    uint16_t major = 0;
    uint16_t minor = 0;
    std::string name;
    std::vector<uint32_t> hardwareIds;
    std::string path;     // image file; empty for a version with no image
};

// The state of one job, shared by its handles and its worker.
struct JobCore {
    mutable std::mutex m;
    std::condition_variable cv;
    long done = kRunning;
    double percent = 0;
    std::string status;
    std::string error;
    Unit unit;
    bool cancelRequested = false;
    bool finished = false;   // the worker has returned

    void progress(double pct, std::string text);
    void setPercent(double pct);
    void succeed(std::string text);
    void fail(std::string why);
    void cancelled();
    bool cancelling() const;
    // Sleeps up to D; false (at once) when cancel is asked for.
    bool sleepFor(std::chrono::milliseconds d);
};

// Starts jobs on threads of their own and joins them; destroying it cancels
// the jobs still running and waits for them (each is bounded).
class JobRunner {
public:
    JobRunner() = default;
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // BODY runs on the new thread and must end the job (succeed, fail or
    // cancelled); one that returns or throws without doing so fails it.
    Job start(const std::string& threadName, std::string firstStatus, std::function<void(JobCore&)> body);

private:
    void reapFinished();
    std::mutex m_;
    std::vector<std::pair<std::shared_ptr<JobCore>, std::thread>> jobs_;
};

struct UpdaterCore {
    Config cfg;
    mutable std::mutex m;
    std::vector<Version> versions;      // folder order
    std::vector<std::string> problems;
    JobRunner runner;                   // last: joined first when the core goes

    static Version makeVersion(VersionData data);
};

struct UnitData {
    std::string ip;
    int64_t hardwareId = 0;
    uint16_t major = 0;
    uint16_t minor = 0;
    Version current;
    std::weak_ptr<UpdaterCore> owner;
};

// Dotted IPv4 of a single host: not 0.0.0.0, not a broadcast or multicast
// address.
bool plausibleUnicast(const std::string& ip);

// SNMP v1 to one unit, with the configured port, community and time-outs.
class SnmpLink {
public:
    SnmpLink(const Config& cfg, const std::string& ip, int timeoutMs, int retries);
    ~SnmpLink();
    SnmpLink(const SnmpLink&) = delete;
    SnmpLink& operator=(const SnmpLink&) = delete;

    // GET of integer-valued objects (INTEGER, Counter, Gauge). False with a
    // reason for no answer, an error status or a value of another type;
    // *timedOut tells a unit that did not answer.
    bool getIntegers(const std::vector<std::string>& oids, std::vector<int64_t>* values, std::string* error,
                     bool* timedOut = nullptr);
    bool setInteger(const std::string& oid, int32_t value, std::string* error);

private:
    ::SnmpMgrSession* session_ = nullptr;
    std::string openError_;
};

struct TftpOutcome {
    enum Kind { Sent, Cancelled, Stalled, Refused, Failed } kind = Failed;
    std::string text;
};

// Sends DATA as REMOTE_NAME to ip:port by TFTP write request. PROGRESS gets
// bytes sent so far; CANCELLED is polled throughout. No progress for STALL
// ends it as Stalled.
TftpOutcome tftpSend(const std::string& ip, uint16_t port, const std::string& remoteName, const std::string& data,
                     unsigned blockSize, std::chrono::milliseconds stall, const std::function<bool()>& cancelled,
                     const std::function<void(uint64_t sent, uint64_t total)>& progress);

}  // namespace firmware
