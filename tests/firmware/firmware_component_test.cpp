// The firmware component against simulated units: image checks, the folder,
// reading a unit's firmware data, writing an image with its faults, and
// storing DSP settings.
#include "fw_test_util.h"
#include "tests/support/ThreadRefusal.h"
#include "image.h"
#include "internal.h"
#include "settings_store.h"

#include "registry.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>
#include "tests/support/Timing.h"

using namespace std::chrono_literals;
using fwtest::SimUnit;

namespace {

// Polls like the dialogs do and keeps what it saw.
struct Watch {
    // The last done code read from the job.
    long done = 0;
    // One entry per poll, so it shows how the bar moved over time.
    std::vector<double> percents;
    // Only changes are kept: a status equal to the previous one is not added again.
    std::vector<std::string> statuses;
};

// Polls every 20 ms until the job leaves kRunning or the limit passes; on a timeout it records a
// failure but still returns what it saw, so the caller's checks run and report too.
Watch follow(const firmware::Job& job, std::chrono::milliseconds limit = 20s)
{
    Watch w;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        EXPECT_EQ(job.get_done(&w.done), firmware::S_OK);
        double p = 0;
        std::string s;
        job.get_percent(&p);
        job.get_status(&s);
        w.percents.push_back(p);
        if (w.statuses.empty() || w.statuses.back() != s)
            w.statuses.push_back(s);
        if (w.done != firmware::kRunning)
            return w;
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "job did not end";
    return w;
}

// Copies with the explicit size so zero bytes inside an image survive.
std::string bytesOf(const QString& path)
{
    const QByteArray b = fwtest::readAll(path);
    return std::string(b.constData(), size_t(b.size()));
}

// Runs an upload job to read the unit and waits for it; on failure the errors are recorded and a
// default Unit is returned.
firmware::Unit readUnit(firmware::Updater& up, const std::string& ip)
{
    firmware::Job job;
    EXPECT_EQ(up.upload(ip, &job), firmware::S_OK);
    const Watch w = follow(job);
    EXPECT_EQ(w.done, firmware::kSucceeded) << job.error();
    firmware::Unit unit;
    EXPECT_EQ(job.result(&unit), firmware::S_OK);
    return unit;
}

// Lists the versions compatible with the unit's current one and returns the one with that name, or
// a default Version plus a recorded failure when none matches.
firmware::Version versionNamed(firmware::Updater& up, const firmware::Unit& unit, const std::string& name)
{
    firmware::Version cur;
    EXPECT_EQ(unit.get_ver(&cur), firmware::S_OK);
    firmware::VersionVector vv;
    EXPECT_EQ(up.find_compatible(cur, &vv), firmware::S_OK);
    long n = 0;
    vv.get_length(&n);
    for (long i = 0; i < n; ++i) {
        firmware::Version v;
        std::string s;
        vv.at(i, &v);
        v.get_name(&s);
        if (s == name)
            return v;
    }
    ADD_FAILURE() << "no compatible version " << name;
    return {};
}

}  // namespace

// ------------------------------------------------------------------ images

TEST(FirmwareImage, ToolImagesAreCheckedByContent)
{
    fwtest::Folder f;
    struct Case {
        const char* corrupt;   // nullptr: a good image
        const char* why;       // part of the reason, or nullptr
    };
    // corrupt is passed to the image tool as the kind of damage, and why is a substring the
    // refusal reason must contain.
    const Case cases[] = {
        {nullptr, nullptr},
        {"digest", "checksum mismatch"},
        {"truncate", "truncated"},
        {"magic", "not a firmware image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corrupt ? c.corrupt : "good");
        const QString out = f.file(QString("img_%1.qfw").arg(c.corrupt ? c.corrupt : "good"));
        ASSERT_TRUE(fwtest::makeImage(out, "2.12", "49611,496121", 5000, 3,
                                      c.corrupt ? QStringList{"--corrupt", c.corrupt} : QStringList{}));
        firmware::ImageHeader h;
        std::string why;
        const bool ok = firmware::verifyImage(bytesOf(out), &h, &why);
        EXPECT_EQ(ok, c.why == nullptr) << why;
        if (c.why) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_EQ(h.name, "2.12");
            EXPECT_EQ(h.major, 2);
            EXPECT_EQ(h.minor, 12);
            EXPECT_EQ(h.hardwareIds, (std::vector<uint32_t>{49611, 496121}));
            EXPECT_EQ(h.payloadLength, 5000u);
            // 496121 is listed; 49612 is not, although it is 496121 without its last digit, so ids
            // match as whole numbers; -1 fits nothing.
            EXPECT_TRUE(h.fits(496121));
            EXPECT_FALSE(h.fits(49612));
            EXPECT_FALSE(h.fits(-1));
        }
    }
}

