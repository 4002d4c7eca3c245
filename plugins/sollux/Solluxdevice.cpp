#include "Solluxdevice.h"

#include "DevicePollThread.h"
#include "discovery.h"
#include "wire.h"
#include "PluginEntry.h"

#include <arpa/inet.h>

#include <bit>
#include <set>

using Item = TDspDeviceCore::Item;

namespace {

std::string num(int n) { return std::to_string(n); }

// "PreProcessing/Analog 1", "PreProcessing/Analog 2", "PreProcessing/CN1" ...
std::string channelPart(int c) {
    return c < 2 ? "PreProcessing/Analog " + num(c + 1) : "PreProcessing/CN" + num(c - 1);
}

bool inRange(int v, int count) { return v >= 0 && v < count; }

const std::string kHost = "1.3.6.1.3.300.";
const std::string kAudioGain = kHost + "5.3.0";
const std::string kPresetNumber = kHost + "5.1.0";
const std::string kPresetCommand = kHost + "5.2.0";
const std::string kIdentify = kHost + "8.1.0";
const std::string kRoomCombination = kHost + "1.1.0";
const std::string kRoomCount = kHost + "3.1.0";
const std::string kHostVersion = kHost + "13.1.0";
std::string roomName(int r) { return kHost + "11." + num(r) + ".0"; }

std::optional<uint32_t> parseAddress(const std::string& dotted) {
    in_addr a{};
    if (inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl(a.s_addr);
}

// Blocks whose path is fixed text: a failed lookup names the parameter.
const std::set<std::string>& fixedBlocks() {
    static const std::set<std::string> s = {"PreProcessing/MaxGain", "PreProcessing/18x1 Mixer",
                                            "PostProcessing/LocalMaxGain", "PostProcessing/CNMaxGain", "18x6 Mixer"};
    return s;
}

QString lookupFailText(const std::string& block, const std::string& param) {
    return TDspDeviceCore::StandardLookupFailText(fixedBlocks().count(block) ? param : block, param);
}

// A room name as the unit keeps it: Latin-1 (what it cannot hold becomes
// "?"), at most the object's length.
std::string roomNameBytes(const QString& name) {
    QByteArray b = name.toLatin1();
    if (b.size() > TSolluxDevice::kRoomNameLength)
        b.truncate(TSolluxDevice::kRoomNameLength);
    return b.toStdString();
}

}  // namespace

TSolluxDevice::TSolluxDevice(const std::string& address, bool pollThread, Settings settings)
    : TStripUnit(cn_, 18, 6, 18),
      fatal_(settings.fatal),
      cn_({address, settings.demo, settings.folder.isEmpty() ? PluginEntry::PluginFolder() : settings.folder,
           settings.fatal, 75, 1, lookupFailText}) {
    cn_.OpenSession(QStringLiteral("SolluxDevice constructor error: CobraNet CreateSnmpManager"));
    pollThread_ = TDevicePollThread::StartFor(
        pollThread, settings.demo, address, "Sollux",
        [this](const std::string& d, const std::string& m) { SetDeviceInfo(d, m); },
        [this](const QString& t) { cn_.Abandon(t); });
    cn_.Resolve(kDescriptionFile, lookupOrder());
    settings_ = std::move(settings);
    learnHostAddress();
}

TSolluxDevice::~TSolluxDevice() {
    pollThread_.reset();   // stopped and joined before the texts it writes go
}

void TSolluxDevice::fatal(const QString& text) {
    if (fatal_)
        fatal_(text);
}

std::string TSolluxDevice::HostAddressText(uint32_t v) {
    return num((v >> 16) & 0xFF) + "." + num((v >> 24) & 0xFF) + "." + num(v & 0xFF) + "." + num((v >> 8) & 0xFF);
}

QString TSolluxDevice::HostAddressRefusal(uint32_t host, uint32_t device, const std::vector<Network>& local) {
    const uint32_t first = host >> 24;
    if (first == 0 || first >= 224)
        return QStringLiteral("it is not the address of a single host");   // "this network", multicast, reserved, broadcast
    if (first == 127 && (device >> 24) != 127)
        return QStringLiteral("it is this computer's own loopback address");
    // Like its loopback address: the community and the host writes would go
    // to this computer's own agent.
    for (const Network& n : local)
        if (n.address == host)
            return QStringLiteral("it is an address of this computer");
    // The network through which this computer reaches the unit, as the
    // system routes it: of the interfaces whose network holds the unit, the
    // longest prefix. The unit's CobraNet mask is no guide (the program
    // itself writes 255.255.255.255 there).
    const Network* via = nullptr;
    for (const Network& n : local) {
        if (n.mask == 0 || (n.address & n.mask) != (device & n.mask))
            continue;
        if (!via || std::popcount(n.mask) > std::popcount(via->mask))
            via = &n;
    }
    if (!via)
        return {};   // reached through a router: plausible unicast alone
    const uint32_t net = device & via->mask;
    const QString name = QStringLiteral("%1/%2")
                             .arg(QString::fromStdString(discovery::wire::formatDotted(net)))
                             .arg(std::popcount(via->mask));
    if ((host & via->mask) != net)
        return QStringLiteral("it lies outside the network %1 through which this computer reaches the unit").arg(name);
    if (~via->mask >= 3) {   // a /31 or /32 has no network or broadcast address
        const uint32_t hostPart = host & ~via->mask;
        if (hostPart == 0)
            return QStringLiteral("it is the address of the network %1 itself").arg(name);
        if (hostPart == ~via->mask)
            return QStringLiteral("it is the broadcast address of the network %1").arg(name);
    }
    return {};
}

std::vector<TSolluxDevice::Network> TSolluxDevice::LocalNetworks() {
    std::vector<Network> list;
    for (const auto& i : discovery::systemInterfaces())
        if (i.ip != 0)
            list.push_back({i.ip, i.mask});
    return list;
}

namespace {
// Without the host processor the panel still has the DSP pages.
const QString kWithoutHost = QStringLiteral(
    "\n\nThe DSP pages work; the Remote Setup page, the presets and the analog input and output settings "
    "need the host processor and are disabled. Settings files can be loaded (without the analog input and "
    "output settings) but not saved.");
}  // namespace

void TSolluxDevice::learnHostAddress() {
    if (cn_.Demo()) {
        // A demo sends nothing to either agent.
        host_ = std::make_unique<TDspDeviceCore>(TDspDeviceCore::Options{
            "0.0.0.0", true, settings_.folder.isEmpty() ? PluginEntry::PluginFolder() : settings_.folder, fatal_, 75, 1});
        return;
    }
    // After a fatal report nothing more goes to the unit.
    if (cn_.Abandoned())
        return;
    int32_t word = 0;
    // A reply lost on the way, or an answer that is no number, is no
    // address: the word is read again, and the host processor is used from
    // then on.
    if (readHostWord(&word) != 0) {
        hostPending_ = true;
        return;
    }
    // The unit names no host processor at all: the panel cannot work.
    if (word == 0)
        return fatal(QStringLiteral("Invalid Sollux IP Configuration"));
    takeHostWord(word);
}

int TSolluxDevice::ReadHostAddress() {
    if (!hostPending_ || cn_.Abandoned())
        return 0;
    // Both words asked at once, neither request waiting for the other's
    // answer: read again by the kit, a reader has the answers of one round
    // of requests only.
    const int rs = GetIntegerOID(0, kStaticHostWord);
    const int32_t staticWord = lastValue_;
    // Unanswered: the other would wait as long for nothing.
    if (Unanswered(rs))
        return rs;
    const int rd = GetIntegerOID(0, kDynamicHostWord);
    const int32_t dynamicWord = lastValue_;
    if (rs != 0)
        return rs;
    if (staticWord == 0 && rd != 0)
        return rd;
    const int32_t word = staticWord != 0 ? staticWord : dynamicWord;
    // Named by none of its words now (a unit set to a dynamic address it
    // has not got yet): not known, never the end of the program.
    if (word == 0)
        return kNoHostWord;
    hostPending_ = false;
    takeHostWord(word);
    return 0;
}

int TSolluxDevice::readHostWord(int32_t* word) {
    int r = GetIntegerOID(0, kStaticHostWord);
    *word = lastValue_;
    if (r == 0 && *word == 0) {
        r = GetIntegerOID(0, kDynamicHostWord);
        *word = lastValue_;
    }
    return r;
}

void TSolluxDevice::takeHostWord(int32_t word) {
    // The address comes from the unit and becomes a peer that receives the
    // community and our writes: only a plausible host beside the unit. One
    // refused (set on site for another network, or mistyped) leaves the DSP
    // pages working; the panel then runs without the host processor.
    const std::string text = HostAddressText(static_cast<uint32_t>(word));
    const auto host = parseAddress(text);
    const auto device = parseAddress(cn_.Address());
    const QString why = host && device ? HostAddressRefusal(*host, *device,
                                                            settings_.localNetworks ? settings_.localNetworks()
                                                                                    : LocalNetworks())
                                       : QStringLiteral("it is no address");
    if (!why.isEmpty()) {
        hostRefusal_ =
            QStringLiteral("The unit's host processor address %1 is not used: %2.").arg(QString::fromStdString(text), why) +
            kWithoutHost;
        return;
    }
    armAddress_ = text;
    host_ = std::make_unique<TDspDeviceCore>(TDspDeviceCore::Options{
        text, false, settings_.folder.isEmpty() ? PluginEntry::PluginFolder() : settings_.folder, fatal_, 75, 1});
    host_->OpenSession(QStringLiteral("SolluxDevice constructor error: Arm CreateSnmpManager"));
}

std::vector<TDspDeviceCore::Lookup> TSolluxDevice::lookupOrder() {
    std::vector<TDspDeviceCore::Lookup> o;
    o.reserve(kTableSize);
    for (int c = 0; c < 18; ++c) {
        const std::string n = num(c + 1);
        AddInput(o, c, {"PreProcessing/MaxGain", "g_" + n}, channelPart(c),
                 {"PreProcessing/18x1 Mixer", "input_" + n + "_output_1_send"});
    }
    for (int p = 0; p < 6; ++p) {
        const std::string bands[2] = {"PostProcessing/Parametric" + num(p + 1) + "1",
                                      "PostProcessing/Parametric" + num(p + 1) + "2"};
        AddOutput(o, p, bands, "PostProcessing/Limiter " + num(p + 1) + "/Compressor",
                  p < 2 ? Param{"PostProcessing/LocalMaxGain", "g_" + num(p + 1)}
                        : Param{"PostProcessing/CNMaxGain", "g_" + num(p - 1)});
    }
    for (int p = 0; p < 6; ++p)
        AddCrosspoints(o, p, "18x6 Mixer");
    return o;
}

std::vector<std::string> TSolluxDevice::Table() const {
    std::vector<std::string> out;
    auto* self = const_cast<TSolluxDevice*>(this);
    for (const auto& l : self->lookupOrder())
        out.push_back(*l.dest);
    return out;
}

void TSolluxDevice::SetDeviceInfo(const std::string& description, const std::string& mac) {
    description_ = description;
    mac_ = mac;
}

// ---- single objects ------------------------------------------------------------

TDspDeviceCore* TSolluxDevice::agent(int which) { return which == kHostAgent ? host_.get() : &cn_; }

int TSolluxDevice::GetIntegerOID(int which, const std::string& oid) {
    TDspDeviceCore* a = agent(which);
    // An answer that is not a number fails: never a stale value shown as the unit's.
    const int r = a ? a->GetInteger(oid, &lastValue_) : SNMP_ERRORSTATUS_GENERR;
    if (r != 0)
        lastValue_ = 0;
    return r;
}

int TSolluxDevice::SetIntegerOID(int which, const std::string& oid, int32_t value) {
    TDspDeviceCore* a = agent(which);
    return a ? a->SetInteger(oid, value) : SNMP_ERRORSTATUS_GENERR;
}

// ---- DSP reads -----------------------------------------------------------------

int TSolluxDevice::GetCrosspointData(int pair, int32_t w[36]) {
    if (!inRange(pair, 3))
        return kNoIdentifier;
    std::vector<const std::string*> ids;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 18; ++i)
            ids.push_back(&out_[2 * pair + k].xp[i]);
    return cn_.Get(ids, w);
}

