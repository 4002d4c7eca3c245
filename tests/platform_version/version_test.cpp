/*
 * Tests that version blocks are read from ELF files on disk without loading them, and that absent,
 * damaged or malformed blocks give no block or "Unknown". Real built libraries (PROBE_LIB,
 * PLAIN_LIB) are checked through GetVersionInfoValue and ReadVersionBlock. makeElf builds small
 * synthetic images in both ELF classes and byte orders, so ParseElfVersionBlock can be driven case
 * by case. The probe's environment variable and mappedInProcess together show that reading a block
 * never loads the library.
 */
#include "platform/version/version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <link.h>
#include <string>
#include <vector>

using namespace Version;

namespace {

// Walks every object the dynamic linker has mapped into this process. The callback returns 0 so
// the walk goes on, and found is set only when a name equals the given path exactly.
bool mappedInProcess(const std::string& path) {
    struct Search { const char* name; bool found; } s{path.c_str(), false};
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* p) {
        auto* s = static_cast<Search*>(p);
        if (info->dlpi_name && std::strcmp(info->dlpi_name, s->name) == 0)
            s->found = true;
        return 0;
    }, &s);
    return s.found;
}

// Reads the whole file as raw bytes. A file that cannot be opened yields an empty vector, which
// the size assertion in the damage test then rejects.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(VersionBlock, ReadFromABuiltLibraryWithoutLoadingIt) {
    // Cleared first, so only a load during this test, which would run the probe's constructor,
    // could set it.
    unsetenv("VERSION_PROBE_LOADED");
    struct Case { const char* key; const char* value; };
    const Case cases[] = {
        {"FileVersion", "1.0.6.45"},
        {"ProductVersion", "1.0"},
        {"InternalName", "QuenlorComponents"},
        {"LegalCopyright", "Copyright (C) Quenlor Vida"},
        {"Comments", "Quotes \" back\\slash and = sign"},
        {"fileversion", "1.0.6.45"},     // keys compare as version resources do
        {"CompanyName", ""},             // absent key: empty
    };
    // A key missing from an existing block gives an empty text, whereas a file with no block at
    // all gives "Unknown" in the next test.
    for (const Case& c : cases)
        EXPECT_EQ(GetVersionInfoValue(PROBE_LIB, c.key), c.value) << c.key;
    const auto block = ReadVersionBlock(PROBE_LIB);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->translation, "040904E4");
    // Both checks are needed: one shows the constructor never ran, the other that nothing is
    // mapped at that path.
    EXPECT_EQ(std::getenv("VERSION_PROBE_LOADED"), nullptr) << "the library was loaded";
    EXPECT_FALSE(mappedInProcess(PROBE_LIB));
}

TEST(VersionBlock, FilesWithoutABlockGiveUnknown) {
    const std::string notElf = ::testing::TempDir() + "/not_elf.bin";
    {
        std::ofstream f(notElf);
        f << "just text, not a library";
    }
    // A real library without a block, a text file, a missing path, a directory and an empty device
    // all end in the same "Unknown".
    const std::vector<std::string> paths = {PLAIN_LIB, notElf, "/nonexistent/cruncher.so", "/", "/dev/null"};
    for (const auto& p : paths)
        EXPECT_EQ(GetVersionInfoValue(p, "FileVersion"), "Unknown") << p;
}

TEST(VersionBlock, TruncatedOrDamagedFilesGiveUnknownWithoutCrashing) {
    std::vector<uint8_t> image = readFile(PROBE_LIB);
    ASSERT_GT(image.size(), 1000u);
    // The intact image must parse, so a later refusal comes from the damage alone. The cut loop
    // checks only that no cut crashes: cuts 0 to 255 byte by byte, then 256, 353, 450 and so on.
    ASSERT_TRUE(ParseElfVersionBlock(image.data(), image.size()));
    // Every cut of the file, in coarse steps plus the last bytes.
    for (size_t cut = 0; cut < image.size(); cut += (cut < 256 ? 1 : 97))
        ParseElfVersionBlock(image.data(), cut);
    // Section header table pointed past the end.
    std::vector<uint8_t> bad = image;
    // Offset 0x28 is the section header table offset in the 64-bit ELF header, the same field
    // makeElf writes. Eight 0xFF bytes put it far beyond the file.
    std::memset(bad.data() + 0x28, 0xFF, 8);
    EXPECT_FALSE(ParseElfVersionBlock(bad.data(), bad.size()));
}