TEST(FirmwareImage, DamagedHeaderFieldsAreRefused)
{
    fwtest::Folder f;
    ASSERT_TRUE(fwtest::makeImage(f.file("good.qfw"), "2.12", "49611", 2000));
    const std::string good = bytesOf(f.file("good.qfw"));
    struct Case {
        const char* what;
        size_t offset;
        char value;
        const char* why;
    };
    // Each case overwrites the one header byte named by what; the last two change fields that
    // still parse and are caught only by the digest.
    const Case cases[] = {
        {"format", 8, 2, "unknown image format"},
        {"header size", 10, 64, "wrong header size"},
        {"name with a slash", 17, '/', "bad version name"},
        {"empty name", 16, 0, "bad version name"},
        {"no hardware", 48, 0, "bad hardware identifier count"},
        {"nine hardware ids", 48, 9, "bad hardware identifier count"},
        {"id past the count", 56, 1, "bad hardware identifier list"},
        {"zero length", 84, 0, nullptr},   // with the other length bytes zero too, below
        {"padding", 125, 1, "bad header padding"},
        // A field the parser accepts but the digest covers.
        {"other hardware id", 52, 0x11, "checksum mismatch"},
        {"other minor", 14, 13, "checksum mismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string b = good;
        b[c.offset] = c.value;
        const char* why = c.why;
        // One zero byte alone can leave the length nonzero, so this case also zeroes the next
        // three bytes.
        if (std::string(c.what) == "zero length") {
            b[85] = b[86] = b[87] = 0;
            why = "bad payload length";
        }
        std::string got;
        EXPECT_FALSE(firmware::verifyImage(b, nullptr, &got));
        EXPECT_NE(got.find(why), std::string::npos) << got;
    }
    // One trailing byte too many and a 100-byte prefix are refused with different reasons.
    std::string longer = good + "x";
    std::string why;
    EXPECT_FALSE(firmware::verifyImage(longer, nullptr, &why));
    EXPECT_NE(why.find("longer"), std::string::npos) << why;
    EXPECT_FALSE(firmware::verifyImage(good.substr(0, 100), nullptr, &why));
    EXPECT_NE(why.find("truncated"), std::string::npos) << why;
}

TEST(FirmwareFolder, InitListsSaneImagesAndSaysWhyOthersAreLeftOut)
{
    fwtest::Folder f;
    ASSERT_TRUE(fwtest::makeImage(f.file("a_2_11.qfw"), "2.11", "49611,49612", 3000, 1));
    ASSERT_TRUE(fwtest::makeImage(f.file("b_2_12.qfw"), "2.12", "49611", 3000, 2));
    ASSERT_TRUE(fwtest::makeImage(f.file("c_3_0.qfw"), "3.0", "6911", 3000, 3));
    ASSERT_TRUE(fwtest::makeImage(f.file("d_cut.qfw"), "2.13", "49611", 3000, 4, {"--corrupt", "truncate"}));
    ASSERT_TRUE(fwtest::makeImage(f.file("e_again.qfw"), "2.12", "49611", 3000, 5));
    ASSERT_TRUE(fwtest::makeImage(f.file("f_damaged.qfw"), "2.14", "49611", 3000, 6, {"--corrupt", "digest"}));
    ASSERT_TRUE(fwtest::makeImage(f.file("image.bin"), "2.15", "49611", 3000, 7));   // not a .qfw
    {
        QFile junk(f.file("g_text.qfw"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not an image at all");
    }

    firmware::Updater up(fwtest::quickConfig(1, 1));
    EXPECT_EQ(up.init(f.path.toStdString()), firmware::S_OK);
    const auto problems = up.init_problems();
    // Four problems for four bad .qfw files; image.bin is not among them, so a file without the
    // .qfw ending is neither listed nor reported.
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("d_cut.qfw: truncated"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("e_again.qfw: a second image of version \"2.12\""), std::string::npos) << problems[1];
    // A damaged digest with a sane header: found when the folder is read.
    EXPECT_EQ(problems[2], "f_damaged.qfw: checksum mismatch: the image is damaged");
    EXPECT_NE(problems[3].find("g_text.qfw"), std::string::npos) << problems[3];

    firmware::Version probe;
    firmware::VersionVector vv;
    // A default Version is refused as an argument.
    EXPECT_EQ(up.find_compatible(probe, &vv), firmware::E_INVALIDARG);

    // A missing folder is not an error, and the second init drops the problems found by the first.
    EXPECT_EQ(up.init((f.path + "/missing").toStdString()), firmware::S_OK);
    EXPECT_TRUE(up.init_problems().empty());
}

// ------------------------------------------------------------------ upload

TEST(FirmwareUpload, ReadsTheUnitAndListsWhatFitsItsHardware)
{
    // Images first: the tool is a process of its own, and starting one once
    // threads run is not something every sanitizer tolerates.
    fwtest::Folder f;
    // The simulated unit below reports hardware 49612, so 3.0, made only for 49611, must be left
    // out of the compatible list.
    ASSERT_TRUE(fwtest::makeImage(f.file("a.qfw"), "2.11", "49611,49612", 3000, 1));
    ASSERT_TRUE(fwtest::makeImage(f.file("b.qfw"), "2.12", "49612", 3000, 2));
    ASSERT_TRUE(fwtest::makeImage(f.file("c.qfw"), "3.0", "49611", 3000, 3));
    ASSERT_TRUE(fwtest::makeImage(f.file("d.qfw"), "3.1", "496121,49612", 3000, 4, {"--name", "3.1 beta"}));
    // A simulated unit at this loopback address reporting hardware 49612.
    SimUnit sim("127.0.0.51", 49612);
    firmware::Updater up(sim.config());
    up.init(f.path.toStdString());

    const firmware::Unit unit = readUnit(up, sim.address);
    EXPECT_EQ(unit.hardware_id(), 49612);
    firmware::Version cur;
    ASSERT_EQ(unit.get_ver(&cur), firmware::S_OK);
    std::string name;
    uint8_t exists = 0;
    cur.get_name(&name);
    cur.get_exists(&exists);
    EXPECT_EQ(name, "2.11");   // the generic unit runs 2.11, and the folder has it
    EXPECT_EQ(exists, 1);

    firmware::VersionVector vv;
    ASSERT_EQ(up.find_compatible(cur, &vv), firmware::S_OK);
    long n = 0;
    vv.get_length(&n);
    std::vector<std::string> names;
    for (long i = 0; i < n; ++i) {
        firmware::Version v;
        ASSERT_EQ(vv.at(i, &v), firmware::S_OK);
        v.get_name(&name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"2.11", "2.12", "3.1 beta"}));
    firmware::Version v;
    // Indexes of -1 and of the length are both outside the vector.
    EXPECT_EQ(vv.at(n, &v), firmware::E_BOUNDS);
    EXPECT_EQ(vv.at(-1, &v), firmware::E_BOUNDS);

    // A version the folder does not have is named after the unit's numbers.
    sim.unit->setValue(fwtest::kMinor, cnsim::Value::makeInt(9));
    cur = {};
    readUnit(up, sim.address).get_ver(&cur);
    cur.get_name(&name);
    cur.get_exists(&exists);
    EXPECT_EQ(name, "2.9");
    EXPECT_EQ(exists, 0);
}

TEST(FirmwareUpload, BadAddressesStartNothing)
{
    firmware::Updater up(fwtest::quickConfig(1, 1));
    firmware::Job job;
    // Empty, any-address, broadcast, multicast, three parts, trailing text and a host name are all
    // refused before a job starts, so job stays invalid.
    for (const char* ip : {"", "0.0.0.0", "255.255.255.255", "224.0.0.1", "127.0.0", "127.0.0.1; rm", "host"}) {
        SCOPED_TRACE(ip);
        EXPECT_EQ(up.upload(ip, &job), firmware::E_INVALIDARG);
    }
    EXPECT_FALSE(job.valid());
    // A null job pointer gets its own error code.
    EXPECT_EQ(up.upload("127.0.0.52", nullptr), firmware::E_POINTER);
}

TEST(FirmwareUpload, AUnitThatDoesNotAnswerOrAnswersGarbageFailsTheJob)
{
    SimUnit sim("127.0.0.53");
    firmware::Updater up(sim.config());
    up.init("");
    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* why;
    };
    // The faults build on one another: each case undoes the previous case's fault before adding
    // its own, so the cases only make sense in this order.
    const Case cases[] = {
        {"unplugged", [&] { sim.unit->unplug(); }, "did not answer"},
        {"wrong type", [&] { sim.unit->replug(); sim.unit->wrongTypeFor(fwtest::kMajor, true); }, "wrong type"},
        {"error status", [&] { sim.unit->wrongTypeFor(fwtest::kMajor, false); sim.unit->failWith(5); }, "error status 5"},
        {"impossible version", [&] { sim.unit->failWith(0); sim.unit->setValue(fwtest::kMajor, cnsim::Value::makeInt(70000)); },
         "impossible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        firmware::Job job;
        ASSERT_EQ(up.upload(sim.address, &job), firmware::S_OK);
        const Watch w = follow(job, 10s);
        EXPECT_EQ(w.done, firmware::kFailed);
        EXPECT_NE(job.error().find(c.why), std::string::npos) << job.error();
        firmware::Unit unit;
        EXPECT_EQ(job.result(&unit), firmware::E_FAIL);
        EXPECT_FALSE(unit.valid());
    }
}

TEST(FirmwareUpload, AJobTheSystemHasNoThreadForFailsAtOnce)
{
    SimUnit sim("127.0.0.54");
    firmware::Updater up(sim.config());
    up.init("");
    const size_t before = sim.agent->datagramsReceived();
    firmware::Job job;
    {
        // The upload is started inside the refusal's scope; when the refusal could not take hold,
        // the test is skipped.
        halvane::test::ThreadRefusal refusal;
        if (!refusal.Refused())
            GTEST_SKIP() << "this build sizes thread stacks itself";
        // upload still returns S_OK; the failure is reported through the job, which is already
        // over when it returns.
        ASSERT_EQ(up.upload(sim.address, &job), firmware::S_OK);
    }
    long done = 0;
    ASSERT_EQ(job.get_done(&done), firmware::S_OK);
    EXPECT_EQ(done, firmware::kFailed);
    EXPECT_NE(job.error().find("no thread"), std::string::npos) << job.error();
    // The datagram count is unchanged, so no request reached the unit.
    EXPECT_EQ(sim.agent->datagramsReceived(), before);
}

TEST(FirmwareUpload, CancelEndsTheJobAsCancelledNotFailed)
{
    SimUnit sim("127.0.0.54");
    sim.unit->setDelay(600ms);   // answers after the first attempt's time-out
    auto cfg = sim.config();
    cfg.snmpTimeoutMs = 1000;
    firmware::Updater up(cfg);
    firmware::Job job;
    ASSERT_EQ(up.upload(sim.address, &job), firmware::S_OK);
    // Cancelled while its first request waits for the slow answer.
    ASSERT_TRUE(sim.agent->waitForJournal(1, 10s));
    EXPECT_EQ(job.cancel(), firmware::S_OK);
    const Watch w = follow(job, 10s);
    EXPECT_EQ(w.done, firmware::kCancelled);
    // A cancelled job carries no error text and no result.
    EXPECT_TRUE(job.error().empty());
    firmware::Unit unit;
    EXPECT_EQ(job.result(&unit), firmware::E_FAIL);
}

// ------------------------------------------------------------------ download

class FirmwareDownload : public ::testing::Test {
protected:
    // Each test gives its own address, so the setup is a helper rather than SetUp. c.qfw has a
    // damaged digest and is left out when the folder is read; spare holds images that tests copy
    // in later.
    void prepare(const std::string& ip)
    {
        // Images first (no process is started once threads run), spares
        // in a folder of their own.
        ASSERT_TRUE(fwtest::makeImage(folder.file("a.qfw"), "2.11", "49611", 20000, 1));
        ASSERT_TRUE(fwtest::makeImage(folder.file("b.qfw"), "2.12", "49611,49612", 60000, 2));
        ASSERT_TRUE(fwtest::makeImage(folder.file("c.qfw"), "2.13", "49611", 20000, 3, {"--corrupt", "digest"}));
        ASSERT_TRUE(fwtest::makeImage(spare.file("a_2_19.qfw"), "2.19", "49611", 20000, 9));
        ASSERT_TRUE(fwtest::makeImage(spare.file("x_4_0.qfw"), "4.0", "49612", 2000, 4));
        sim = std::make_unique<SimUnit>(ip, 49611);
        updater = std::make_unique<firmware::Updater>(sim->config());
        updater->init(folder.path.toStdString());
        unit = readUnit(*updater, ip);
    }
    // The updater goes before the simulated unit, so its jobs end while the unit they talk to
    // still exists.
    void TearDown() override
    {
        updater.reset();
        sim.reset();
    }
    // The flags 2, 1 and 2 end up in the transferred file name, as fw_b2_c1_f2.bin in the first
    // download test shows.
    firmware::Job download(const std::string& name)
    {
        firmware::Job job;
        EXPECT_EQ(unit.download3(versionNamed(*updater, unit, name), 2, 1, 2, &job), firmware::S_OK);
        return job;
    }

    fwtest::Folder folder;
    fwtest::Folder spare;
    std::unique_ptr<SimUnit> sim;
    std::unique_ptr<firmware::Updater> updater;
    firmware::Unit unit;
};

TEST_F(FirmwareDownload, WritesTheImageAndTheUnitComesBackWithIt)
{
    prepare("127.0.0.55");
    sim->tftp->ackDelay(sim->address, 2ms);   // enough blocks in flight to watch the bar move
    const firmware::Job job = download("2.12");
    const Watch w = follow(job);
    ASSERT_EQ(w.done, firmware::kSucceeded) << job.error();

    // In this order; the check of the image may be over before the first
    // look at the job (a slow machine), the rest takes long enough to be seen.
    const std::vector<std::string> phases{"Checking firmware image...", "Sending firmware to device...",
                                          "Waiting for device to restart...", "Firmware update complete"};
    std::vector<std::string> seen = w.statuses;
    // Only the check phase may be missed by the first poll; it is put back in front so every other
    // phase must still appear in this exact order.
    if (!seen.empty() && seen.front() != phases.front())
        seen.insert(seen.begin(), phases.front());
    EXPECT_EQ(seen, phases);
    // Progress must never go back, must show at least one value between 5 and 90, and must end at
    // exactly 100.
    EXPECT_TRUE(std::is_sorted(w.percents.begin(), w.percents.end()));
    EXPECT_TRUE(std::any_of(w.percents.begin(), w.percents.end(), [](double p) { return p > 5 && p < 90; }));
    EXPECT_EQ(w.percents.back(), 100.0);

    EXPECT_EQ(sim->intValue(fwtest::kMajor), 2);
    EXPECT_EQ(sim->intValue(fwtest::kMinor), 12);
    const auto descr = sim->unit->value(fwtest::kDescr);
    ASSERT_TRUE(descr);
    EXPECT_NE(descr->octets.find(" CobraNet version 2.12"), std::string::npos) << descr->octets;

    const auto t = sim->tftp->transfers();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].fileName, "fw_b2_c1_f2.bin");
    EXPECT_EQ(t[0].blockSize, 1024u);
    // The whole image file is sent: 128 bytes beyond the 60000-byte payload.
    EXPECT_EQ(t[0].bytes, 128u + 60000u);
    EXPECT_EQ(t[0].outcome, "accepted 2.12");
    EXPECT_EQ(t[0].peer.rfind("127.0.0.1:", 0), 0u) << t[0].peer;   // curl sends from the host address

    // A fresh read shows the new version, found in the folder.
    firmware::Version cur;
    readUnit(*updater, sim->address).get_ver(&cur);
    std::string name;
    cur.get_name(&name);
    EXPECT_EQ(name, "2.12");
}

