#include "platform/version/version.h"

#include <gtest/gtest.h>

// The plug-ins refuse to open unless the package beside them has exactly this version.
TEST(QcVersion, BlockOfTheBuiltLibrary)
{
    const std::string lib = std::string(HALVANE_BIN_DIR) + "/libQuenlorComponents.so";
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "FileVersion"), "1.0.6.45");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "ProductVersion"), "1.0.6");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "FileDescription"), "Quenlor Vida component package library");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "InternalName"), "QuenlorComponents");
}
