/*
 * Loads an INI file into memory and answers lookups from it. The text is first normalised line by
 * line, then handed to inih, whose callback files each name=value pair under its section. Section
 * and key lookups use trimmed, case-folded names, while the names as written are kept for listing.
 * Any failure clears what was read and leaves IsLoaded false with a message in ErrorString.
 */
#include "platform/inifile/inifile.h"

#include <QFile>

#include <ini.h>

namespace {
QString fold(const QString& s) { return s.trimmed().toCaseFolded(); }
}  // namespace

struct IniParseSink {
    TIniFile* ini;
    static int handler(void* user, const char* section, const char* name, const char* value) {
        TIniFile& f = *static_cast<IniParseSink*>(user)->ini;
        const QString sec = QString::fromUtf8(section);
        const QString folded = fold(sec);
        // Sections that differ only in case or surrounding blanks merge into the first one seen,
        // which keeps its spelling; a section enters the list when its first pair arrives.
        int idx = f.sectionIndex_.value(folded, -1);
        if (idx < 0) {
            idx = f.sections_.size();
            f.sections_.append(TIniFile::Section{sec, {}, {}});
            f.sectionIndex_.insert(folded, idx);
        }
        TIniFile::Section& s = f.sections_[idx];
        const QString key = QString::fromUtf8(name);
        const QString fk = fold(key);
        if (!s.values.contains(fk)) {   // the first of repeated keys counts, as on the original platform
            s.keys.append(key);
            s.values.insert(fk, QString::fromUtf8(value));
        }
        // A nonzero return tells inih to go on parsing.
        return 1;
    }
};

void TIniFile::clear() {
    loaded_ = false;
    sections_.clear();
    sectionIndex_.clear();
}

bool TIniFile::Load(const QString& path) {
    clear();
    fileName_ = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error_ = QStringLiteral("Cannot read \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return LoadFromText(text, path);
}

bool TIniFile::LoadFromText(const QByteArray& text, const QString& name) {
    clear();
    fileName_ = name;
    error_.clear();
    // ini_parse_string reads a C string, so a NUL would silently end the text early.
    if (text.contains('\0')) {
        error_ = QStringLiteral("\"%1\" is not a text file").arg(name);
        return false;
    }
    // Indented lines are ordinary lines here (inih would take them as the
    // continuation of the previous value), and over-long lines are refused
    // rather than silently split by inih.
    QByteArray clean;
    clean.reserve(text.size() + 1);
    int lineNo = 0;
    for (QByteArray line : text.split('\n')) {
        ++lineNo;
        if (line.endsWith('\r'))
            line.chop(1);
        int start = 0;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t'))
            ++start;
        line = line.mid(start);
        // The length is measured after the leading blanks are cut, so a 200-byte line is refused.
        if (line.size() > kMaxLineLength) {
            error_ = QStringLiteral("\"%1\", line %2: line too long").arg(name).arg(lineNo);
            return false;
        }
        // Each input line gives exactly one output line, so the line numbers inih reports match
        // the file's.
        clean += line;
        clean += '\n';
    }
    IniParseSink sink{this};
    const int r = ini_parse_string(clean.constData(), &IniParseSink::handler, &sink);
    if (r != 0) {
        // inih may already have passed earlier lines to the handler, so those sections are
        // dropped.
        clear();
        if (r > 0)
            error_ = QStringLiteral("\"%1\", line %2: malformed line").arg(name).arg(r);
        else
            error_ = QStringLiteral("\"%1\": cannot be parsed").arg(name);
        return false;
    }
    loaded_ = true;
    return true;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    const int idx = sectionIndex_.value(fold(section), -1);
    if (idx < 0)
        return defaultValue;
    const auto it = sections_[idx].values.constFind(fold(key));
    // An absent key gives the default even when its section exists.
    return it == sections_[idx].values.constEnd() ? defaultValue : *it;
}

bool TIniFile::SectionExists(const QString& section) const { return sectionIndex_.contains(fold(section)); }

bool TIniFile::ValueExists(const QString& section, const QString& key) const {
    const int idx = sectionIndex_.value(fold(section), -1);
    return idx >= 0 && sections_[idx].values.contains(fold(key));
}

QStringList TIniFile::ReadSections() const {
    QStringList out;
    for (const Section& s : sections_)
        out << s.name;
    return out;
}

QStringList TIniFile::ReadSection(const QString& section) const {
    const int idx = sectionIndex_.value(fold(section), -1);
    // A key repeated in the file is listed once, as first written.
    return idx < 0 ? QStringList() : sections_[idx].keys;
}
