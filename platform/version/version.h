// Version blocks of our deliverables, read from the ELF file without loading
// it (loading a library runs its code). The block sits in the section
// ".quenlor_verinfo", written at build time by halvane_version_block().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Version {

inline constexpr char kSectionName[] = ".quenlor_verinfo";

struct VersionBlock {
    std::string translation;   // language and code page, eight hex digits
    std::vector<std::pair<std::string, std::string>> values;   // in block order
    // Keys compare without regard to case, as version resources do.
    std::optional<std::string> Value(std::string_view key) const;
};

// The contents of the named section of an ELF image in memory (32 or 64 bit,
// either byte order); nullopt when the image is not ELF, is damaged, or lacks
// the section.
std::optional<std::string_view> FindElfSection(const uint8_t* data, size_t size, std::string_view name,
                                               std::string* error = nullptr);

// A block from the bytes of the section; nullopt when malformed.
std::optional<VersionBlock> ParseVersionBlock(std::string_view bytes, std::string* error = nullptr);

std::optional<VersionBlock> ParseElfVersionBlock(const uint8_t* data, size_t size, std::string* error = nullptr);

// The block of a file on disk (mapped read-only, never loaded).
std::optional<VersionBlock> ReadVersionBlock(const std::string& path, std::string* error = nullptr);

// The answer the plug-ins' dependency check and the about box expect:
// "Unknown" when the file has no (valid) block or no translation, an empty
// text when the block lacks the key, otherwise the value.
std::string GetVersionInfoValue(const std::string& path, const std::string& key);

}  // namespace Version
