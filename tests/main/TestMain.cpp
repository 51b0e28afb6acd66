#include <gtest/gtest.h>

#include "platform/os/ProcessSettings.h"

int main(int argc, char** argv) {
    // Before any thread starts, as the program's main does: the libraries expect it.
    vistrel::os::setProcessSettings();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
