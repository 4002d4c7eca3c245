/*
 * Tests LoadPackage, GetProcAddress, UnloadPackage and the TPackage owner against two small shared
 * libraries. The probe library sets PACKAGE_PROBE_STATE from its load constructor and its unload
 * destructor. The other library needs a symbol that no library defines. The variable is cleared
 * first, so a value left by an earlier test cannot pass.
 */
#include "platform/package/package.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace Package;

namespace {

std::string probeState() {
    const char* s = std::getenv("PACKAGE_PROBE_STATE");
    return s ? s : "";
}

TEST(Package, LoadLookUpCallUnload) {
    unsetenv("PACKAGE_PROBE_STATE");
    std::string err;
    Handle h = LoadPackage(PROBE_LIB, &err);
    ASSERT_NE(h, nullptr) << err;
    EXPECT_EQ(probeState(), "loaded");
    using CheckFn = int (*)(char*);
    auto check = reinterpret_cast<CheckFn>(GetProcAddress(h, "_CheckDeviceVersion", &err));
    ASSERT_NE(check, nullptr) << err;
    // The probe's export returns 1 only for a version string whose first character is '2'.
    char good[] = "2.2.0", bad[] = "1.1.0";
    EXPECT_EQ(check(good), 1);
    EXPECT_EQ(check(bad), 0);
    // An optional export that is not there.
    EXPECT_EQ(GetProcAddress(h, "_OpenForm", &err), nullptr);
    EXPECT_NE(err.find("_OpenForm"), std::string::npos) << err;
    EXPECT_TRUE(UnloadPackage(h, &err)) << err;
    EXPECT_EQ(probeState(), "unloaded");
}

TEST(Package, FailuresCarryTheLoadersText) {
    struct Case { std::string path; std::string mustContain; };
    // Each failure must keep a text that names the cause: the missing file, the undefined symbol
    // the second library needs, and an empty name.
    const Case cases[] = {
        {"/nonexistent/Sollux.so", "No such file"},
        {UNRESOLVED_LIB, "halvane_symbol_nobody_defines"},
        {"", "No library name"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(LoadPackage(c.path, &err), nullptr) << c.path;
        EXPECT_NE(err.find(c.mustContain), std::string::npos) << c.path << ": " << err;
    }
}

TEST(Package, OwnerUnloadsWhateverHappened) {
    unsetenv("PACKAGE_PROBE_STATE");
    {
        // Leaving this scope must unload the library even after a failed symbol lookup.
        TPackage p(PROBE_LIB);
        ASSERT_TRUE(p.IsLoaded()) << p.ErrorString();
        EXPECT_EQ(p.Symbol("no_such_export"), nullptr);
        EXPECT_FALSE(p.ErrorString().empty());
    }
    EXPECT_EQ(probeState(), "unloaded");
    TPackage missing("/nonexistent/x.so");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_FALSE(missing.ErrorString().empty());
}

}  // namespace
