/*
 * Reads a folder of firmware images into shared, read-only version records, reads a unit's running
 * version over SNMP, sends a chosen image by TFTP and waits for the unit to come back with it; a
 * separate Deployer asks a unit to store its settings. Updater holds a shared UpdaterCore whose
 * mutex guards the version list and problems; upload() and Unit::download3() copy what they need
 * into a lambda run by the core's job runner, which reports progress, failure, cancellation or
 * success through JobCore. The intended order is init(), then upload() whose job carries the Unit,
 * then find_compatible() with the unit's version and download3() with one of the results. A Unit
 * holds only a weak reference to the core, so download3() after the Updater is destroyed returns
 * E_FAIL.
 */
#include "internal.h"

#include "image.h"

#include "platform/registry/registry.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace firmware {

namespace {

const char kHardwareIdOid[] = "1.3.6.1.4.1.2680.1.1.1.9.0";
const char kMajorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.1.0";
const char kMinorOid[] = "1.3.6.1.4.1.2680.1.3.3.1.2.0";
const char kStoreOid[] = "1.3.6.1.3.9999.0.1.0";
const char kStoreProgressOid[] = "1.3.6.1.3.9999.0.2.0";

std::string dotted(uint16_t major, uint16_t minor)
{
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

// Unlisted codes are printed as "Error 0x" followed by the code's eight hex digits.
std::string hresult_message(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case E_FAIL: return "Unspecified error";
    case E_POINTER: return "Invalid pointer";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case E_BOUNDS: return "The operation attempted to access data outside the valid range";
    default: {
        char buf[40];
        std::snprintf(buf, sizeof buf, "Error 0x%08X", unsigned(hr));
        return buf;
    }
    }
}

// SNMP community and port come from readSnmpSettings; TftpPort is used only when it reads as
// 1-65535, otherwise cfg.tftpPort keeps Config's default and a note is added. Notes are joined
// with "; " into *error when the caller passes one; the returned Config is usable either way.
Config configFromSettings(std::string* error)
{
    Config cfg;
    const auto snmp = halvane::registry::readSnmpSettings();
    cfg.community = snmp.community;
    cfg.snmpPort = snmp.port;
    std::string why = snmp.error;
    const auto tftp = halvane::registry::Key().readInteger(QStringLiteral("TftpPort"), 69);
    if (tftp.ok && tftp.value >= 1 && tftp.value <= 65535) {
        cfg.tftpPort = static_cast<uint16_t>(tftp.value);
    } else {
        if (!why.empty())
            why += "; ";
        why += "TftpPort: not a port number, using 69";
    }
    if (error)
        *error = why;
    return cfg;
}

// ------------------------------------------------------------------ Version

Version UpdaterCore::makeVersion(VersionData data)
{
    Version v;
    // Copies of a Version share this one const VersionData, so its fields cannot change after
    // creation.
    v.d_ = std::make_shared<const VersionData>(std::move(data));
    return v;
}

// A version built from a unit's report that matched no folder image has an empty path, so this
// reports 0 for it.
HRESULT Version::get_exists(uint8_t* out) const
{
    if (!out)
        return E_POINTER;
    if (!d_)
        return E_FAIL;
    *out = d_->path.empty() ? 0 : 1;
    return S_OK;
}

HRESULT Version::get_name(std::string* out) const
{
    if (!out)
        return E_POINTER;
    if (!d_)
        return E_FAIL;
    *out = d_->name;
    return S_OK;
}

// These accessors give 0, an empty list or an empty string for an invalid version instead of an
// error code.
uint16_t Version::major() const { return d_ ? d_->major : 0; }
uint16_t Version::minor() const { return d_ ? d_->minor : 0; }
std::vector<uint32_t> Version::hardware_ids() const { return d_ ? d_->hardwareIds : std::vector<uint32_t>{}; }
std::string Version::path() const { return d_ ? d_->path : std::string(); }

HRESULT VersionVector::get_length(long* out) const
{
    if (!out)
        return E_POINTER;
    *out = long(items_.size());
    return S_OK;
}

HRESULT VersionVector::at(long index, Version* out) const
{
    if (!out)
        return E_POINTER;
    // The negative test comes before the size_t cast, so -1 gives E_BOUNDS rather than wrapping to
    // a huge index.
    if (index < 0 || size_t(index) >= items_.size())
        return E_BOUNDS;
    *out = items_[size_t(index)];
    return S_OK;
}

// ------------------------------------------------------------------ Updater

Updater::Updater() : Updater(configFromSettings()) {}

Updater::Updater(Config cfg) : d_(std::make_shared<UpdaterCore>())
{
    d_->cfg = std::move(cfg);
}

Updater::~Updater() = default;   // the core's runner cancels and joins

const Config& Updater::config() const { return d_->cfg; }

std::vector<std::string> Updater::init_problems() const
{
    std::lock_guard<std::mutex> l(d_->m);
    return d_->problems;
}

// Takes every *.qfw or *.QFW file in name order and keeps an image only if its header parses, its
// size matches, its digest verifies and its version name is new; each refusal becomes a problem
// line rather than an error. Work is done on locals and published under the mutex at the end, so a
// concurrent reader sees the old folder or the new one, never a mix. Always returns S_OK.
HRESULT Updater::init(const std::string& firmware_directory)
{
    std::vector<Version> versions;
    std::vector<std::string> problems;
    const QDir dir(QString::fromStdString(firmware_directory));
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.qfw"), QStringLiteral("*.QFW")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        const std::string path = fi.absoluteFilePath().toStdString();
        const std::string file = fi.fileName().toStdString();
        QFile f(fi.absoluteFilePath());
        if (!f.open(QIODevice::ReadOnly)) {
            problems.push_back(file + ": cannot be read");
            continue;
        }
        const QByteArray head = f.read(qint64(kHeaderSize));
        ImageHeader h;
        std::string why;
        if (!parseHeader(std::string(head.constData(), size_t(head.size())), &h, &why)) {
            problems.push_back(file + ": " + why);
            continue;
        }
        // A header naming a 1000-byte payload needs a file of exactly kHeaderSize + 1000 bytes;
        // shorter and longer files are both refused, with different texts.
        if (uint64_t(fi.size()) != kHeaderSize + h.payloadLength) {
            problems.push_back(file + (uint64_t(fi.size()) < kHeaderSize + h.payloadLength ? ": truncated image"
                                                                                          : ": image longer than its header says"));
            continue;
        }
        // The digest too, so a damaged image is named now rather than
        // offered and refused only when chosen.
        std::string bytes;
        if (!readImageFile(path, &bytes, &why) || !verifyImage(bytes, &h, &why)) {
            problems.push_back(file + ": " + why);
            continue;
        }
        // For a given version name the first image in name order wins; later ones are reported as
        // problems.
        const bool duplicate = std::any_of(versions.begin(), versions.end(), [&](const Version& v) {
            return v.d_->name == h.name;
        });
        if (duplicate) {
            problems.push_back(file + ": a second image of version \"" + h.name + "\"");
            continue;
        }
        versions.push_back(UpdaterCore::makeVersion({h.major, h.minor, h.name, h.hardwareIds, path}));
    }
    std::lock_guard<std::mutex> l(d_->m);
    d_->versions = std::move(versions);
    d_->problems = std::move(problems);
    return S_OK;
}

