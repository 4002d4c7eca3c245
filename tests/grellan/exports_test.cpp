// The library's exports as a host reaches them: by name from the shared
// library, with the host's own application object.
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QTimer>

#include "modal_helper.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

using ShowFn = int (*)();
using VersionFn = int* (*)(int*, int*);

class Library : public testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(GRELLAN_LIB, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        show_ = reinterpret_cast<ShowFn>(dlsym(handle_, "QLGB_API_ShowGrellanDlg"));
        version_ = reinterpret_cast<VersionFn>(dlsym(handle_, "QLGB_API_GetDllVersion"));
        ASSERT_NE(show_, nullptr);
        ASSERT_NE(version_, nullptr);
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
    }
    void* handle_ = nullptr;
    ShowFn show_ = nullptr;
    VersionFn version_ = nullptr;
};

TEST_F(Library, VersionIsOneSevenWhateverTheIntegersHeld) {
    for (int seed : {0, -1, 99, 0x7FFFFFFF}) {
        int major = seed, minor = seed;
        EXPECT_EQ(version_(&major, &minor), &major);
        EXPECT_EQ(major, 1);
        EXPECT_EQ(minor, 7);
    }
    int minor = 0;
    EXPECT_EQ(version_(nullptr, &minor), nullptr);  // a null pointer is skipped
    EXPECT_EQ(minor, 7);
    int major = 0;
    EXPECT_EQ(version_(&major, nullptr), &major);
    EXPECT_EQ(major, 1);
}

TEST_F(Library, EachCallShowsAFreshModalDialogAndReturnsWhenClosed) {
    for (int call = 0; call < 2; ++call) {
        QStringList lines;
        QString title;
        bool modal = false;
        WhenModalDialogShows([&](QDialog* dlg) {
            title = dlg->windowTitle();
            modal = dlg->windowModality() == Qt::ApplicationModal && dlg->parentWidget() == nullptr;
            if (auto* log = dlg->findChild<QListWidget*>("m_lbLog"))
                for (int i = 0; i < log->count(); ++i) lines << log->item(i)->text();
        });
        show_();
        EXPECT_EQ(title, "Grellan USB Configuration Tool") << call;
        EXPECT_TRUE(modal) << call;
        // No Grellan device on a build machine: a new search each time, and
        // an empty log before it.
        EXPECT_EQ(lines, QStringList{"Can't read from device"}) << call;
    }
}

}  // namespace