TEST_F(FirmwareDownload, FaultsHalfWayFailTheJobAndKeepTheOldVersion)
{
    prepare("127.0.0.56");
    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* why;
        const char* simOutcome;
    };
    const Case cases[] = {
        {"error packet at 50%", [&] { sim->tftp->failAt(sim->address, 50, cnsim::TftpServer::Fault::ErrorPacket); },
         "flash write failed", "failed at 50%"},
        {"silence at 50%", [&] { sim->tftp->failAt(sim->address, 50, cnsim::TftpServer::Fault::StopAcking); },
         "stopped taking the image", "went silent at 50%"},
        {"stall", [&] { sim->tftp->stall(sim->address, true); }, "stopped taking the image", "stalled"},
    };
    // Counts finished transfers across the cases, so each waitForFinished waits for the current
    // case's transfer.
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's fault is cleared first, so only this case's fault applies.
        sim->tftp->clearFaults(sim->address);
        c.fault();
        const auto started = std::chrono::steady_clock::now();
        const firmware::Job job = download("2.12");
        const Watch w = follow(job, 15s);
        EXPECT_EQ(w.done, firmware::kFailed);
        EXPECT_NE(job.error().find(c.why), std::string::npos) << job.error();
        // Bounded: the stall time, not curl's minute-long retries.
        EXPECT_WITHIN(std::chrono::steady_clock::now() - started, 10s);
        ASSERT_TRUE(sim->tftp->waitForFinished(++n, 5s));
        EXPECT_EQ(sim->tftp->transfers().back().outcome, c.simOutcome);
        // After every failed write the unit still reports minor 11, the version read by prepare.
        EXPECT_EQ(sim->intValue(fwtest::kMinor), 11);
    }
}

