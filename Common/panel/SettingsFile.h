// The settings-file core of the panels: records laid out as explicit
// little-endian fields at fixed offsets (never a struct copied as it lies in
// memory), checks of every field before anything of a file is applied,
// atomic saving and whole-file loading.
#pragma once

#include "DcfHeader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SettingsFile {

// A record or a whole file being written: zero-filled, fields put at their
// offsets (relative to BASE, which Section() moves).
class Writer {
public:
    explicit Writer(std::size_t size) : data_(static_cast<qsizetype>(size), '\0') {}
    Writer& At(std::size_t base) {
        base_ = base;
        return *this;
    }
    void F64(std::size_t off, double v);
    void I32(std::size_t off, int32_t v);
    void U8(std::size_t off, uint8_t v);
    void Bytes(std::size_t off, const uint8_t* p, std::size_t n);
    const QByteArray& Data() const { return data_; }

private:
    char* at(std::size_t off, std::size_t n);
    QByteArray data_;
    std::size_t base_ = 0;
};

// Reading fields of a whole file; every read is inside the data (the caller
// has checked the size), and a read past it gives 0.
class Reader {
public:
    explicit Reader(const QByteArray& data) : data_(data) {}
    Reader& At(std::size_t base) {
        base_ = base;
        return *this;
    }
    double F64(std::size_t off) const;
    int32_t I32(std::size_t off) const;
    uint8_t U8(std::size_t off) const;

private:
    friend class Check;
    const char* at(std::size_t off, std::size_t n) const;
    const QByteArray& data_;
    std::size_t base_ = 0;
};

// Field checks of one section; the first failure is kept.
class Check {
public:
    explicit Check(const Reader& r) : r_(r) {}
    // A finite double inside [lo, hi].
    Check& Real(std::size_t off, double lo, double hi);
    // 0 or 1.
    Check& Flag(std::size_t off);
    // An i32 code inside [lo, hi].
    Check& Code(std::size_t off, int32_t lo, int32_t hi);
    // A list index kept as a double: finite, inside [0, count) (it is
    // truncated on reading).
    Check& RealIndex(std::size_t off, int count);
    bool Ok() const { return ok_; }
    // Which field failed first (for tests and logs).
    std::size_t FailedOffset() const { return failedAt_; }

private:
    Check& fail(std::size_t off, const QString& value);
    const Reader& r_;
    bool ok_ = true;
    std::size_t failedAt_ = 0;
};

// The first field any Check on this thread refused since the last
// ResetRefused(): where it lies in its file and the value it held. The Save
// guard names it after running a decoder that only says which section failed.
struct Refused {
    bool set = false;
    std::size_t offset = 0;   // from the start of the file
    QString value;
};
void ResetRefused();
Refused FirstRefused();

// ---- files -------------------------------------------------------------------

// Writes BYTES to PATH as a whole: the old file is replaced only once the new
// one is complete. Empty on success, otherwise the reason.
struct SaveResult {
    bool opened = false;   // false: the file could not be created at all
    QString error;         // empty on success
    bool Ok() const { return error.isEmpty(); }
};
SaveResult SaveAtomically(const QString& path, const QByteArray& bytes);

// Reads the whole of PATH, but never more than LIMIT + 1 bytes (so an
// oversized file is seen without reading it all). nullopt when it cannot be
// opened or read.
std::optional<QByteArray> LoadWhole(const QString& path, qint64 limit);

// ---- the header --------------------------------------------------------------

struct HeaderRule {
    std::string product;
    // Accepted version texts; with `prefixes` a version is accepted when it
    // begins with one of them (the firmware check's rule).
    std::vector<std::string> versions;
    bool prefixes = false;
};
bool HeaderMatches(const QByteArray& file, const HeaderRule& rule);
// The header for PRODUCT and VERSION, each cut to its field.
DcfHeader::Bytes MakeHeader(std::string_view product, std::string_view version);

}  // namespace SettingsFile
