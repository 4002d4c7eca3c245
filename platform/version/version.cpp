/*
 * Reads the version block out of an ELF file on disk without loading it. ReadVersionBlock maps the
 * file read-only, ParseElfVersionBlock has FindElfSection locate the section named kSectionName,
 * and ParseVersionBlock splits that section's bytes into key=value entries. Image supplies the
 * byte-order-aware field reads that the section search relies on. Each step reports failure as
 * nullopt and, when the caller passed an error pointer, as a short text. GetVersionInfoValue folds
 * all of this into the single text that its callers expect.
 */
#include "platform/version/version.h"

#include <cctype>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Version {

namespace {

// Writes the text only when the caller asked for it; the false result lets a caller fail and
// return in one statement.
bool fail(std::string* error, const char* text) {
    if (error)
        *error = text;
    return false;
}

// Bounds-checked reads of little- or big-endian fields.
struct Image {
    const uint8_t* data;
    size_t size;
    bool bigEndian;

    // Compares len with size - off only after off <= size holds, so neither sum nor difference can
    // wrap: with size 100, off 90 and len 20, 20 <= 10 fails.
    bool has(uint64_t off, uint64_t len) const { return off <= size && len <= size - off; }
    // Performs no bounds check itself; callers confirm the range with has() first. Bytes are
    // folded most significant first, so for little-endian it walks from the last byte back: bytes
    // 01 02 read as 0x0201.
    uint64_t read(uint64_t off, unsigned len) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < len; ++i) {
            const uint8_t b = data[off + (bigEndian ? i : len - 1 - i)];
            v = (v << 8) | b;
        }
        return v;
    }
};

// Each char goes through unsigned char, so bytes above 0x7F never reach tolower as negative
// values.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// The first matching key in block order wins; later duplicates are never returned.
std::optional<std::string> VersionBlock::Value(std::string_view key) const {
    for (const auto& [k, v] : values)
        if (equalsIgnoreCase(k, key))
            return v;
    return std::nullopt;
}

std::optional<std::string_view> FindElfSection(const uint8_t* data, size_t size, std::string_view name,
                                               std::string* error) {
    // The 16 bytes checked here are the ELF identification; class is byte 4 (1 for 32-bit, 2 for
    // 64-bit) and data encoding is byte 5 (1 for little-endian, 2 for big-endian).
    if (!data || size < 16 || std::memcmp(data, "\x7f" "ELF", 4) != 0) {
        fail(error, "not an ELF file");
        return std::nullopt;
    }
    const uint8_t cls = data[4], enc = data[5];
    if ((cls != 1 && cls != 2) || (enc != 1 && enc != 2)) {
        fail(error, "unknown ELF class or byte order");
        return std::nullopt;
    }
    const bool is64 = cls == 2;
    const Image img{data, size, enc == 2};
    const uint64_t ehsize = is64 ? 64 : 52;
    if (!img.has(0, ehsize)) {
        fail(error, "truncated ELF header");
        return std::nullopt;
    }
    // These are the ELF header fields e_shoff, e_shentsize, e_shnum and e_shstrndx, which sit at
    // different offsets in 32-bit and 64-bit headers.
    const uint64_t shoff = is64 ? img.read(0x28, 8) : img.read(0x20, 4);
    const uint64_t shentsize = is64 ? img.read(0x3A, 2) : img.read(0x2E, 2);
    uint64_t shnum = is64 ? img.read(0x3C, 2) : img.read(0x30, 2);
    uint64_t shstrndx = is64 ? img.read(0x3E, 2) : img.read(0x32, 2);
    const uint64_t minEnt = is64 ? 64 : 40;
    if (shoff == 0) {
        fail(error, "no section headers");
        return std::nullopt;
    }
    // At this point only the first entry has to fit, because section 0 is read next for the
    // extended count and index.
    if (shentsize < minEnt || !img.has(shoff, shentsize)) {
        fail(error, "bad section header table");
        return std::nullopt;
    }
    // Section 0 carries the real count and string-table index when they overflow.
    if (shnum == 0)
        shnum = is64 ? img.read(shoff + 32, 8) : img.read(shoff + 20, 4);
    // 0xFFFF means the string-table index is stored in section 0's sh_link field.
    if (shstrndx == 0xFFFF)
        shstrndx = img.read(shoff + (is64 ? 40 : 24), 4);
    // This bound keeps every entry inside the file: with size 1000, shoff 800 and shentsize 40, at
    // most 5 entries are allowed.
    if (shnum == 0 || shnum > (size - shoff) / shentsize || shstrndx >= shnum) {
        fail(error, "bad section header table");
        return std::nullopt;
    }
    auto header = [&](uint64_t i, uint64_t* nameOff, uint64_t* type, uint64_t* off, uint64_t* sz) {
        const uint64_t h = shoff + i * shentsize;
        *nameOff = img.read(h, 4);
        *type = img.read(h + 4, 4);
        *off = is64 ? img.read(h + 24, 8) : img.read(h + 16, 4);
        *sz = is64 ? img.read(h + 32, 8) : img.read(h + 20, 4);
    };
    uint64_t n, t, strOff, strSize;
    header(shstrndx, &n, &t, &strOff, &strSize);
    // The name table must hold real bytes inside the file, since every name is read out of it.
    if (t == 8 /* SHT_NOBITS */ || !img.has(strOff, strSize)) {
        fail(error, "bad section name table");
        return std::nullopt;
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t nameOff, type, off, sz;
        header(i, &nameOff, &type, &off, &sz);
        // A damaged name is skipped, not fatal, so a single bad entry cannot hide the section
        // being searched for.
        if (nameOff >= strSize)
            continue;
        const char* s = reinterpret_cast<const char*>(data + strOff + nameOff);
        const size_t maxLen = strSize - nameOff;
        const size_t len = strnlen(s, maxLen);
        if (len == maxLen)
            continue;   // unterminated name
        if (std::string_view(s, len) != name)
            continue;
        // A section that matches by name but has no file bytes is an error rather than skipped.
        if (type == 8 /* SHT_NOBITS */ || !img.has(off, sz)) {
            fail(error, "section lies outside the file");
            return std::nullopt;
        }
        // The view points into DATA and stays valid only while the caller's buffer does.
        return std::string_view(reinterpret_cast<const char*>(data + off), sz);
    }
    fail(error, "no version block");
    return std::nullopt;
}