TEST_F(FirmwareDownload, ImagesThatFailTheCheckAreNeverSent)
{
    prepare("127.0.0.57");
    // Damaged after the folder was read (a damaged one is not listed at all).
    {
        QFile image(folder.file("a.qfw"));
        ASSERT_TRUE(image.open(QIODevice::ReadWrite));
        ASSERT_TRUE(image.seek(4000));
        // Three bytes inside the 20000-byte payload are overwritten, so only the digest check can
        // notice.
        ASSERT_EQ(image.write("\xff\x00\xff", 3), 3);
    }
    firmware::Job job = download("2.11");
    follow(job);
    EXPECT_NE(job.error().find("Firmware image refused: checksum mismatch"), std::string::npos) << job.error();

    // Replaced after the folder was read, by another version.
    ASSERT_TRUE(QFile::remove(folder.file("a.qfw")));
    // Another version is copied in under the same file name, which is reported as a changed file.
    ASSERT_TRUE(QFile::copy(spare.file("a_2_19.qfw"), folder.file("a.qfw")));
    job = download("2.11");
    follow(job);
    EXPECT_NE(job.error().find("has changed"), std::string::npos) << job.error();

    // Removed meanwhile.
    QFile::remove(folder.file("a.qfw"));
    job = download("2.11");
    follow(job);
    EXPECT_NE(job.error().find("cannot read"), std::string::npos) << job.error();

    // Not for this unit's hardware.
    ASSERT_TRUE(QFile::copy(spare.file("x_4_0.qfw"), folder.file("x.qfw")));
    // The folder is read again so the 4.0 image, made only for 49612, is listed.
    updater->init(folder.path.toStdString());
    firmware::Version other;
    {
        firmware::Version probe = versionNamed(*updater, unit, "2.12");   // lists 49611 and 49612
        (void)probe;
    }
    // Ask with a version of 49612 through a unit that reports 49612, then
    // send it to this 49611 unit.
    sim->unit->setValue(fwtest::kHwId, cnsim::Value::makeInt(49612));
    const firmware::Unit other612 = readUnit(*updater, sim->address);
    other = versionNamed(*updater, other612, "4.0");
    sim->unit->setValue(fwtest::kHwId, cnsim::Value::makeInt(49611));
    ASSERT_EQ(unit.download3(other, 2, 1, 2, &job), firmware::S_OK);
    follow(job);
    EXPECT_NE(job.error().find("does not fit hardware 49611"), std::string::npos) << job.error();

    // None of the four refused attempts reached the TFTP server.
    EXPECT_EQ(sim->tftp->requestsReceived(), 0u);
    EXPECT_TRUE(sim->tftp->transfers().empty());
}

