// What the "Device Config" command reads from a device's description: the
// model text, whether the model needs its user DSP on, and the name of a
// device program for it.
#pragma once

#include <QString>

#include <optional>

namespace DeviceConfig {

// The user-DSP switch of a unit: INTEGER, 2 means on.
inline constexpr char kUserDspOid[] = ".1.3.6.1.4.1.2680.1.4.1.1.0";
inline constexpr int kUserDspOn = 2;

// The model of a description "VENDOR MODEL CobraNet version ...": after the
// vendor ("Quenlor Vida", "Vexholt" or "Ombrell Audio") and one blank, up to
// " CobraNet version", else up to " CobraNet CEP2224", else up to " version"
// (empty when none of them follows). nullopt for any other vendor.
std::optional<QString> ModelFromDescription(const QString& description);

// Models that work only with their user DSP on (the whole model text,
// case-sensitive).
bool IsUserDspModel(const QString& model);

// The file name of the model's device program (blanks become "_"), or an
// empty text when the model cannot name a file in the program's folder:
// only [A-Za-z0-9_.+-], not beginning with ".". A model with "/" has none.
QString DeviceProgramName(const QString& model);

// A dotted IPv4 address in its plain form ("192.0.2.7").
bool IsDottedIPv4(const QString& address);

}  // namespace DeviceConfig
