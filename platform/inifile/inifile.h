// Read-only INI files such as the plug-in table "QuenlorSetup.ini".
// Sections and keys are compared without regard to case; keys may hold
// blanks and "/" ("Sollux 18/6", "Kimbrel 4 I/O PoE"). A missing key gives
// the default (an empty text unless one is given). A file that cannot be read
// or is malformed is refused as a whole, with a message naming the line.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

class TIniFile {
public:
    TIniFile() = default;
    explicit TIniFile(const QString& path) { Load(path); }

    bool Load(const QString& path);
    bool LoadFromText(const QByteArray& text, const QString& name = QStringLiteral("(text)"));

    bool IsLoaded() const { return loaded_; }
    QString ErrorString() const { return error_; }
    QString FileName() const { return fileName_; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    QStringList ReadSections() const;                       // as written, in file order
    QStringList ReadSection(const QString& section) const;  // its keys, as written, in file order

    // Longest line inih reads in one piece (its buffer holds 200 bytes).
    static constexpr int kMaxLineLength = 199;

private:
    struct Section {
        QString name;
        QStringList keys;               // as written, file order
        QHash<QString, QString> values; // folded key -> value
    };
    friend struct IniParseSink;
    void clear();

    bool loaded_ = false;
    QString error_;
    QString fileName_;
    QList<Section> sections_;
    QHash<QString, int> sectionIndex_;  // folded name -> index
};