// ---- DSP writes ----------------------------------------------------------------

int TSolluxDevice::SetCrosspointData(const int32_t w[108], int pair) {
    if (!inRange(pair, 3))
        return kNoIdentifier;
    std::vector<Item> items;
    for (int k = 0; k < 2; ++k) {
        const int o = 2 * pair + k;
        for (int i = 0; i < 18; ++i)
            items.push_back({&out_[o].xp[i], w[18 * o + i]});
    }
    return cn_.Set(items);
}

// ---- host processor --------------------------------------------------------------

int TSolluxDevice::GetHostVersion(int32_t v[2]) {
    const int r = GetIntegerOID(kHostAgent, kHostVersion);
    if (r == 0) {
        const uint32_t w = static_cast<uint32_t>(lastValue_);
        v[0] = static_cast<int32_t>(w >> 24);
        v[1] = static_cast<int32_t>(w & 0xFF);
    }
    return r;
}

int TSolluxDevice::GetCobraNetVersion(int32_t v[2]) {
    static const std::string cn[2] = {kCobraNetMajor, kCobraNetMinor};
    return cn_.Get({&cn[0], &cn[1]}, v);
}

int TSolluxDevice::GetAudioGain(int32_t* word) {
    const int r = GetIntegerOID(kHostAgent, kAudioGain);
    if (r == 0 && word)
        *word = lastValue_;
    return r;
}

