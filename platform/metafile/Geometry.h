#pragma once

#include <cmath>
#include <optional>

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

    // The inverse map, when it exists in finite numbers.
    std::optional<Affine> inverse() const {
        const double det = determinant();
        if (!std::isfinite(det) || det == 0.0) {
            return std::nullopt;
        }
        const Affine inv{
            d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
        if (!inv.finite()) {
            return std::nullopt;
        }
        return inv;
    }

    bool finite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(e) && std::isfinite(f);
    }

    // Finite and invertible in finite numbers, so that points can be mapped both ways.
    bool usable() const { return finite() && inverse().has_value(); }

    static Affine scaleTranslate(double sx, double sy, double tx, double ty) {
        return {sx, 0, 0, sy, tx, ty};
    }
};

}  // namespace vistrel::metafile