TEST_F(FirmwareDownload, FlagsAreChecked)
{
    prepare("127.0.0.58");
    const firmware::Version v = versionNamed(*updater, unit, "2.12");
    struct Case {
        long boot, code, config;
        firmware::HRESULT want;
    };
    // Refused values: boot 3 and -1, code 0 and 3, config 3; boot 0, code 2 and config 0 pass in
    // the call below, and a refused call leaves job invalid.
    const Case cases[] = {
        {3, 1, 2, firmware::E_INVALIDARG}, {-1, 1, 2, firmware::E_INVALIDARG}, {2, 0, 2, firmware::E_INVALIDARG},
        {2, 3, 2, firmware::E_INVALIDARG}, {2, 1, 3, firmware::E_INVALIDARG},
    };
    for (const auto& c : cases) {
        firmware::Job job;
        EXPECT_EQ(unit.download3(v, c.boot, c.code, c.config, &job), c.want) << c.boot << c.code << c.config;
        EXPECT_FALSE(job.valid());
    }
    firmware::Job job;
    EXPECT_EQ(unit.download3(firmware::Version(), 2, 1, 2, &job), firmware::E_INVALIDARG);
    EXPECT_EQ(unit.download3(v, 0, 2, 0, &job), firmware::S_OK);
    follow(job);
    ASSERT_TRUE(sim->tftp->waitForFinished(1, 5s));
    // The flags appear in the file name, as b0, c2 and f0 here.
    EXPECT_EQ(sim->tftp->transfers()[0].fileName, "fw_b0_c2_f0.bin");
}

