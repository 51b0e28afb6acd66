#pragma once

namespace vistrel::support {

// Whether this Windows program runs under Wine, which differs from Windows in a few places that
// tests then name when they skip (never on Linux, never on Windows itself).
bool runningUnderWine();

}  // namespace vistrel::support
