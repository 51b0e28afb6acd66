#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/core/WorkingFolder.h"
#include "tests/support/TempFolder.h"

// What the working folder's tests of every system share: a data folder of their own, and this
// system's answers to what the shared tests ask (WorkingFolderTestLinux.cpp,
// WorkingFolderTestWindows.cpp).
namespace vistrel::app::test {

// Whether only this user (and on Windows LocalSystem and the administrators) may enter or change
// folder: mode 0700 on Linux, an access list without anyone else on Windows.
testing::AssertionResult ForThisUserOnly(const std::string& folder);

// Lets the folders made while it lives take whatever the code gives them: Linux's umask cleared,
// so that a mode left to it shows; Windows has none.
class CreationMaskCleared {
  public:
    CreationMaskCleared();
    ~CreationMaskCleared();
    CreationMaskCleared(const CreationMaskCleared&) = delete;
    CreationMaskCleared& operator=(const CreationMaskCleared&) = delete;

  private:
    unsigned saved_ = 0;
};

// A data folder and temp/ as another user could leave them, to be refused untouched.
struct UnsafeCase {
    std::string why;
    // Makes data and temp (temp inside data) so; false, having said why, when this machine cannot
    // arrange it.
    std::function<bool(const std::string& data, const std::string& temp)> make;
};
std::vector<UnsafeCase> UnsafeCases();

// A data folder of its own for each test, with temp/ in it; removed at the end.
class WorkingFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = support::makeTempFolder("vistrel-folder-");
        temp_ = root_ + "/temp/";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    static std::set<std::string> Entries(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::vector<std::string> Prepare() {
        return PrepareTempDir(temp_,
                              [this] {
                                  ++pauses_;
                              })
            .kept;
    }

    std::string root_;
    std::string temp_;
    int pauses_ = 0;
};

}  // namespace vistrel::app::test
