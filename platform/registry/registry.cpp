#include "registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSettings>

#include <mutex>
#include <QStringList>
#include <QVariant>

namespace halvane::registry {

namespace {

QString statusText(QSettings::Status st)
{
    switch (st) {
    case QSettings::NoError: return QString();
    case QSettings::AccessError: return QStringLiteral("access denied or file system error");
    case QSettings::FormatError: return QStringLiteral("the file is not a valid settings file");
    }
    return QStringLiteral("unknown error");
}

// A part of a key becomes a folder or file name: keep it to plain names.
bool plainPart(const QString& part)
{
    return !part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..")
        && !part.contains(QLatin1Char('/')) && !part.contains(QChar(0));
}

// Value names must not open sub-groups or hold separators of the file.
bool plainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

QString quoted(const QString& s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

// QSettings reads almost anything as INI and, on the next write, saves back
// only what it understood: the rest of a damaged file would be lost. So the
// file is checked first, line by line; 0 when sound, else the first bad line.
int damagedLine(const QByteArray& data)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QList<QByteArray> lines = data.split('\n');
    bool continued = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& raw = lines[i];
        const QString text = utf8.decode(raw);  // decoding happens on conversion
        (void)text;
        if (utf8.hasError() || raw.contains('\0'))
            return i + 1;
        const QByteArray line = raw.trimmed();
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        if (wasContinued || line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (line.size() < 2 || !line.endsWith(']'))
                return i + 1;
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed().isEmpty())
            return i + 1;
    }
    return 0;
}

// Empty when FILE is absent or sound; otherwise why we leave it alone.
QString checkFile(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return {};
    QFile f(file);
    if (!info.isFile() || !f.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read settings file %1").arg(file);
    const int bad = damagedLine(f.readAll());
    if (bad)
        return QStringLiteral("Settings file %1 is damaged at line %2; it is left as it is").arg(file).arg(bad);
    return {};
}

}  // namespace

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // Relative values are to be ignored, as if unset.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::homePath() + QLatin1String("/.config");
}

bool resolveKey(const QString& key, QString* filePath, QString* group, QString* error)
{
    QStringList parts = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 3 || parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) != 0) {
        if (error)
            *error = QStringLiteral("Settings key %1 is not of the form Software\\Organisation\\Program").arg(quoted(key));
        return false;
    }
    for (const QString& p : parts) {
        if (!plainPart(p)) {
            if (error)
                *error = QStringLiteral("Settings key %1 has a part that cannot be a file name").arg(quoted(key));
            return false;
        }
    }
    if (filePath)
        *filePath = configHome() + QLatin1Char('/') + parts[1] + QLatin1Char('/') + parts[2] + QLatin1String(".conf");
    if (group)
        *group = parts.mid(3).join(QLatin1Char('/'));
    return true;
}

Key::Key(const QString& key)
{
    m_valid = resolveKey(key, &m_file, &m_group, &m_error);
}

namespace {

// Every thread opens the settings of its own (sessions read the SNMP
// settings); one lock for all of them, so that QSettings' shared file cache
// is never used by two at once in a way no checker of ours can see.
std::recursive_mutex& settingsLock()
{
    static std::recursive_mutex m;
    return m;
}

struct Opened {
    explicit Opened(const QString& file, const QString& group) : lock(settingsLock()), s(file, QSettings::IniFormat)
    {
        if (!group.isEmpty())
            s.beginGroup(group);
    }
    std::unique_lock<std::recursive_mutex> lock;
    QSettings s;
};

// Reads NAME; sets *error when the file cannot be read.
QVariant rawValue(const QString& file, const QString& group, const QString& name, QString* error)
{
    *error = checkFile(file);
    if (!error->isEmpty())
        return {};
    Opened o(file, group);
    if (o.s.status() != QSettings::NoError) {
        *error = QStringLiteral("Cannot read settings file %1: %2").arg(file, statusText(o.s.status()));
        return {};
    }
    return o.s.value(name);
}

}  // namespace

bool Key::valueExists(const QString& name) const
{
    if (!m_valid || !plainName(name))
        return false;
    QString err;
    const QVariant v = rawValue(m_file, m_group, name, &err);
    return err.isEmpty() && v.isValid();
}

namespace {

template <class T, class Convert, class Write>
ReadResult<T> readTyped(bool valid, const QString& keyError, const QString& file, const QString& group,
                        const QString& name, const T& defaultValue, MissingValue missing,
                        Convert convert, Write writeDefault)
{
    ReadResult<T> r;
    r.value = defaultValue;
    if (!valid) {
        r.ok = false;
        r.error = keyError;
        return r;
    }
    if (!plainName(name)) {
        r.ok = false;
        r.error = QStringLiteral("Invalid setting name %1").arg(quoted(name));
        return r;
    }
    QString err;
    const QVariant v = rawValue(file, group, name, &err);
    if (!err.isEmpty()) {
        r.ok = false;
        r.error = err;
        return r;
    }
    if (!v.isValid()) {
        if (missing == MissingValue::WriteDefault) {
            const WriteResult w = writeDefault();
            r.wroteDefault = w.ok;
            if (!w.ok) {
                r.ok = false;
                r.error = w.error;
            }
        }
        return r;
    }
    r.existed = true;
    if (!convert(v, &r.value)) {
        r.value = defaultValue;
        r.ok = false;
        r.error = QStringLiteral("Setting %1 in %2 does not hold a valid value; the default is used")
                      .arg(quoted(name), file);
    }
    return r;
}

}  // namespace

