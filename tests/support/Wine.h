#pragma once

namespace vistrel::support {

// True when the tests run under Wine, which is not Windows in every respect: a test that cannot
// hold there skips by name with GTEST_SKIP() << "Wine: ...", and runs on real Windows. Always
// false on Linux.
bool underWine();

}  // namespace vistrel::support
