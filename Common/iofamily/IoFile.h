// The frame both families' settings files share: the 45-byte header, the
// general flags (one byte per box), then one fixed-size record per channel.
// Loading checks size, header and every field before anything is handed
// out, and names the section that is wrong.
#pragma once

#include "SettingsFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <string>
#include <vector>

namespace IoFile {

enum class Section { None, Control, General, Channels };
// "Load Error: Cannot load General data" ... ("File does not match device"
// for the header).
QString LoadErrorText(Section s);

struct Layout {
    std::string product;   // "Quenlor Vida PravikK8"
    int generalBytes;
    int channels;
    int recordSize;
    int Size() const { return 45 + generalBytes + channels * recordSize; }
    int RecordAt(int channel) const { return 45 + generalBytes + channel * recordSize; }
};

using PutRecord = std::function<void(SettingsFile::Writer& at, int channel)>;
QByteArray Encode(const Layout& l, const std::vector<uint8_t>& general, const PutRecord& put);

// The section that fails (None when the whole file is sound); CHECKRECORD
// gets a reader placed at each record.
using CheckRecord = std::function<bool(const SettingsFile::Reader& at)>;
Section Check(const Layout& l, const QByteArray& file, const CheckRecord& checkRecord);
std::vector<uint8_t> General(const Layout& l, const QByteArray& file);

// The field at OFFSET of a file: NAMES (offset in a record, name) with the
// channel ("the gain of CH 3"); empty outside the records or their fields.
QString FieldName(const Layout& l, std::size_t offset, std::span<const std::pair<std::size_t, const char*>> names);

}  // namespace IoFile
