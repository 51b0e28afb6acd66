#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ShownTexts.h"
#include "VistrelProcess.h"

namespace vistrel::e2e {

// One running program shared by the tests of a suite (Suite is the deriving fixture, so that every
// suite has a program of its own); each test gets its own watched folder. A suite that declares
// its own static ProgramPrefix runs the program through that command.
template <typename Suite>
class TProgramSuite : public ::testing::Test {
  public:
    static std::vector<std::string> ProgramPrefix() { return {}; }

  protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TProgramFolder>();
        program_ = std::make_unique<TVistrel>(*folder_, Suite::ProgramPrefix());
        started_ = program_->WaitStarted();
    }

    static void TearDownTestSuite() {
        if (program_) {
            const int status = program_->Stop(SIGTERM);
            EXPECT_TRUE(ExitedWith(status, 0)) << status;
        }
        program_.reset();
        folder_.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(started_) << program_->Stderr();
        watched_ = folder_->Path() + "/watched-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::create_directories(watched_);
    }

    void TearDown() override { std::filesystem::remove_all(watched_); }

    static int Notices(const std::string& text) { return program_->CountLines(kNotice, text); }

    static inline std::unique_ptr<TProgramFolder> folder_;
    static inline std::unique_ptr<TVistrel> program_;
    static inline bool started_ = false;
    std::string watched_;
};

}  // namespace vistrel::e2e