ReadResult<int> Key::readInteger(const QString& name, int defaultValue, MissingValue missing) const
{
    return readTyped<int>(
        m_valid, m_error, m_file, m_group, name, defaultValue, missing,
        [](const QVariant& v, int* out) {
            if (v.typeId() == QMetaType::QStringList)
                return false;
            bool ok = false;
            const int n = v.toString().trimmed().toInt(&ok, 10);
            if (ok)
                *out = n;
            return ok;
        },
        [&] { return writeInteger(name, defaultValue); });
}

ReadResult<QString> Key::readString(const QString& name, const QString& defaultValue,
                                    MissingValue missing) const
{
    return readTyped<QString>(
        m_valid, m_error, m_file, m_group, name, defaultValue, missing,
        [](const QVariant& v, QString* out) {
            // An unquoted comma makes the INI reader return a list: not our text.
            if (v.typeId() == QMetaType::QStringList)
                return false;
            *out = v.toString();
            return true;
        },
        [&] { return writeString(name, defaultValue); });
}

WriteResult Key::writeInteger(const QString& name, int value) const
{
    return write(name, QVariant(value), false);
}

WriteResult Key::writeString(const QString& name, const QString& value) const
{
    return write(name, QVariant(value), false);
}

WriteResult Key::deleteValue(const QString& name) const
{
    return write(name, QVariant(), true);
}

WriteResult Key::write(const QString& name, const QVariant& value, bool remove) const
{
    WriteResult r;
    if (!m_valid) {
        r.ok = false;
        r.error = m_error;
        return r;
    }
    if (!plainName(name)) {
        r.ok = false;
        r.error = QStringLiteral("Invalid setting name %1").arg(quoted(name));
        return r;
    }
    const QFileInfo info(m_file);
    const QString dir = info.absolutePath();
    if (!QDir().mkpath(dir)) {
        r.ok = false;
        r.error = QStringLiteral("Cannot create settings folder %1").arg(dir);
        return r;
    }
    if (info.exists() && !info.isFile()) {
        r.ok = false;
        r.error = QStringLiteral("Cannot write settings file %1: not a file").arg(m_file);
        return r;
    }
    if (const QString bad = checkFile(m_file); !bad.isEmpty()) {
        r.ok = false;
        r.error = bad;
        return r;
    }
    // Checked before anything is handed to QSettings: it keeps a change that
    // failed to save in a process-wide cache and retries it on every later
    // access of the file, which would make the file unreadable for us too.
    // (The file is replaced through a temporary file and a lock file in the
    // same folder, hence the folder check.)
    if (!QFileInfo(dir).isWritable() || (info.exists() && !info.isWritable())) {
        r.ok = false;
        r.error = QStringLiteral("Cannot write setting %1 to %2: file or folder is not writable")
                      .arg(quoted(name), m_file);
        return r;
    }
    Opened o(m_file, m_group);
    if (o.s.status() != QSettings::NoError) {
        // Writing over a file we could not read would lose what it holds.
        r.ok = false;
        r.error = QStringLiteral("Cannot read settings file %1: %2").arg(m_file, statusText(o.s.status()));
        return r;
    }
    const QVariant before = o.s.value(name);
    if (remove)
        o.s.remove(name);
    else
        o.s.setValue(name, value);
    o.s.sync();
    if (o.s.status() != QSettings::NoError || !o.s.isWritable()) {
        // Failed all the same (disk full, a race): take the change back out of
        // Qt's cache as far as it lets us, so later reads do not see it.
        if (before.isValid())
            o.s.setValue(name, before);
        else
            o.s.remove(name);
        r.ok = false;
        r.error = QStringLiteral("Cannot write setting %1 to %2: %3")
                      .arg(quoted(name), m_file,
                           o.s.status() != QSettings::NoError ? statusText(o.s.status())
                                                              : QStringLiteral("file is not writable"));
    }
    return r;
}

namespace {

void addError(SnmpSettings& s, const QString& e)
{
    s.ok = false;
    if (!s.error.empty())
        s.error += "\n";
    s.error += e.toStdString();
}

void readPortInto(const Key& key, MissingValue missing, SnmpSettings& s)
{
    const ReadResult<int> port = key.readInteger(QString::fromLatin1(kSnmpPortName), kDefaultSnmpPort, missing);
    if (!port.ok)
        addError(s, port.error);
    if (port.value >= 1 && port.value <= 65535) {
        s.port = static_cast<uint16_t>(port.value);
    } else {
        s.port = kDefaultSnmpPort;
        addError(s, QStringLiteral("Setting \"%1\" in %2 is outside 1..65535; port %3 is used")
                        .arg(QLatin1String(kSnmpPortName), key.filePath())
                        .arg(kDefaultSnmpPort));
    }
}

}  // namespace

SnmpSettings readSnmpSettings(MissingValue missing)
{
    SnmpSettings s;
    const Key key;
    if (!key.isValid()) {
        addError(s, key.errorString());
        return s;
    }
    const ReadResult<QString> community =
        key.readString(QString::fromLatin1(kSnmpCommunityName), QString::fromLatin1(kDefaultSnmpCommunity), missing);
    // The error text of a string read never carries the value.
    if (!community.ok)
        addError(s, community.error);
    s.community = community.value.toStdString();
    readPortInto(key, missing, s);
    return s;
}

SnmpSettings readSnmpPort()
{
    SnmpSettings s;
    const Key key;
    if (!key.isValid()) {
        addError(s, key.errorString());
        return s;
    }
    readPortInto(key, MissingValue::UseDefault, s);
    return s;
}

}  // namespace halvane::registry
