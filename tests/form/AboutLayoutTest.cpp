#include <gtest/gtest.h>

#include "app/form/AboutLayout.h"

namespace vistrel::app::about {
namespace {

// The common system settings: 100 %, 125 %, 150 %, 200 %, and an odd one that rounds.
TEST(AboutLayoutTest, PlacesScaleWithTheSystemResolution) {
    struct Case {
        double dpi;
        TRect ok;
        int clientWidth;
        int textPixels;
    };
    const Case cases[] = {
        {96, {230, 167, 75, 25}, 315, 11},   {120, {288, 209, 94, 31}, 394, 14},
        {144, {345, 251, 113, 38}, 473, 17}, {192, {460, 334, 150, 50}, 630, 22},
        {108, {259, 188, 84, 28}, 354, 12},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.dpi);
        EXPECT_EQ(Scaled(kOk, test.dpi), test.ok);
        EXPECT_EQ(Scaled(kClientWidth, test.dpi), test.clientWidth);
        EXPECT_EQ(Scaled(kTextPixels, test.dpi), test.textPixels);
    }
}

}  // namespace
}  // namespace vistrel::app::about
