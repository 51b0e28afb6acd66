#include "app/form/AboutLayout.h"

#include <cmath>

namespace vistrel::app::about {

int Scaled(int designPixels, double dpi) {
    return static_cast<int>(std::lround(designPixels * dpi / kDesignDpi));
}

TRect Scaled(const TRect& design, double dpi) {
    return {Scaled(design.left, dpi), Scaled(design.top, dpi), Scaled(design.width, dpi),
            Scaled(design.height, dpi)};
}

}  // namespace vistrel::app::about