// A folder version is listed when any of its hardware ids is in current_version's list; for a
// unit's version that list holds only the unit's own id, or nothing when the id was out of range,
// giving an empty result.
HRESULT Updater::find_compatible(const Version& current_version, VersionVector* out) const
{
    if (!out)
        return E_POINTER;
    if (!current_version.valid())
        return E_INVALIDARG;
    const auto& want = current_version.d_->hardwareIds;
    VersionVector list;
    std::lock_guard<std::mutex> l(d_->m);
    for (const Version& v : d_->versions) {
        const auto& ids = v.d_->hardwareIds;
        if (std::any_of(ids.begin(), ids.end(),
                        [&](uint32_t id) { return std::find(want.begin(), want.end(), id) != want.end(); }))
            list.items_.push_back(v);
    }
    *out = std::move(list);
    return S_OK;
}

// The folder and config are copied before the job starts, so the job never touches the Updater's
// locked state, and only a weak_ptr to the core goes into the Unit it produces.
HRESULT Updater::upload(const std::string& ip, Job* out)
{
    if (!out)
        return E_POINTER;
    if (!plausibleUnicast(ip))
        return E_INVALIDARG;
    std::vector<Version> folder;
    {
        std::lock_guard<std::mutex> l(d_->m);
        folder = d_->versions;
    }
    const Config cfg = d_->cfg;
    std::weak_ptr<UpdaterCore> owner = d_;
    *out = d_->runner.start("fw-upload", "Reading device firmware data...",
                            [cfg, ip, folder, owner](JobCore& job) {
        job.progress(20, "Reading device firmware data...");
        std::vector<int64_t> v;
        std::string why;
        {
            SnmpLink link(cfg, ip, cfg.snmpTimeoutMs, cfg.snmpRetries);
            // The three values come back in the order asked: v[0] hardware id, v[1] major, v[2]
            // minor; v is indexed only after success.
            if (!link.getIntegers({kHardwareIdOid, kMajorOid, kMinorOid}, &v, &why))
                return job.fail("Cannot read the firmware data of " + ip + ": " + why);
        }
        if (job.cancelling())
            return job.cancelled();
        // Major and minor are stored as uint16_t, so values outside 0-65535 are refused rather
        // than truncated.
        if (v[1] < 0 || v[1] > 65535 || v[2] < 0 || v[2] > 65535)
            return job.fail("The device reports an impossible firmware version");
        job.progress(80, "Matching firmware files...");

        auto unit = std::make_shared<UnitData>();
        unit->ip = ip;
        unit->hardwareId = v[0];
        unit->major = uint16_t(v[1]);
        unit->minor = uint16_t(v[2]);
        unit->owner = owner;
        // The running version by its image's name when the folder has it; the
        // hardware list is the unit's own, so find_compatible asks for what
        // fits this unit rather than what the image once listed.
        VersionData cur{unit->major, unit->minor, dotted(unit->major, unit->minor), {}, {}};
        // A negative id or one above 32 bits leaves the list empty, so find_compatible offers
        // nothing for that unit.
        if (unit->hardwareId >= 0 && unit->hardwareId <= int64_t(UINT32_MAX))
            cur.hardwareIds.push_back(uint32_t(unit->hardwareId));
        // A unit reporting 2.5 with hardware id 7 takes the name and path of the first folder
        // image of 2.5 that lists 7; with no such image its name stays "2.5" and its path empty.
        for (const Version& f : folder) {
            const auto& ids = f.hardware_ids();
            if (f.major() == unit->major && f.minor() == unit->minor &&
                std::find(ids.begin(), ids.end(), uint64_t(unit->hardwareId)) != ids.end()) {
                cur.name = f.d_->name;
                cur.path = f.d_->path;
                break;
            }
        }
        unit->current = UpdaterCore::makeVersion(std::move(cur));
        Unit u;
        u.d_ = unit;
        {
            // job.unit is set under the job's own mutex before succeed(), so whoever reads it
            // after completion sees the finished Unit.
            std::lock_guard<std::mutex> l(job.m);
            job.unit = u;
        }
        job.succeed("Device firmware data read");
    });
    return S_OK;
}

