// The check every settings-file fuzz target makes: whatever the reader
// accepts, the writer writes as a file the reader accepts again, and that
// file comes back byte for byte (a value brought into range on the first
// read stays where it was put).
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "settings file round trip: %s\n", what);
    std::abort();
}

// DECODE: bytes -> std::optional<settings>; ENCODE: settings -> bytes.
// SIZE: the size every file the writer makes has.
template <typename Decode, typename Encode>
void RoundTrip(const QByteArray& file, qsizetype size, Decode decode, Encode encode) {
    const auto first = decode(file);
    if (!first)
        return;
    const QByteArray written = encode(*first);
    if (written.size() != size)
        Fail("the writer's file has the wrong size");
    const auto again = decode(written);
    if (!again)
        Fail("the reader refuses what the writer wrote");
    if (encode(*again) != written)
        Fail("the file read again is written differently");
}

// The same for each model of a family whose file functions take the model:
// DECODE(model, bytes).settings and ENCODE(model, settings).
template <typename Models, typename Decode, typename Encode>
void RoundTripEach(const QByteArray& file, const Models& models, Decode decode, Encode encode) {
    for (const auto& m : models)
        RoundTrip(
            file, m.Size(), [&](const QByteArray& f) { return decode(m, f).settings; },
            [&](const auto& s) { return encode(m, s); });
}

}  // namespace fuzzsupport