// The layout is the 5-byte header, then NUL-terminated "key=value" entries, closed by an empty
// entry; bytes after that closing entry are ignored. Example: "QVI1\0A=1\0\0" yields one value,
// A=1.
std::optional<VersionBlock> ParseVersionBlock(std::string_view bytes, std::string* error) {
    static constexpr std::string_view magic("QVI1\0", 5);
    if (bytes.substr(0, magic.size()) != magic) {
        fail(error, "version block has no valid header");
        return std::nullopt;
    }
    VersionBlock b;
    size_t pos = magic.size();
    bool terminated = false;
    while (pos < bytes.size()) {
        const size_t end = bytes.find('\0', pos);
        if (end == std::string_view::npos) {
            fail(error, "unterminated entry in version block");
            return std::nullopt;
        }
        const std::string_view entry = bytes.substr(pos, end - pos);
        pos = end + 1;
        if (entry.empty()) {
            terminated = true;
            break;
        }
        const size_t eq = entry.find('=');
        // An empty key is rejected, but an empty value ("A=") is accepted; the split happens at
        // the first '=', so a value may itself contain '='.
        if (eq == std::string_view::npos || eq == 0) {
            fail(error, "malformed entry in version block");
            return std::nullopt;
        }
        std::string key(entry.substr(0, eq));
        std::string value(entry.substr(eq + 1));
        // This match is case-sensitive, unlike Value(). Translation is kept out of values, and
        // only its first occurrence is used.
        if (key == "Translation") {
            if (b.translation.empty())
                b.translation = value;
        } else {
            b.values.emplace_back(std::move(key), std::move(value));
        }
    }
    // Bytes that run out before an empty entry appears make the whole block invalid.
    if (!terminated) {
        fail(error, "unterminated version block");
        return std::nullopt;
    }
    return b;
}

std::optional<VersionBlock> ParseElfVersionBlock(const uint8_t* data, size_t size, std::string* error) {
    const auto section = FindElfSection(data, size, kSectionName, error);
    if (!section)
        return std::nullopt;
    return ParseVersionBlock(*section, error);
}

std::optional<VersionBlock> ReadVersionBlock(const std::string& path, std::string* error) {
    // Non-blocking open: a FIFO in place of a library must not hang us.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        fail(error, "cannot open file");
        return std::nullopt;
    }
    struct stat st {};
    // Empty files are rejected here, before a zero-length mmap is attempted.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        close(fd);
        fail(error, "not a regular file");
        return std::nullopt;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // Closing the descriptor does not end the mapping.
    close(fd);
    if (map == MAP_FAILED) {
        fail(error, "cannot map file");
        return std::nullopt;
    }
    // The parsed block copies keys and values into its own strings, so unmapping right afterwards
    // leaves it intact.
    auto block = ParseElfVersionBlock(static_cast<const uint8_t*>(map), size, error);
    munmap(map, size);
    return block;
}

std::string GetVersionInfoValue(const std::string& path, const std::string& key) {
    const auto block = ReadVersionBlock(path);
    // A missing block and a missing translation both produce "Unknown"; a missing key produces an
    // empty text.
    if (!block || block->translation.empty())
        return "Unknown";
    return block->Value(key).value_or(std::string());
}

}  // namespace Version
