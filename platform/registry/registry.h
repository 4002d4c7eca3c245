// Settings store: typed named values (integer, string) under a key, kept in an
// INI file in the user's configuration folder. The program's key
// "Software\Quenlor Vida\Halvane\" is the file
// $XDG_CONFIG_HOME/Quenlor Vida/Halvane.conf (~/.config when XDG_CONFIG_HOME
// is unset, empty or not absolute). Every read and write says whether it
// worked and why not; nothing is ignored.
#pragma once

#include "snmp_defaults.h"

#include <QString>

#include <cstdint>
#include <string>

namespace halvane::registry {

inline constexpr char kProgramKey[] = "Software\\Quenlor Vida\\Halvane\\";

// $XDG_CONFIG_HOME, or ~/.config.
QString configHome();

// File and group that KEY maps to. "Software\Org\App\" gives
// <configHome>/Org/App.conf with no group; further parts of the key become
// the group ("Software\Org\App\Sub" -> group "Sub"). False with a reason for a
// key of another form or with parts that cannot be file names.
bool resolveKey(const QString& key, QString* filePath, QString* group, QString* error);

enum class MissingValue {
    UseDefault,      // a missing value gives the default, the file is not touched
    WriteDefault,    // ... and the default is written at once, with its type
};

template <class T>
struct ReadResult {
    T value{};             // the stored value, or the default when !ok or missing
    bool ok = true;        // false: the value could not be read or was not valid
    bool existed = false;  // the value was in the file
    bool wroteDefault = false;
    QString error;         // why !ok (never holds the value itself)
};

struct WriteResult {
    bool ok = true;
    QString error;
    explicit operator bool() const { return ok; }
};

class Key {
public:
    explicit Key(const QString& key = QString::fromLatin1(kProgramKey));

    bool isValid() const { return m_valid; }
    QString filePath() const { return m_file; }
    QString errorString() const { return m_error; }

    // False also when the file cannot be read (see the result of a read).
    bool valueExists(const QString& name) const;

    ReadResult<int> readInteger(const QString& name, int defaultValue,
                                MissingValue missing = MissingValue::UseDefault) const;
    ReadResult<QString> readString(const QString& name, const QString& defaultValue,
                                   MissingValue missing = MissingValue::UseDefault) const;

    WriteResult writeInteger(const QString& name, int value) const;
    WriteResult writeString(const QString& name, const QString& value) const;
    WriteResult deleteValue(const QString& name) const;

private:
    WriteResult write(const QString& name, const QVariant& value, bool remove) const;

    QString m_file;
    QString m_group;
    QString m_error;
    bool m_valid = false;
};

// The settings every SNMP session reads. The community is a secret: it is
// never put into an error text, a log or a window.
inline constexpr char kSnmpCommunityName[] = "SnmpCommunity";
inline constexpr char kSnmpPortName[] = "SnmpPort";

struct SnmpSettings {
    std::string community = kDefaultSnmpCommunity;
    uint16_t port = kDefaultSnmpPort;
    bool ok = true;         // false: a default stands in for a value that could not be used
    std::string error;      // why, for the caller to show
};

SnmpSettings readSnmpSettings(MissingValue missing = MissingValue::UseDefault);
// The port alone (the SNMP layer reads it for every session it opens).
SnmpSettings readSnmpPort();

}  // namespace halvane::registry
