#pragma once

namespace vistrel::app {

// Conversions are background work: behind the UI and network threads of this program (whose
// answers a web page waits for), and behind the camera's own software, when they compete for a
// core. Lowers the calling thread's priority by that much; a failure leaves it as it was.
inline constexpr int kConversionNiceness = 5;
void LowerThisThreadsPriority(int niceness);

}  // namespace vistrel::app
