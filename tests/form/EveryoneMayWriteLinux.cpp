#include "EveryoneMayWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vistrel::app::test {

void LetEveryoneWrite(const std::string& folder) {
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0) << folder;
}

}  // namespace vistrel::app::test
