// The goldens of the family's independent packers (tests/fixtures/norrik,
// tests/fixtures/lummet): a settings file and, beside it, the words a unit
// holds once the file is loaded, in the order a load sends them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace outputtest {

struct Word {
    std::string oid;
    bool text = false;     // an OCTET STRING (a name), else an INTEGER
    int64_t number = 0;
    std::string octets;
};

inline QString fixture(const QString& relative) {
    return QStringLiteral(HALVANE_FIXTURES_DIR "/") + relative;
}

inline QByteArray fixtureBytes(const QString& relative) {
    QFile f(fixture(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
    return f.readAll();
}

// BASE's words ("norrik/NorrikQ4_bits0"): lines "OID i VALUE" or "OID s HEX".
inline std::vector<Word> fixtureWords(const QString& base) {
    std::vector<Word> out;
    const QList<QByteArray> lines = fixtureBytes(base + QStringLiteral(".words")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = line.trimmed().split(' ');
        if (f.size() != 3)
            continue;
        Word w;
        w.oid = f[0].toStdString();
        w.text = f[1] == "s";
        if (w.text)
            w.octets = QByteArray::fromHex(f[2]).toStdString();
        else
            w.number = f[2].toLongLong();
        out.push_back(w);
    }
    EXPECT_FALSE(out.empty()) << base.toStdString();
    return out;
}

// The packer's files of a model: BASE + "_bits0", "_bits1", ... as long as
// they exist.
inline QStringList fixtureSet(const QString& base) {
    QStringList out;
    for (int k = 0; QFile::exists(fixture(base + QStringLiteral("_bits%1.dcf").arg(k))); ++k)
        out << base + QStringLiteral("_bits%1").arg(k);
    return out;
}

// The last arc of OID after PREFIX ("1.3...6.1." + "3" gives 3), or -1.
inline int arcAfter(const std::string& oid, const std::string& prefix) {
    if (oid.rfind(prefix, 0) != 0)
        return -1;
    const std::string rest = oid.substr(prefix.size());
    return rest.find('.') == std::string::npos ? std::stoi(rest) : -1;
}

}  // namespace outputtest