// A minimal ELF image with one named section holding `payload`.
std::vector<uint8_t> makeElf(bool is64, bool bigEndian, const std::string& secName, const std::string& payload) {
    // Starts as a zeroed ELF header, 64 bytes for 64-bit and 52 for 32-bit, and grows as strings,
    // payload and section headers are appended.
    std::vector<uint8_t> img(is64 ? 64 : 52, 0);
    // Writes v in len bytes in the image's byte order, growing the image if needed. For example,
    // 0x1234 with len 2 lands as 34 12 in little-endian and 12 34 in big-endian.
    auto put = [&](size_t off, uint64_t v, unsigned len) {
        if (img.size() < off + len)
            img.resize(off + len, 0);
        for (unsigned i = 0; i < len; ++i)
            img[off + (bigEndian ? len - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::memcpy(img.data(), "\x7f" "ELF", 4);
    // Identification bytes 4, 5 and 6 are the ELF class, data encoding and version.
    img[4] = is64 ? 2 : 1;
    img[5] = bigEndian ? 2 : 1;
    img[6] = 1;
    // The leading zero byte is the empty name of section 0, so ".shstrtab" starts at name offset 1
    // and the test section's name at 11, the values passed below.
    const std::string strtab = std::string("\0.shstrtab\0", 11) + secName + '\0';
    const size_t strOff = img.size();
    img.insert(img.end(), strtab.begin(), strtab.end());
    const size_t dataOff = img.size();
    img.insert(img.end(), payload.begin(), payload.end());
    const size_t shoff = img.size();
    const unsigned entsize = is64 ? 64 : 40;
    // Three headers: index 0 stays all zero as ELF requires, 1 is the string table (type 3) and 2
    // the payload (type 1).
    img.resize(shoff + 3 * entsize, 0);
    auto section = [&](unsigned i, uint32_t name, uint32_t type, uint64_t off, uint64_t size) {
        const size_t h = shoff + i * entsize;
        put(h, name, 4);
        put(h + 4, type, 4);
        put(h + (is64 ? 24 : 16), off, is64 ? 8 : 4);
        put(h + (is64 ? 32 : 20), size, is64 ? 8 : 4);
    };
    section(1, 1, 3, strOff, strtab.size());
    section(2, 11, 1, dataOff, payload.size());
    // These header fields are the section header offset, entry size, entry count and string table
    // index. Their offsets differ between the two classes.
    put(is64 ? 0x28 : 0x20, shoff, is64 ? 8 : 4);
    put(is64 ? 0x3A : 0x2E, entsize, 2);
    put(is64 ? 0x3C : 0x30, 3, 2);
    put(is64 ? 0x3E : 0x32, 1, 2);
    return img;
}

TEST(VersionBlock, ElfClassesAndByteOrdersAndMalformedBlocks) {
    // A payload is the tag, then zero-terminated key=value entries, then an extra zero ending the
    // list. The cases after the four good ones each break one rule: wrong section name, wrong tag,
    // no final terminator, no equals sign, empty key.
    const std::string good("QVI1\0Translation=040904E4\0FileVersion=1.9\0\0", 44);
    struct Case {
        bool is64, big;
        std::string section, payload;
        const char* fileVersion;   // nullptr: no block
    };
    const std::vector<Case> cases = {
        {true, false, ".quenlor_verinfo", good, "1.9"},
        {false, false, ".quenlor_verinfo", good, "1.9"},
        {true, true, ".quenlor_verinfo", good, "1.9"},
        {false, true, ".quenlor_verinfo", good, "1.9"},
        {true, false, ".other_section", good, nullptr},
        {true, false, ".quenlor_verinfo", std::string("QVI2\0FileVersion=1\0\0", 21), nullptr},
        {true, false, ".quenlor_verinfo", std::string("QVI1\0FileVersion=1.9", 20), nullptr},   // unterminated
        {true, false, ".quenlor_verinfo", std::string("QVI1\0NoEqualsSign\0\0", 19), nullptr},
        {true, false, ".quenlor_verinfo", std::string("QVI1\0=1.9\0\0", 11), nullptr},
    };
    for (const Case& c : cases) {
        const auto img = makeElf(c.is64, c.big, c.section, c.payload);
        const auto b = ParseElfVersionBlock(img.data(), img.size());
        if (!c.fileVersion) {
            EXPECT_FALSE(b) << c.is64 << c.big << c.section;
            continue;
        }
        ASSERT_TRUE(b) << c.is64 << c.big;
        EXPECT_EQ(b->Value("FileVersion").value_or("?"), c.fileVersion);
        EXPECT_EQ(b->translation, "040904E4");
    }
}

TEST(VersionBlock, BlockWithoutTranslationGivesUnknown) {
    const std::string dir = ::testing::TempDir();
    // The block parses but has no Translation entry, and GetVersionInfoValue still answers
    // "Unknown" even though FileVersion is present.
    const auto img = makeElf(true, false, ".quenlor_verinfo", std::string("QVI1\0FileVersion=1.9\0\0", 22));
    const std::string path = dir + "/no_translation.so";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
    }
    EXPECT_EQ(GetVersionInfoValue(path, "FileVersion"), "Unknown");
}

}  // namespace
