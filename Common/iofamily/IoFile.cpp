/*
 * Writes, checks and reads back the shared settings-file frame. Encode lays down the header, one
 * 0-or-1 byte per general flag from byte 45, then each channel's record through PUT. Check tests
 * the header, then the length, then every general flag, then every record, and returns the first
 * failing section. General reads the flags as stored and checks nothing itself. FieldName turns a
 * byte offset back into a record field and its channel.
 */
#include "IoFile.h"

namespace IoFile {

QString LoadErrorText(Section s) {
    switch (s) {
    case Section::General:
        return QStringLiteral("Load Error: Cannot load General data");
    case Section::Channels:
        return QStringLiteral("Load Error: Cannot load Local Channel data");
    // Control gets the header text here, and so does None, which has no case of its own.
    default:
        return QStringLiteral("File does not match device");
    }
}

QByteArray Encode(const Layout& l, const std::vector<uint8_t>& general, const PutRecord& put) {
    SettingsFile::Writer w(static_cast<std::size_t>(l.Size()));
    const auto header = SettingsFile::MakeHeader(l.product, "1.0");
    w.Bytes(0, header.data(), header.size());
    for (int k = 0; k < l.generalBytes; ++k)
        w.U8(45 + k, k < static_cast<int>(general.size()) && general[k] ? 1 : 0);
    for (int c = 0; c < l.channels; ++c)
        put(w.At(l.RecordAt(c)), c);
    return w.Data();
}

Section Check(const Layout& l, const QByteArray& file, const CheckRecord& checkRecord) {
    // Bytes after the last record are not the file's: they are ignored.
    if (!SettingsFile::HeaderMatches(file, {l.product, {"1.0"}, false}))
        return Section::Control;
    // A file that ends early is wrong in the section it ends in.
    if (file.size() < l.RecordAt(0))
        return Section::General;
    // With 3 general bytes and 8 records of 20, Size is 48 + 160 = 208, so a 100-byte file fails
    // in Channels.
    if (file.size() < l.Size())
        return Section::Channels;
    SettingsFile::Reader r(file);
    SettingsFile::Check general(r);
    // Every general byte goes through the checker's flag test, and one failure fails the whole
    // section.
    for (int k = 0; k < l.generalBytes; ++k)
        general.Flag(45 + k);
    if (!general.Ok())
        return Section::General;
    for (int c = 0; c < l.channels; ++c)
        if (!checkRecord(r.At(l.RecordAt(c))))
            return Section::Channels;
    return Section::None;
}

std::vector<uint8_t> General(const Layout& l, const QByteArray& file) {
    SettingsFile::Reader r(file);
    std::vector<uint8_t> out;
    for (int k = 0; k < l.generalBytes; ++k)
        out.push_back(r.U8(45 + k));
    return out;
}

QString FieldName(const Layout& l, std::size_t offset, std::span<const std::pair<std::size_t, const char*>> names) {
    const std::size_t first = static_cast<std::size_t>(l.RecordAt(0));
    // Offsets inside the header or the flags have no channel; a record size of 0 would divide by
    // zero.
    if (offset < first || l.recordSize <= 0)
        return QString();
    // With 3 general bytes and records of 20, offset 93 gives 45 past the first record: channel 2,
    // field 5, shown as CH 3.
    const std::size_t channel = (offset - first) / static_cast<std::size_t>(l.recordSize);
    const std::size_t at = (offset - first) % static_cast<std::size_t>(l.recordSize);
    if (channel >= static_cast<std::size_t>(l.channels))
        return QString();
    for (const auto& [where, name] : names)
        if (where == at)
            return QStringLiteral("%1 of CH %2").arg(QLatin1String(name)).arg(channel + 1);
    return QString();
}

}  // namespace IoFile