TEST_F(FirmwareDownload, CancelStopsTheTransfer)
{
    prepare("127.0.0.59");
    // 30 ms per acknowledgement slows the transfer enough for the loop below to cancel it past 10%
    // and before it ends.
    sim->tftp->ackDelay(sim->address, 30ms);
    firmware::Job job = download("2.12");
    const auto end = std::chrono::steady_clock::now() + 10s;
    double p = 0;
    while (p < 10 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(10ms);
        job.get_percent(&p);
    }
    job.cancel();
    const Watch w = follow(job, 10s);
    EXPECT_EQ(w.done, firmware::kCancelled);
    ASSERT_TRUE(sim->tftp->waitForFinished(1, 5s));
    // The transfer ended without being accepted, and the unit keeps minor 11.
    EXPECT_FALSE(sim->tftp->transfers()[0].accepted);
    EXPECT_EQ(sim->intValue(fwtest::kMinor), 11);
}

TEST_F(FirmwareDownload, TheUpdaterGoingAwayEndsItsJobs)
{
    prepare("127.0.0.60");
    sim->tftp->ackDelay(sim->address, 30ms);
    const firmware::Job job = download("2.12");
    // Gone while the image is on its way.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // True once the first transfer has moved bytes, meaning the image is really on its way.
    auto underway = [&] {
        const auto t = sim->tftp->transfers();
        return !t.empty() && t[0].bytes > 0;
    };
    while (!underway() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(underway());
    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the updater must end the running job within five seconds, as cancelled rather
    // than failed.
    updater.reset();   // cancels and joins
    EXPECT_WITHIN(std::chrono::steady_clock::now() - t0, 5s);
    long done = 0;
    job.get_done(&done);
    EXPECT_EQ(done, firmware::kCancelled);
    // The unit outlives its updater but can start nothing more.
    firmware::Job again;
    firmware::Version v;
    unit.get_ver(&v);
    // A download through a unit whose updater is gone fails at once and leaves the new job
    // invalid.
    EXPECT_EQ(unit.download3(v, 2, 1, 2, &again), firmware::E_FAIL);
    EXPECT_FALSE(again.valid());
}

// The simulated unit checks what it receives on its own: images that our
// side would never send are refused at the last block.
TEST(SimFirmwareCheck, TheUnitRefusesBadImages)
{
    fwtest::Folder f;
    ASSERT_TRUE(fwtest::makeImage(f.file("ok.qfw"), "2.12", "49611", 3000, 1));
    ASSERT_TRUE(fwtest::makeImage(f.file("bad.qfw"), "2.12", "49611", 3000, 1, {"--corrupt", "digest"}));
    ASSERT_TRUE(fwtest::makeImage(f.file("other.qfw"), "2.12", "6911", 3000, 1));
    SimUnit sim("127.0.0.62", 49611);
    struct Case {
        const char* file;
        const char* why;
    };
    const Case cases[] = {{"bad.qfw", "checksum mismatch"}, {"other.qfw", "not for hardware 49611"}};
    size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Sent directly with 512-byte blocks, a three-second limit, a cancel check that never
        // cancels and progress ignored, so only the unit's own check can refuse.
        const auto out = firmware::tftpSend(sim.address, sim.tftp->port(), "x.bin", bytesOf(f.file(c.file)), 512, 3s,
                                            [] { return false; }, [](uint64_t, uint64_t) {});
        EXPECT_EQ(out.kind, firmware::TftpOutcome::Refused);
        EXPECT_NE(out.text.find(c.why), std::string::npos) << out.text;
        ASSERT_TRUE(sim.tftp->waitForFinished(++n, 5s));
        EXPECT_EQ(sim.tftp->transfers().back().outcome, std::string("refused: ") + c.why);
        EXPECT_EQ(sim.tftp->transfers().back().blockSize, 512u);
    }
    // Neither refused image changed the unit's minor version.
    EXPECT_EQ(sim.intValue(fwtest::kMinor), 11);
    // The good one with the default block size (no option) goes in.
    const auto out = firmware::tftpSend(sim.address, sim.tftp->port(), "x.bin", bytesOf(f.file("ok.qfw")), 512, 3s,
                                        [] { return false; }, [](uint64_t, uint64_t) {});
    EXPECT_EQ(out.kind, firmware::TftpOutcome::Sent) << out.text;
    // Waits for the third transfer, the good one after the two refused.
    ASSERT_TRUE(sim.tftp->waitForFinished(3, 5s));
    EXPECT_EQ(sim.intValue(fwtest::kMinor), 12);
}

