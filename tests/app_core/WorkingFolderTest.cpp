#include <gtest/gtest.h>

#include "app/core/WorkingFolder.h"

namespace vistrel::app {
namespace {

TEST(OwnEntryNameTest, OnlyTheNamesVistrelMakes) {
    for (const char* own : {"success.jpg", "version.jpg", "20240101-120000000.jpg",
                            "99991231-235959999.jpg", ".converting-a1B2c3", ".marker-Zz9_x."}) {
        EXPECT_TRUE(IsOwnEntryName(own)) << own;
    }
    for (const char* other :
         {"notes.txt", "Success.jpg", "success.jpeg", "20240101-120000000.JPG",
          "20240101-12000000.jpg", "2024010a-120000000.jpg", "20240101_120000000.jpg",
          "20240101-120000000.jpg.bak", ".converting-", ".converting-abcdefg", ".marker-abc",
          "photo.jpg", ".bashrc"}) {
        EXPECT_FALSE(IsOwnEntryName(other)) << other;
    }
}

}  // namespace
}  // namespace vistrel::app
