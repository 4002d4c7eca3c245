// One application object for every test of the binary.
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// gtest calls SetUp once before the first test and TearDown after the last, so every test of the
// binary shares this QApplication.
class AppEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "grellan_test";
        static char* argv[] = {arg0, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};

const auto* const kEnv = testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
