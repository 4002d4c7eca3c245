// The shipped udev rule opens exactly the three Grellan devices to the user
// at the seat, and to nobody else.
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>
#include <utility>

TEST(GrellanUdevRule, GrantsSeatAccessToTheThreeDevicesOnly) {
    QFile f(QString(HALVANE_SOURCE_DIR) + "/data/udev/70-grellan.rules");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
    // Anchored at both ends, so every rule line must be exactly this one form, with lowercase
    // four-digit hex ids.
    const QRegularExpression rule(
        R"re(^SUBSYSTEM=="hidraw", ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})", TAG\+="uaccess"$)re");
    std::set<std::pair<QString, QString>> ids;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split('\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // No line may set a MODE, so access comes only from the uaccess tag.
        EXPECT_FALSE(line.contains("MODE")) << line.toStdString();
        const auto m = rule.match(line);
        // A line of any other shape ends the test here.
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        ids.insert({m.captured(1), m.captured(2)});
    }
    // The set drops repeated lines, so the same pair listed twice still passes, but only these
    // three pairs may appear.
    EXPECT_EQ(ids, (std::set<std::pair<QString, QString>>{{"208d", "0000"}, {"208d", "0001"}, {"1c40", "0fa1"}}));
}
