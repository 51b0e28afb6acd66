#pragma once

#include <cmath>

namespace vistrel::metafile {

struct Point {
    double x = 0;
    double y = 0;
};

// Affine map x' = a·x + c·y + e, y' = b·x + d·y + f (the layout of a metafile's world transform).
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // Direction only, no translation.
    Point applyVector(Point p) const { return {a * p.x + c * p.y, b * p.x + d * p.y}; }

    // First this, then next.
    Affine then(const Affine& next) const {
        return {a * next.a + b * next.c,          a * next.b + b * next.d,
                c * next.a + d * next.c,          c * next.b + d * next.d,
                e * next.a + f * next.c + next.e, e * next.b + f * next.d + next.f};
    }

    double determinant() const { return a * d - b * c; }

    bool usable() const {
        const double det = determinant();
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(e) && std::isfinite(f) && std::isfinite(det) && det != 0.0;
    }

    static Affine scaleTranslate(double sx, double sy, double tx, double ty) {
        return {sx, 0, 0, sy, tx, ty};
    }
};

}  // namespace vistrel::metafile
