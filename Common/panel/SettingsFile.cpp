/*
 * Encodes and decodes settings records as little-endian fields at offsets from a movable base,
 * checks decoded fields, and saves or loads whole files. Writer fills a zero-filled buffer and
 * Reader reads a borrowed array; an offset out of range drops the write or reads as 0 instead of
 * touching memory past the end. Check wraps a Reader and chains range tests. It keeps its own
 * first failure and, in a per-thread record cleared by ResetRefused, the first failure of any
 * Check with its file offset. MakeHeader and HeaderMatches build and test a DcfHeader.
 */
#include "SettingsFile.h"

#include <QLocale>

#include <QFile>
#include <QSaveFile>

#include <cmath>
#include <cstring>

namespace SettingsFile {

namespace {
// Little-endian byte order whatever the machine's.
void putLE(char* p, uint64_t v, std::size_t n) {
    // Byte i takes bits 8i to 8i+7: v = 0x0102 with n = 2 gives p[0] = 0x02 and p[1] = 0x01.
    for (std::size_t i = 0; i < n; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint64_t getLE(const char* p, std::size_t n) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i)
        v |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}
}  // namespace

char* Writer::at(std::size_t off, std::size_t n) {
    const std::size_t pos = base_ + off;
    if (pos + n > static_cast<std::size_t>(data_.size()))
        return nullptr;   // a layout error of ours; never written past the end
    return data_.data() + pos;
}

void Writer::F64(std::size_t off, double v) {
    uint64_t bits;
    // The double's bit pattern is copied whole and then laid out byte by byte, so the file holds
    // the same eight bytes whatever the host's byte order.
    std::memcpy(&bits, &v, sizeof bits);
    if (char* p = at(off, 8))
        putLE(p, bits, 8);
}

void Writer::I32(std::size_t off, int32_t v) {
    if (char* p = at(off, 4))
        putLE(p, static_cast<uint32_t>(v), 4);
}

void Writer::U8(std::size_t off, uint8_t v) {
    if (char* p = at(off, 1))
        *p = static_cast<char>(v);
}

void Writer::Bytes(std::size_t off, const uint8_t* src, std::size_t n) {
    if (char* p = at(off, n))
        std::memcpy(p, src, n);
}

const char* Reader::at(std::size_t off, std::size_t n) const {
    const std::size_t pos = base_ + off;
    if (pos + n > static_cast<std::size_t>(data_.size()))
        return nullptr;
    return data_.constData() + pos;
}

double Reader::F64(std::size_t off) const {
    const char* p = at(off, 8);
    if (!p)
        return 0;
    const uint64_t bits = getLE(p, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

int32_t Reader::I32(std::size_t off) const {
    const char* p = at(off, 4);
    return p ? static_cast<int32_t>(static_cast<uint32_t>(getLE(p, 4))) : 0;
}

uint8_t Reader::U8(std::size_t off) const {
    const char* p = at(off, 1);
    return p ? static_cast<uint8_t>(*p) : 0;
}

namespace {
// There is one record per thread, so Checks running on different threads never see each other's
// refusals.
thread_local Refused t_refused;
// As many digits as show why a value was refused: -100.00115, not -100.001.
QString exact(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }
}

void ResetRefused() { t_refused = Refused(); }
Refused FirstRefused() { return t_refused; }

Check& Check::fail(std::size_t off, const QString& value) {
    // Only the first failure of this Check is recorded; later failing fields still return *this so
    // a chain of checks runs to its end.
    if (ok_) {
        ok_ = false;
        failedAt_ = off;
        if (!t_refused.set)
            t_refused = Refused{true, r_.base_ + off, value};
    }
    return *this;
}

Check& Check::Real(std::size_t off, double lo, double hi) {
    const double v = r_.F64(off);
    return std::isfinite(v) && v >= lo && v <= hi ? *this : fail(off, exact(v));
}

Check& Check::Flag(std::size_t off) {
    const uint8_t v = r_.U8(off);
    return v <= 1 ? *this : fail(off, exact(v));
}

Check& Check::Code(std::size_t off, int32_t lo, int32_t hi) {
    const int32_t v = r_.I32(off);
    return v >= lo && v <= hi ? *this : fail(off, exact(v));
}

Check& Check::RealIndex(std::size_t off, int count) {
    const double v = r_.F64(off);
    // With count 4, 3.9 passes and reads as item 3, while 4.0, -0.5 and NaN fail.
    return std::isfinite(v) && v >= 0.0 && v < count ? *this : fail(off, exact(v));
}

SaveResult SaveAtomically(const QString& path, const QByteArray& bytes) {
    SaveResult r;
    QSaveFile f(path);
    // Unbuffered: a buffered QSaveFile takes a short write at its final flush
    // (a full disk, a size limit) for success and commits a truncated file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        r.error = f.errorString();
        return r;
    }
    r.opened = true;
    if (f.write(bytes) != bytes.size()) {
        r.error = QStringLiteral("The file could not be written completely (%1)").arg(f.errorString());
        // Dropping the temporary file leaves any existing file at PATH untouched.
        f.cancelWriting();
        return r;
    }
    if (!f.commit())
        r.error = f.errorString().isEmpty() ? QStringLiteral("The file could not be written") : f.errorString();
    return r;
}

std::optional<QByteArray> LoadWhole(const QString& path, qint64 limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // This asks for one byte beyond LIMIT: a file longer than LIMIT comes back with exactly LIMIT
    // + 1 bytes, so size() > limit flags it without reading the rest.
    QByteArray data = f.read(limit + 1);
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

bool HeaderMatches(const QByteArray& file, const HeaderRule& rule) {
    const auto texts = DcfHeader::Read(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(file.constData()), static_cast<std::size_t>(file.size())));
    if (!texts || texts->product != rule.product)
        return false;
    for (const std::string& v : rule.versions)
        if (rule.prefixes ? texts->version.rfind(v, 0) == 0 : texts->version == v)
            return true;
    return false;
}

DcfHeader::Bytes MakeHeader(std::string_view product, std::string_view version) {
    auto cut = [](std::string_view s, std::size_t n) {
        s = s.substr(0, std::min(s.size(), n));
        // The text is cut at the length first, then at the first NUL, so "AB\0C" becomes "AB".
        // With no NUL, find gives npos and the text stays whole.
        return s.substr(0, std::min(s.size(), s.find('\0')));
    };
    // The product is cut to one byte less than its field, the version to its full field.
    return *DcfHeader::Make(cut(product, DcfHeader::kProductField - 1), cut(version, DcfHeader::kVersionField));
}

}  // namespace SettingsFile
