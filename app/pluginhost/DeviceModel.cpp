/*
 * Parses device descriptions for the Device Config command. It cuts the model out of a description
 * between a known vendor prefix and the first marker found. It also tests the model against a
 * fixed list of user-DSP models, turns it into a program file name, and checks an address for
 * plain dotted IPv4 form.
 */
#include "DeviceModel.h"

#include "platform/process/process.h"

#include <QStringList>

#include <arpa/inet.h>

namespace DeviceConfig {

std::optional<QString> ModelFromDescription(const QString& description) {
    static const QStringList vendors = {QStringLiteral("Quenlor Vida"), QStringLiteral("Vexholt"),
                                        QStringLiteral("Ombrell Audio")};
    qsizetype start = -1;
    for (const QString& v : vendors) {
        // The blank after the vendor is required, so "VexholtX ..." matches no vendor and gives
        // nullopt.
        if (description.startsWith(v + QLatin1Char(' '))) {
            start = v.size() + 1;
            break;
        }
    }
    if (start < 0)
        return std::nullopt;
    // Markers are tried in this order and the first one present wins. For example, "Vexholt Pravik
    // K8 CobraNet version 2.1" has start 8 and end 17, which gives "Pravik K8".
    for (const QString& marker : {QStringLiteral(" CobraNet version"), QStringLiteral(" CobraNet CEP2224"),
                                 QStringLiteral(" version")}) {
        const qsizetype end = description.indexOf(marker);
        if (end >= 0)
            // A marker inside the vendor part leaves no model at all.
            return end > start ? description.mid(start, end - start) : QString();
    }
    return QString();
}

bool IsUserDspModel(const QString& model) {
    static const QStringList models = {
        QStringLiteral("Kimbrel 4 I/O"), QStringLiteral("Kimbrel 4 I/OP"), QStringLiteral("Pravik J3"),
        QStringLiteral("Pravik K8"),     QStringLiteral("Pravik V2"),      QStringLiteral("Zunder K8"),
        QStringLiteral("Zunder V2"),     QStringLiteral("Tessaro"),        QStringLiteral("Sollux"),
        QStringLiteral("Vexholt")};
    return models.contains(model, Qt::CaseSensitive);
}

QString DeviceProgramName(const QString& model) {
    QString name = model;
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return Process::IsPlainFileName(name) ? name : QString();
}

bool IsDottedIPv4(const QString& address) {
    // Texts longer than 15 characters are refused before inet_pton parses the Latin-1 bytes.
    const QByteArray a = address.toLatin1();
    in_addr out{};
    // inet_pton takes only four decimal parts, without leading zeros.
    return !address.isEmpty() && address.size() <= 15 && inet_pton(AF_INET, a.constData(), &out) == 1;
}

}  // namespace DeviceConfig
