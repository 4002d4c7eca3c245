// The version block the library carries, read without loading it; the
// version its export reports is another matter (1 and 7, tested with the
// exports).
#include "platform/version/version.h"

#include <gtest/gtest.h>

TEST(GrellanVersionBlock, FileAndProductVersionAndComment) {
    const std::string lib = GRELLAN_LIB;
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "FileVersion"), "1.0.0.1");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "ProductVersion"), "1.0.0.1");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "Comments"),
              "Allows modification of device direction setup within the Grellan.");
    EXPECT_EQ(Version::GetVersionInfoValue(lib, "InternalName"), "Quenlor_Grellan_DLL");
}