// ------------------------------------------------------------------ Unit

std::string Unit::ip() const { return d_ ? d_->ip : std::string(); }
int64_t Unit::hardware_id() const { return d_ ? d_->hardwareId : -1; }

HRESULT Unit::get_ver(Version* out) const
{
    if (!out)
        return E_POINTER;
    if (!d_ || !d_->current.valid())
        return E_FAIL;
    *out = d_->current;
    return S_OK;
}

// boot_update and config_update accept 0-2 and code_update 1-2; all three go into the remote file
// name, so 1, 2, 0 gives "fw_b1_c2_f0.bin".
HRESULT Unit::download3(const Version& new_version, long boot_update, long code_update, long config_update, Job* out)
{
    if (!out)
        return E_POINTER;
    if (!d_)
        return E_FAIL;
    if (!new_version.valid() || new_version.path().empty())
        return E_INVALIDARG;
    if (boot_update < 0 || boot_update > 2 || config_update < 0 || config_update > 2 || code_update < 1 ||
        code_update > 2)
        return E_INVALIDARG;
    const std::shared_ptr<UpdaterCore> core = d_->owner.lock();
    if (!core)
        return E_FAIL;   // the updater is gone

    const Config cfg = core->cfg;
    const std::shared_ptr<const UnitData> unit = d_;
    const std::shared_ptr<const VersionData> target = new_version.d_;
    const std::string remoteName = "fw_b" + std::to_string(boot_update) + "_c" + std::to_string(code_update) +
                                   "_f" + std::to_string(config_update) + ".bin";
    *out = core->runner.start("fw-download", "Checking firmware image...",
                              [cfg, unit, target, remoteName](JobCore& job) {
        // Read once, check, and send exactly the bytes that were checked.
        std::string image, why;
        ImageHeader h;
        // The file is read and verified again because it may have been replaced after init(); the
        // checks below compare it with the version that was chosen.
        if (!readImageFile(target->path, &image, &why) || !verifyImage(image, &h, &why))
            return job.fail("Firmware image refused: " + why);
        if (h.name != target->name || h.major != target->major || h.minor != target->minor)
            return job.fail("Firmware image refused: the file has changed since the folder was read");
        if (!h.fits(unit->hardwareId))
            return job.fail("Firmware image refused: it does not fit hardware " + std::to_string(unit->hardwareId));
        if (job.cancelling())
            return job.cancelled();

        job.progress(5, "Sending firmware to device...");
        // Sending maps onto 5-90%: half the bytes sent gives 5 + 85 * 0.5 = 47.5%.
        const TftpOutcome sent = tftpSend(
            unit->ip, cfg.tftpPort, remoteName, image, cfg.tftpBlockSize, cfg.stallTimeout,
            [&job] { return job.cancelling(); },
            [&job](uint64_t done, uint64_t total) { job.setPercent(5.0 + 85.0 * double(done) / double(total)); });
        switch (sent.kind) {
        case TftpOutcome::Sent: break;
        case TftpOutcome::Cancelled: return job.cancelled();
        default: return job.fail("Sending the firmware failed: " + sent.text);
        }

        // The unit restarts with the new code; it is done when it answers
        // with the new version.
        job.progress(90, "Waiting for device to restart...");
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + cfg.restartTimeout;
        // The per-poll SNMP timeout is the poll interval held between 100 ms and the normal SNMP
        // timeout, e.g. a 2000 ms poll with a 1500 ms timeout gives 1500; retries are 0 because
        // the loop itself repeats.
        const int pollTimeout = int(std::clamp<long long>(cfg.restartPoll.count(), 100, cfg.snmpTimeoutMs));
        std::string lastSeen = "no answer";
        // Each pass sleeps first, giving the unit time to go down; an answer with the old version
        // is not success, and the deadline test follows the poll, so one last poll is made once
        // the deadline has passed.
        while (true) {
            if (!job.sleepFor(cfg.restartPoll))
                return job.cancelled();
            std::vector<int64_t> v;
            SnmpLink link(cfg, unit->ip, pollTimeout, 0);
            if (link.getIntegers({kMajorOid, kMinorOid}, &v, &why)) {
                if (v[0] == h.major && v[1] == h.minor)
                    return job.succeed("Firmware update complete");
                lastSeen = "version " + std::to_string(v[0]) + "." + std::to_string(v[1]);
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return job.fail("The device did not come back with version " + h.name + " (" + lastSeen + ")");
            // Restart progress runs 90-99% by the elapsed share of restartTimeout, e.g. halfway
            // gives 94.5%.
            job.setPercent(90.0 + 9.0 * std::chrono::duration<double>(now - start).count() /
                                      std::chrono::duration<double>(cfg.restartTimeout).count());
        }
    });
    return S_OK;
}

// ------------------------------------------------------------------ Deployer

Deployer::Deployer() : Deployer(configFromSettings()) {}

Deployer::Deployer(Config cfg) : cfg_(std::move(cfg)), runner_(std::make_unique<JobRunner>()) {}

Deployer::~Deployer() = default;

// Writes 1 to the store object to start, then polls it with its progress: 2 means done, 1 still
// working with progress shown clamped to 0-100, any other value failure. It also fails when the
// unit is silent for stallTimeout or the whole store passes storeTimeout.
HRESULT Deployer::save_dsp_args(const std::string& ip, Job* out)
{
    if (!out)
        return E_POINTER;
    if (!plausibleUnicast(ip))
        return E_INVALIDARG;
    const Config cfg = cfg_;
    *out = runner_->start("dsp-store", "Storing settings...", [cfg, ip](JobCore& job) {
        std::string why;
        // One link serves the start and every poll, unlike the restart wait, which opens a new
        // link per poll.
        SnmpLink link(cfg, ip, cfg.snmpTimeoutMs, cfg.snmpRetries);
        if (!link.setInteger(kStoreOid, 1, &why))
            return job.fail("Cannot start storing the settings: " + why);
        const auto deadline = std::chrono::steady_clock::now() + cfg.storeTimeout;
        // Counting starts at the set, so a unit silent from its first poll fails once stallTimeout
        // has passed since then.
        auto lastAnswer = std::chrono::steady_clock::now();
        while (true) {
            if (!job.sleepFor(cfg.storePoll))
                return job.cancelled();
            std::vector<int64_t> v;
            const auto now = std::chrono::steady_clock::now();
            if (link.getIntegers({kStoreOid, kStoreProgressOid}, &v, &why)) {
                lastAnswer = now;
                if (v[0] == 2)
                    return job.succeed("Settings stored");
                if (v[0] != 1)
                    return job.fail("The device could not store the settings");
                job.setPercent(double(std::clamp<int64_t>(v[1], 0, 100)));
            } else if (now - lastAnswer >= cfg.stallTimeout) {
                return job.fail("The device stopped answering: " + why);
            }
            if (now >= deadline)
                return job.fail("Storing the settings took too long");
        }
    });
    return S_OK;
}

}  // namespace firmware