int TSolluxDevice::SetAudioGain(int32_t word) { return SetIntegerOID(kHostAgent, kAudioGain, word); }

int TSolluxDevice::GetPresetStatus(int32_t* status) {
    const int r = GetIntegerOID(kHostAgent, kPresetCommand);
    if (r == 0 && status)
        *status = lastValue_;
    return r;
}

int TSolluxDevice::SetPreset(int preset, int command) {
    const int r = SetIntegerOID(kHostAgent, kPresetNumber, preset);
    return r != 0 ? r : SetIntegerOID(kHostAgent, kPresetCommand, command);
}

int TSolluxDevice::GetRemoteAssignment(int address, int32_t* word) {
    if (!inRange(address, 32))
        return kNoIdentifier;
    const int r = GetIntegerOID(kHostAgent, kHost + "2.1.1.2." + num(address));
    if (r == 0 && word)
        *word = lastValue_;
    return r;
}

int TSolluxDevice::SetRemoteAssignment(int address, int32_t word) {
    return inRange(address, 32) ? SetIntegerOID(kHostAgent, kHost + "2.1.1.2." + num(address), word) : kNoIdentifier;
}

int TSolluxDevice::SetIdentify(int address) { return SetIntegerOID(kHostAgent, kIdentify, address); }
int TSolluxDevice::ClearIdentify() { return SetIntegerOID(kHostAgent, kIdentify, 255); }

