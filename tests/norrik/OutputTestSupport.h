// Shared set-up of the Norrik, Lummet and Ombrell tests: cnsim in this
// process (the TessaroRev2 tests' environment), the journal's words, a panel
// made directly with its dialogs recorded, and a watcher that finds a panel
// a loaded plug-in opened.
#pragma once

#include "tests/tessaro/TessaroTestSupport.h"

#include "PluginEntry.h"
#include "tests/support/PanelWatch.h"
#include "platform/dialogs/dialogs.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

namespace outputtest {

using tessarotest::app;
using tessarotest::SimEnv;
using halvane::test::serveFor;
using halvane::test::waitUntil;

inline SimEnv& env() {
    static SimEnv* e = new SimEnv;
    return *e;
}

inline cnsim::Unit& unit(const std::string& model, const std::string& address) {
    if (auto* u = env().agent().unit(address))
        return *u;
    return env().agent().addUnit(model, address);
}

// (identifier, integer) of every varbind of ADDRESS's requests of type PDU.
inline std::vector<std::pair<std::string, int64_t>> sent(const std::string& address, uint8_t pdu = 0xA3) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (auto& e : env().journal(address, pdu))
        for (auto& vb : e.varbinds)
            out.emplace_back(vb.first, vb.second.integer);
    return out;
}

inline PluginEntry::PanelArgs args(const std::string& ip, bool demo, const QString& text = {}) {
    PluginEntry::PanelArgs a;
    a.ipAddress = demo ? QStringLiteral("0.0.0.0") : QString::fromStdString(ip);
    a.demo = demo;
    a.text = text;
    return a;
}

// The texts of the recorded boxes.
inline QStringList texts(const Dialogs::Recorder& r) {
    QStringList l;
    for (const Dialogs::Request& q : r.Requests())
        l << q.text;
    return l;
}

// The texts of the boxes, without the file dialogs.
inline QStringList boxes(const Dialogs::Recorder& r) {
    QStringList l;
    for (const Dialogs::Request& q : r.Requests())
        if (q.kind != Dialogs::Kind::SaveFile && q.kind != Dialogs::Kind::OpenFile)
            l << q.text;
    return l;
}

// The whole of PATH; empty when it cannot be read.
inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Save into PATH, a new file, by CLICK (the panel's Save): the boxes it showed.
inline QStringList saveWith(const QString& path, const std::function<void()>& click) {
    QFile::remove(path);
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Ok, {}}});
    click();
    return boxes(rec);
}

// Load BYTES from PATH by CLICK (the panel's Load): the boxes after the question.
inline QStringList loadWith(const QByteArray& bytes, const QString& path, const std::function<void()>& click) {
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
    out.close();
    Dialogs::Recorder rec;
    rec.Script({{Dialogs::Ok, path}, {Dialogs::Yes, {}}});
    click();
    QStringList b = boxes(rec);
    if (!b.isEmpty())
        b.removeFirst();   // the question
    return b;
}

inline QString screenshotPath(const QString& name) {
    QDir().mkpath(QStringLiteral(HALVANE_BIN_DIR "/../screenshots"));
    return QStringLiteral(HALVANE_BIN_DIR "/../screenshots/") + name + QStringLiteral(".png");
}

using halvane::test::PanelWatch;

// A unit that falls silent as the user's click on CONTROL goes out: the
// control is unknown; the kit's own tries to read it again come at growing
// intervals, each one datagram that is not sent again, and send no SET;
// once the unit answers, the control is read and usable again.
inline void ExpectPacedReadsWhileSilent(cnsim::Unit& u, const std::string& ip, QWidget* control,
                                        const std::function<void()>& click) {
    u.dropAll(true);
    click();
    ASSERT_FALSE(control->isEnabled());
    env().agent().clearJournal();
    serveFor(std::chrono::milliseconds(2500));
    std::set<int32_t> tries;
    for (const auto& e : env().journal(ip, 0xA0))
        tries.insert(e.requestId);
    u.dropAll(false);
    // Tries at the kit's back-off (0.5 s, then a second after the first gave
    // up), one request each, however many datagrams its session sent.
    EXPECT_GE(tries.size(), 1u);
    EXPECT_LE(tries.size(), 3u);
    EXPECT_TRUE(env().journal(ip, 0xA3).empty());
    ASSERT_TRUE(waitUntil([&] { return control->isEnabled(); }, std::chrono::seconds(6)));
}

// A write to OID was lost: while the unit stays silent on it the controls the
// write carried stay disabled; once it answers, the kit reads them again by
// itself and every one is usable, with no note left. False when they never
// came back.
template <class ReadBack>
[[nodiscard]] bool ReadAgainOnceItAnswers(cnsim::Unit& u, const std::string& oid, const std::vector<QWidget*>& carried,
                                          const ReadBack& readBack) {
    serveFor(std::chrono::milliseconds(700));
    EXPECT_FALSE(carried.front()->isEnabled());
    u.dropRequestsNaming(oid, false);
    if (!waitUntil([&] { return carried.front()->isEnabled(); }, std::chrono::seconds(6)))
        return false;
    for (QWidget* w : carried)
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_EQ(readBack.Note(), QString());
    return true;
}

}  // namespace outputtest
