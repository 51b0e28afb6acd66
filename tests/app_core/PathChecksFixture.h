#pragma once

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/TempFolder.h"

// What the path checks' tests of every system share: a folder holding a photo and a folder, and
// this system's entries and spellings beside them (PathChecksTestLinux.cpp,
// PathChecksTestWindows.cpp).
namespace vistrel::app::test {

// An entry of the watched tree and what the intake is told of it.
struct EntryCase {
    std::string name;
    bool regularFile;
    bool nothing;
};

// This system's own kinds of entry, made in root beside "photo.jpg" and "folder".
std::vector<EntryCase> SystemEntries(const std::string& root);

// The ways of writing path that name the same entry here: itself, and on Windows with "\".
std::vector<std::string> Spellings(const std::string& path);

class PathChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = support::makeTempFolder("vistrel-paths-");
        std::ofstream(root_ + "/photo.jpg") << "bytes";
        std::filesystem::create_directory(root_ + "/folder");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::string root_;
};

}  // namespace vistrel::app::test