int TSolluxDevice::SetRemoteVolume(int target, int32_t dB) {
    return inRange(target, 24) ? SetIntegerOID(kHostAgent, kHost + "4.1.1.2." + num(target), dB) : kNoIdentifier;
}

int TSolluxDevice::GetRemoteRoomSetup(TRoomSetup& setup) {
    if (!host_)
        return SNMP_ERRORSTATUS_GENERR;
    static const std::string ids[6] = {kRoomCombination, kRoomCount, roomName(1), roomName(2), roomName(3), roomName(4)};
    TRoomSetup got;
    const int r = host_->GetRaw({&ids[0], &ids[1], &ids[2], &ids[3], &ids[4], &ids[5]},
                                [&got](const SnmpVarBindList& l, const TSnmpCommon& snmp) {
                                    for (int k = 0; k < 2; ++k)
                                        if (l.list[k].value.asnType != ASN_INTEGER)
                                            return false;
                                    got.combination = l.list[0].value.asnValue.number;
                                    got.count = l.list[1].value.asnValue.number;
                                    for (int n = 0; n < 4; ++n) {
                                        QByteArray b = QByteArray::fromStdString(snmp.ExtractString(l, 2 + n));
                                        b.truncate(kRoomNameLength);
                                        got.names[n] = QString::fromLatin1(b);
                                    }
                                    return true;
                                });
    if (r == 0)
        setup = got;
    return r;
}

int TSolluxDevice::SetRemoteRoomSetup(TRoomSetup setup) {
    if (!host_)
        return SNMP_ERRORSTATUS_GENERR;
    const int r = SetIntegerOID(kHostAgent, kRoomCount, setup.count);
    if (r != 0)
        return r;
    static const std::string ids[5] = {kRoomCombination, roomName(1), roomName(2), roomName(3), roomName(4)};
    std::vector<TDspDeviceCore::MixedItem> items;
    items.push_back({&ids[0], setup.combination, std::nullopt});
    for (int n = 0; n < 4; ++n)
        items.push_back({&ids[1 + n], std::nullopt, roomNameBytes(setup.names[n])});
    return host_->SetMixed(items);
}