// ------------------------------------------------------------------ deployer

TEST(FirmwareDeployer, StoresTheSettingsAndFollowsTheUnit)
{
    SimUnit sim("127.0.0.63");
    // The store is attached to the simulated unit with a 400 ms delay, long enough for progress
    // between 0 and 100 to be seen.
    cnsim::SettingsStore store(*sim.unit, 400ms);
    firmware::Deployer deployer(sim.config());

    firmware::Job job;
    ASSERT_EQ(deployer.save_dsp_args(sim.address, &job), firmware::S_OK);
    Watch w = follow(job, 10s);
    EXPECT_EQ(w.done, firmware::kSucceeded) << job.error();
    EXPECT_EQ(w.statuses.back(), "Settings stored");
    EXPECT_TRUE(std::any_of(w.percents.begin(), w.percents.end(), [](double p) { return p > 0 && p < 100; }));
    EXPECT_EQ(store.storesCompleted(), 1);
    const auto journal = sim.agent->journal();
    ASSERT_FALSE(journal.empty());
    // The log is in arrival order, so the first entry is the SET that starts storing.
    EXPECT_EQ(journal.front().pduType, 0xA3);   // the SET that starts it comes first
    EXPECT_EQ(journal.front().varbinds.at(0).first, "1.3.6.1.3.9999.0.1.0");

    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* why;
    };
    // As in the upload cases, each fault first undoes the previous one, so the order matters.
    const Case cases[] = {
        {"store fails", [&] { store.failStores(true); }, "could not store"},
        {"unit stops answering", [&] { store.failStores(false); sim.unit->dropRequestsNaming("1.3.6.1.3.9999.0.2.0", true); },
         "stopped answering"},
        {"no such object", [&] { sim.unit->dropRequestsNaming("1.3.6.1.3.9999.0.2.0", false);
                                 sim.unit->removeObject("1.3.6.1.3.9999.0.1.0"); }, "Cannot start storing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        ASSERT_EQ(deployer.save_dsp_args(sim.address, &job), firmware::S_OK);
        w = follow(job, 10s);
        EXPECT_EQ(w.done, firmware::kFailed);
        EXPECT_NE(job.error().find(c.why), std::string::npos) << job.error();
    }
    // 300 does not fit in an address part, so no job is started.
    EXPECT_EQ(deployer.save_dsp_args("300.1.1.1", &job), firmware::E_INVALIDARG);
}

