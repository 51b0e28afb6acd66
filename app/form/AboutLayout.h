#pragma once

// The About window's layout, as both shells draw it: places and sizes at 96 dots per inch with a
// text height of 13 pixels, scaled in proportion to the system's resolution when it is made.

namespace vistrel::app::about {

struct TRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

inline constexpr double kDesignDpi = 96.0;
inline constexpr int kClientWidth = 315;
inline constexpr int kClientHeight = 201;
// Font heights in pixels (the em height, without leading): the window's text and the name.
inline constexpr int kTextPixels = 11;
inline constexpr int kNamePixels = 21;

inline constexpr TRect kIcon{14, 13, 32, 32};
inline constexpr TRect kName{56, 17, 147, 25};
inline constexpr TRect kVersion{217, 27, 40, 13};
inline constexpr TRect kLine{14, 55, 291, 17};
inline constexpr TRect kDescription{13, 71, 252, 13};
inline constexpr TRect kCopyright{13, 98, 228, 13};
inline constexpr TRect kOk{230, 167, 75, 25};
inline constexpr TRect kLink{13, 175, 76, 17};

// designPixels at dpi dots per inch, rounded to the nearest pixel (halves away from zero).
int Scaled(int designPixels, double dpi);
TRect Scaled(const TRect& design, double dpi);

}  // namespace vistrel::app::about
