// A model's description file, read once per test program: tests that ask for
// hundreds of identifiers took minutes under ThreadSanitizer reading it for each.
#pragma once

#include "platform/dspxml/dspconductorxml.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace halvane::test {

// The description at PATH, as read the first time it was asked for.
inline const TDspConductorXml& description(const std::string& path) {
    static std::mutex mu;
    static std::map<std::string, std::unique_ptr<TDspConductorXml>> read;
    std::lock_guard l(mu);
    auto& xml = read[path];
    if (!xml) {
        xml = std::make_unique<TDspConductorXml>();
        EXPECT_TRUE(xml->LoadDeliverableXMLFile(path)) << path;
    }
    return *xml;
}

}  // namespace halvane::test
