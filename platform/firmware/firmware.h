// CobraNet firmware component: reads a unit's firmware data, lists the
// versions of the "Firmware" folder that fit it, writes a chosen image into
// the unit, and makes a unit store its DSP settings as power-up settings.
//
// The objects and methods keep the names the program has always called
// (Updater, Job, Unit, Version, VersionVector, Deployer; upload, download3,
// get_done, save_dsp_args, ...). Every method returns an HRESULT-like int:
// 0 success, negative on failure; results come back through out parameters.
// Objects are cheap handles; copies share the same object.
//
// Jobs run on threads of their own and are polled: get_done gives 0 while a
// job runs, 1 when it succeeded, 2 when it failed and 3 when it was
// cancelled (a cancelled job is ended, not failed: its caller asked for it).
// Every job ends by itself: SNMP requests have bounded time-outs, a transfer
// that makes no progress for `stallTimeout` fails, and a unit that does not
// come back after its restart within `restartTimeout` fails the job.
//
// On the wire (units on the addressed IPv4 address only):
// - upload: one SNMP v1 GET of the hardware id (.1.3.6.1.4.1.2680.1.1.1.9.0)
//   and the firmware version major and minor (.1.3.6.1.4.1.2680.1.3.3.1.1.0,
//   .2.0);
// - download3: the image file is read once, its header, length, digest and
//   hardware list are checked against the unit, and only those checked bytes
//   are sent by TFTP (RFC 1350, block-size option) to the `TftpPort` of the
//   unit as "fw_b<boot>_c<code>_f<config>.bin"; the unit then restarts, and
//   the job waits until it answers SNMP again with the image's version;
// - save_dsp_args: SNMP SET of the store object .1.3.6.1.3.9999.0.1.0 to 1,
//   then GETs of it (1 storing, 2 stored, 3 failed) and of the progress
//   object .1.3.6.1.3.9999.0.2.0 (0..100) until the unit says it is done.
#pragma once

#include "snmp_defaults.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace firmware {

using HRESULT = int;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<int>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<int>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<int>(0x80070057u);
inline constexpr HRESULT E_BOUNDS = static_cast<int>(0x8000000Bu);

// get_done values.
inline constexpr long kRunning = 0;
inline constexpr long kSucceeded = 1;
inline constexpr long kFailed = 2;
inline constexpr long kCancelled = 3;

struct Config {
    std::string community = halvane::registry::kDefaultSnmpCommunity;   // a secret: never logged or shown
    uint16_t snmpPort = halvane::registry::kDefaultSnmpPort;
    uint16_t tftpPort = 69;
    int snmpTimeoutMs = 1000;             // per attempt
    int snmpRetries = 2;
    unsigned tftpBlockSize = 1024;        // negotiated with the block-size option
    std::chrono::milliseconds stallTimeout{60000};
    std::chrono::milliseconds restartTimeout{120000};
    std::chrono::milliseconds restartPoll{1000};
    std::chrono::milliseconds storeTimeout{60000};
    std::chrono::milliseconds storePoll{200};
};

// From the settings SnmpCommunity, SnmpPort and TftpPort (defaults where a
// value is missing or unusable; the reason in *error when given).
Config configFromSettings(std::string* error = nullptr);

struct VersionData;
struct UnitData;
struct JobCore;
class JobRunner;
struct UpdaterCore;

class Version {
public:
    Version() = default;
    HRESULT get_exists(uint8_t* out) const;   // 1 when an image of it is in the folder
    HRESULT get_name(std::string* out) const;

    // Ours.
    bool valid() const { return d_ != nullptr; }
    uint16_t major() const;
    uint16_t minor() const;
    std::vector<uint32_t> hardware_ids() const;
    std::string path() const;   // image file, empty when none

private:
    friend struct UpdaterCore;
    friend class Updater;
    friend class Unit;
    std::shared_ptr<const VersionData> d_;
};

class VersionVector {
public:
    VersionVector() = default;
    HRESULT get_length(long* out) const;
    HRESULT at(long index, Version* out) const;

private:
    friend class Updater;
    std::vector<Version> items_;
};

class Job {
public:
    Job() = default;
    HRESULT get_done(long* out) const;
    HRESULT get_percent(double* out) const;
    HRESULT get_status(std::string* out) const;
    HRESULT cancel();
    // The unit of a finished upload job; E_FAIL for any other job or state.
    HRESULT result(class Unit* out) const;

    // Ours.
    bool valid() const { return d_ != nullptr; }
    std::string error() const;   // why it failed, empty otherwise
    // Blocks until the job has ended or TIMEOUT passed; true when ended.
    bool wait(std::chrono::milliseconds timeout) const;

private:
    friend class JobRunner;
    std::shared_ptr<JobCore> d_;
};

class Unit {
public:
    Unit() = default;
    HRESULT get_ver(Version* out) const;
    // Writes NEW_VERSION into the unit. Flags, each 0..2: 0 leaves that part
    // alone, 1 writes it, 2 writes it only when the image carries it (our
    // images carry code only, so boot and configuration 2 change nothing).
    // The code flag must be 1 or 2: an update that writes nothing is refused.
    HRESULT download3(const Version& new_version, long boot_update, long code_update, long config_update,
                      Job* out);

    // Ours.
    bool valid() const { return d_ != nullptr; }
    std::string ip() const;
    int64_t hardware_id() const;

private:
    friend struct UpdaterCore;
    friend class Updater;
    std::shared_ptr<const UnitData> d_;
};

class Updater {
public:
    Updater();                        // configuration from the settings
    explicit Updater(Config cfg);
    ~Updater();                       // cancels and joins every job still running
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    // Reads the image headers of FIRMWARE_DIRECTORY ("*.qfw"). Files that are
    // not sane images are left out (see init_problems). S_OK even for an
    // empty or missing folder: the version list is then empty.
    HRESULT init(const std::string& firmware_directory);
    HRESULT find_compatible(const Version& current_version, VersionVector* out) const;
    HRESULT upload(const std::string& ip, Job* out);

    // Ours.
    std::vector<std::string> init_problems() const;   // one line per file left out
    const Config& config() const;

private:
    std::shared_ptr<UpdaterCore> d_;
};

// Makes a unit store its current DSP settings as its power-up settings.
class Deployer {
public:
    Deployer();                       // configuration from the settings
    explicit Deployer(Config cfg);
    ~Deployer();                      // cancels and joins its jobs
    Deployer(const Deployer&) = delete;
    Deployer& operator=(const Deployer&) = delete;

    HRESULT save_dsp_args(const std::string& ip, Job* out);

private:
    Config cfg_;
    std::unique_ptr<JobRunner> runner_;
};

// Text for a result code, as shown in error boxes.
std::string hresult_message(HRESULT hr);

}  // namespace firmware