// ------------------------------------------------------------------ settings

TEST(FirmwareSettings, PortsComeFromTheSettings)
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    halvane::registry::Key key;
    struct Case {
        QVariant tftp;
        uint16_t want;
        bool complaint;
    };
    // No value gives port 69 quietly; 22069 is used; 0, 70000 and "abc" also give 69 but must
    // leave a complaint in why.
    const Case cases[] = {
        {QVariant(), 69, false}, {22069, 22069, false}, {0, 69, true}, {70000, 69, true}, {"abc", 69, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tftp.toString().toStdString());
        if (!c.tftp.isValid())
            key.deleteValue("TftpPort");
        else if (c.tftp.typeId() == QMetaType::QString)
            key.writeString("TftpPort", c.tftp.toString());
        else
            key.writeInteger("TftpPort", c.tftp.toInt());
        // SnmpPort is written in each case to show that a bad TFTP value does not disturb the
        // other settings.
        key.writeInteger("SnmpPort", 16999);
        std::string why;
        const firmware::Config cfg = firmware::configFromSettings(&why);
        EXPECT_EQ(cfg.tftpPort, c.want);
        EXPECT_EQ(cfg.snmpPort, 16999);
        EXPECT_EQ(!why.empty(), c.complaint) << why;
    }
    qunsetenv("XDG_CONFIG_HOME");
}
