#include "platform/metafile/Player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

namespace {

constexpr double kPi = std::numbers::pi;

// The ternary raster operation is the third byte of a raster-operation code.
constexpr std::uint32_t ternary(std::uint32_t rop) {
    return (rop >> 16) & 0xFF;
}
constexpr std::uint32_t kRopBlackness = 0x00;
constexpr std::uint32_t kRopNotSourceCopy = 0x33;
constexpr std::uint32_t kRopSourceInvert = 0x66;
constexpr std::uint32_t kRopSourceAnd = 0x88;
constexpr std::uint32_t kRopDestination = 0xAA;
constexpr std::uint32_t kRopSourceCopy = 0xCC;
constexpr std::uint32_t kRopSourcePaint = 0xEE;
constexpr std::uint32_t kRopPatternCopy = 0xF0;
constexpr std::uint32_t kRopWhiteness = 0xFF;

constexpr std::uint32_t kRegionAnd = 1;
constexpr std::uint32_t kRegionCopy = 5;

double length(Point v) {
    return std::hypot(v.x, v.y);
}

// The corners of the axis-aligned rectangle with opposite corners a and b, in drawing order.
std::array<Point, 4> rectangleCorners(Point a, Point b) {
    return {a, Point{b.x, a.y}, b, Point{a.x, b.y}};
}

}  // namespace

Player::Player(Canvas& canvas, DeviceContext& dc)
    : canvas_(canvas),
      dc_(dc),
      maxArea_(static_cast<double>(
          std::min(kMaxPaintedArea, kPaintedAreaAllowance + kPaintedLayers * canvas.width() *
                                                                std::uint64_t{canvas.height()}))) {}

void Player::chargePoints(std::uint64_t count) {
    points_ += count;
    if (points_ > kMaxTotalPoints) {
        throw codecs::DecodeError("metafile: draws more than " + std::to_string(kMaxTotalPoints) +
                                  " points");
    }
}

void Player::chargeArea(double area) {
    area_ += area;
    if (!(area_ <= maxArea_)) {
        throw codecs::DecodeError("metafile: paints more than " +
                                  std::to_string(static_cast<std::uint64_t>(maxArea_)) +
                                  " pixels in all");
    }
}

StrokeStyle Player::strokeStyle() const {
    const Pen& pen = dc_.state().pen;
    StrokeStyle style{pen, 1};
    if (!pen.cosmetic && pen.width > 0) {
        const double scale = std::sqrt(std::fabs(map_.determinant()));
        style.deviceWidth = std::clamp(pen.width * scale, 1.0, kMaxDeviceCoordinate);
    }
    return style;
}

bool Player::beginShape() {
    map_ = dc_.logicalToBitmap();
    if (!map_.usable()) {
        return false;
    }
    if (!inPath_) {
        canvas_.newPath();
    }
    return true;
}

void Player::paintPath(bool fill, bool stroke) {
    const DcState& state = dc_.state();
    if (fill && state.brush.kind != Brush::Kind::Hollow) {
        chargeArea(canvas_.fillArea());
        canvas_.fill(
            {state.brush, state.backgroundColor, state.opaqueBackground, state.windingFill});
    }
    if (stroke && state.pen.dash != PenDash::None) {
        const StrokeStyle style = strokeStyle();
        double area = canvas_.strokeArea(style);
        if (style.pen.dash != PenDash::Solid) {
            // Dashes are stepped along the whole path, also where it leaves the bitmap.
            area += area * 16 / style.deviceWidth;
        }
        chargeArea(area);
        canvas_.stroke(style);
    }
    canvas_.newPath();
}

void Player::endShape(bool fill, bool stroke) {
    if (!inPath_) {
        paintPath(fill, stroke);
    }
}

void Player::addPolyline(std::span<const Point> points, bool close) {
    chargePoints(points.size());
    if (points.empty()) {
        return;
    }
    pathEnd_.reset();
    canvas_.moveTo(map_.apply(points[0]));
    for (std::size_t i = 1; i < points.size(); ++i) {
        canvas_.lineTo(map_.apply(points[i]));
    }
    if (close) {
        canvas_.closePath();
    }
}

void Player::addPolyParts(std::span<const Point> points, std::span<const std::uint32_t> counts,
                          bool close) {
    std::size_t at = 0;
    for (const std::uint32_t count : counts) {
        if (count > points.size() - at) {
            break;
        }
        addPolyline(points.subspan(at, count), close);
        at += count;
    }
}

void Player::continueFigure(Point from) {
    if (!inPath_ || !pathEnd_ || pathEnd_->x != from.x || pathEnd_->y != from.y) {
        canvas_.moveTo(map_.apply(from));
    }
}

void Player::figureEndsAt(Point p) {
    if (inPath_) {
        pathEnd_ = p;
    }
}

// Appends an arc of the ellipse with centre and radii in logical units, from startAngle over
// sweep radians, as cubic Bézier pieces of at most a quarter turn.
void Player::addEllipticArc(Point center, Point radii, double startAngle, double sweep,
                            bool connect) {
    const auto at = [&](double t) {
        return Point{center.x + radii.x * std::cos(t), center.y + radii.y * std::sin(t)};
    };
    const auto slope = [&](double t) {
        return Point{-radii.x * std::sin(t), radii.y * std::cos(t)};
    };
    const int pieces =
        std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
    const double step = sweep / pieces;
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    chargePoints(static_cast<std::uint64_t>(pieces) * 3 + 1);
    if (connect) {
        canvas_.lineTo(map_.apply(at(startAngle)));
    } else {
        pathEnd_.reset();
        canvas_.moveTo(map_.apply(at(startAngle)));
    }
    for (int i = 0; i < pieces; ++i) {
        const double t0 = startAngle + step * i;
        const double t1 = t0 + step;
        const Point p0 = at(t0);
        const Point p1 = at(t1);
        const Point d0 = slope(t0);
        const Point d1 = slope(t1);
        canvas_.curveTo(map_.apply({p0.x + k * d0.x, p0.y + k * d0.y}),
                        map_.apply({p1.x - k * d1.x, p1.y - k * d1.y}), map_.apply(p1));
    }
}

void Player::moveTo(Point p) {
    dc_.state().current = p;
}

void Player::lineTo(Point p) {
    const Point from = dc_.state().current;
    dc_.state().current = p;
    if (!beginShape()) {
        return;
    }
    chargePoints(2);
    continueFigure(from);
    canvas_.lineTo(map_.apply(p));
    figureEndsAt(p);
    endShape(false, true);
}

void Player::rectangle(Point corner1, Point corner2) {
    if (!beginShape()) {
        return;
    }
    addPolyline(rectangleCorners(corner1, corner2), true);
    endShape(true, true);
}

void Player::roundRectangle(Point corner1, Point corner2, double cornerWidth, double cornerHeight) {
    if (!beginShape()) {
        return;
    }
    const double left = std::min(corner1.x, corner2.x);
    const double right = std::max(corner1.x, corner2.x);
    const double top = std::min(corner1.y, corner2.y);
    const double bottom = std::max(corner1.y, corner2.y);
    const double rx = std::min(std::fabs(cornerWidth) / 2, (right - left) / 2);
    const double ry = std::min(std::fabs(cornerHeight) / 2, (bottom - top) / 2);
    addEllipticArc({right - rx, top + ry}, {rx, ry}, -kPi / 2, kPi / 2, false);
    addEllipticArc({right - rx, bottom - ry}, {rx, ry}, 0, kPi / 2, true);
    addEllipticArc({left + rx, bottom - ry}, {rx, ry}, kPi / 2, kPi / 2, true);
    addEllipticArc({left + rx, top + ry}, {rx, ry}, kPi, kPi / 2, true);
    canvas_.closePath();
    endShape(true, true);
}

void Player::ellipse(Point corner1, Point corner2) {
    if (!beginShape()) {
        return;
    }
    const Point center{(corner1.x + corner2.x) / 2, (corner1.y + corner2.y) / 2};
    const Point radii{std::fabs(corner2.x - corner1.x) / 2, std::fabs(corner2.y - corner1.y) / 2};
    addEllipticArc(center, radii, 0, 2 * kPi, false);
    canvas_.closePath();
    endShape(true, true);
}

void Player::arc(ArcKind kind, Point corner1, Point corner2, Point start, Point end) {
    if (!beginShape()) {
        return;
    }
    const Point center{(corner1.x + corner2.x) / 2, (corner1.y + corner2.y) / 2};
    const Point radii{std::fabs(corner2.x - corner1.x) / 2, std::fabs(corner2.y - corner1.y) / 2};
    if (radii.x == 0 || radii.y == 0) {
        return;
    }
    const double startAngle =
        std::atan2((start.y - center.y) / radii.y, (start.x - center.x) / radii.x);
    const double endAngle = std::atan2((end.y - center.y) / radii.y, (end.x - center.x) / radii.x);
    // Arcs run counterclockwise as seen on the bitmap unless the file asks otherwise; with the
    // y axis of the bitmap pointing down that is a falling angle, unless the mapping mirrors.
    bool falling = !dc_.state().arcsClockwise;
    if (map_.determinant() < 0) {
        falling = !falling;
    }
    double sweep = endAngle - startAngle;
    if (falling) {
        while (sweep >= 0) {
            sweep -= 2 * kPi;
        }
    } else {
        while (sweep <= 0) {
            sweep += 2 * kPi;
        }
    }
    if (!std::isfinite(sweep)) {
        return;
    }
    switch (kind) {
        case ArcKind::Arc:
            addEllipticArc(center, radii, startAngle, sweep, false);
            endShape(false, true);
            break;
        case ArcKind::ArcTo: {
            const Point from = dc_.state().current;
            canvas_.moveTo(map_.apply(from));
            addEllipticArc(center, radii, startAngle, sweep, true);
            dc_.state().current = {center.x + radii.x * std::cos(startAngle + sweep),
                                   center.y + radii.y * std::sin(startAngle + sweep)};
            figureEndsAt(dc_.state().current);
            endShape(false, true);
            break;
        }
        case ArcKind::Chord:
            addEllipticArc(center, radii, startAngle, sweep, false);
            canvas_.closePath();
            endShape(true, true);
            break;
        case ArcKind::Pie:
            canvas_.moveTo(map_.apply(center));
            addEllipticArc(center, radii, startAngle, sweep, true);
            canvas_.closePath();
            endShape(true, true);
            break;
    }
}

void Player::polyline(std::span<const Point> points) {
    if (points.size() < 2 || !beginShape()) {
        return;
    }
    addPolyline(points, false);
    endShape(false, true);
}

void Player::polylineTo(std::span<const Point> points) {
    if (points.empty()) {
        return;
    }
    const Point from = dc_.state().current;
    dc_.state().current = points.back();
    if (!beginShape()) {
        return;
    }
    chargePoints(points.size() + 1);
    continueFigure(from);
    for (const Point& p : points) {
        canvas_.lineTo(map_.apply(p));
    }
    figureEndsAt(points.back());
    endShape(false, true);
}

void Player::polygon(std::span<const Point> points) {
    if (points.size() < 2 || !beginShape()) {
        return;
    }
    addPolyline(points, true);
    endShape(true, true);
}

void Player::polyPolygon(std::span<const Point> points, std::span<const std::uint32_t> counts) {
    if (!beginShape()) {
        return;
    }
    addPolyParts(points, counts, true);
    endShape(true, true);
}

void Player::polyPolyline(std::span<const Point> points, std::span<const std::uint32_t> counts) {
    if (!beginShape()) {
        return;
    }
    addPolyParts(points, counts, false);
    endShape(false, true);
}

void Player::polyBezier(std::span<const Point> points) {
    if (points.size() < 4 || !beginShape()) {
        return;
    }
    chargePoints(points.size());
    canvas_.moveTo(map_.apply(points[0]));
    for (std::size_t i = 1; i + 2 < points.size(); i += 3) {
        canvas_.curveTo(map_.apply(points[i]), map_.apply(points[i + 1]),
                        map_.apply(points[i + 2]));
    }
    endShape(false, true);
}

void Player::polyBezierTo(std::span<const Point> points) {
    if (points.size() < 3) {
        return;
    }
    const Point from = dc_.state().current;
    const std::size_t used = points.size() / 3 * 3;
    dc_.state().current = points[used - 1];
    if (!beginShape()) {
        return;
    }
    chargePoints(points.size() + 1);
    continueFigure(from);
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        canvas_.curveTo(map_.apply(points[i]), map_.apply(points[i + 1]),
                        map_.apply(points[i + 2]));
    }
    figureEndsAt(points[used - 1]);
    endShape(false, true);
}

void Player::setPixel(Point p, Color color) {
    const Affine map = dc_.logicalToBitmap();
    if (!map.usable()) {
        return;
    }
    const Point at = map.apply(p);
    chargeArea(1);
    canvas_.fillRectangleWithColor({std::floor(at.x), std::floor(at.y)},
                                   {std::floor(at.x) + 1, std::floor(at.y) + 1}, color);
}

void Player::text(Point at, const std::string& utf8,
                  std::optional<std::pair<Point, Point>> opaqueRect,
                  std::optional<std::pair<Point, Point>> clipRect) {
    const Affine map = dc_.logicalToBitmap();
    if (!map.usable()) {
        return;
    }
    const DcState& state = dc_.state();
    if (opaqueRect) {
        const Point a = map.apply(opaqueRect->first);
        const Point b = map.apply(opaqueRect->second);
        chargeArea(canvas_.fillArea() + std::fabs((b.x - a.x) * (b.y - a.y)));
        canvas_.fillRectangleWithColor(a, b, state.backgroundColor);
    }
    if (utf8.empty() || inPath_) {
        return;
    }
    const Point origin = (state.textAlign & kTextAlignUpdateCurrent) ? state.current : at;
    TextStyle style;
    style.font = state.font;
    style.color = state.textColor;
    style.opaqueBackground = state.opaqueBackground && !opaqueRect;
    style.backgroundColor = state.backgroundColor;
    style.align = state.textAlign;
    // Font heights are logical units; 0 asks for the default size.
    constexpr double kDefaultFontPixels = 16;
    style.devicePixels = state.font.height == 0
                             ? kDefaultFontPixels
                             : length(map.applyVector({0, std::fabs(state.font.height)}));
    if (!std::isfinite(style.devicePixels)) {
        return;
    }
    if (clipRect) {
        canvas_.save();
        canvas_.newPath();
        const auto corners =
            rectangleCorners(map.apply(clipRect->first), map.apply(clipRect->second));
        canvas_.moveTo(corners[0]);
        for (int i = 1; i < 4; ++i) {
            canvas_.lineTo(corners[i]);
        }
        canvas_.closePath();
        canvas_.clipToPath(true);
    }
    chargeArea(canvas_.text(utf8, map.apply(origin), style));
    if (clipRect) {
        canvas_.restore();
    }
}

void Player::blit(const Image& image, Point dest, Point destSize, double sx, double sy, double sw,
                  double sh, std::uint32_t rop) {
    const Affine map = dc_.logicalToBitmap();
    if (!map.usable() || sw == 0 || sh == 0 || destSize.x == 0 || destSize.y == 0) {
        return;
    }
    BlitMode mode = BlitMode::Copy;
    Image inverted;
    const Image* source = &image;
    switch (ternary(rop)) {
        case kRopSourceCopy:
            break;
        case kRopNotSourceCopy:
            inverted = image;
            for (auto& pixel : inverted.pixels) {
                pixel = ~pixel & 0xFFFFFFu;
            }
            source = &inverted;
            break;
        case kRopSourceAnd:
            mode = BlitMode::Multiply;
            break;
        case kRopSourcePaint:
            mode = BlitMode::Lighten;
            break;
        case kRopSourceInvert:
            mode = BlitMode::Difference;
            break;
        default:
            patternBlit(dest, destSize, rop);
            return;
    }
    // Image pixel (u, v) lands on logical dest + (u - sx, v - sy) · destSize / sourceSize.
    const double kx = destSize.x / sw;
    const double ky = destSize.y / sh;
    const Affine imageToLogical =
        Affine::scaleTranslate(kx, ky, dest.x - sx * kx, dest.y - sy * ky);
    const Point a = map.apply(dest);
    const Point b = map.apply({dest.x + destSize.x, dest.y + destSize.y});
    chargeArea(
        std::min(std::fabs((b.x - a.x) * (b.y - a.y)), double(canvas_.width()) * canvas_.height()) +
        1);
    canvas_.blit(*source, imageToLogical.then(map), sx, sy, sw, sh, mode);
}

void Player::patternBlit(Point dest, Point destSize, std::uint32_t rop) {
    const DcState& state = dc_.state();
    Brush brush;
    switch (ternary(rop)) {
        case kRopBlackness:
            brush.color = kBlack;
            break;
        case kRopWhiteness:
            brush.color = kWhite;
            break;
        case kRopPatternCopy:
            brush = state.brush;
            break;
        case kRopDestination:
        default:
            // Operations that read the bitmap back (inversions, mixes) are not drawn.
            return;
    }
    const Affine map = dc_.logicalToBitmap();
    if (!map.usable()) {
        return;
    }
    canvas_.save();
    canvas_.newPath();
    map_ = map;
    addPolyline(rectangleCorners(dest, {dest.x + destSize.x, dest.y + destSize.y}), true);
    chargeArea(canvas_.fillArea());
    canvas_.fill({brush, state.backgroundColor, state.opaqueBackground, false});
    canvas_.newPath();
    canvas_.restore();
}

void Player::beginPath() {
    inPath_ = true;
    pathEnd_.reset();
    storedPath_.reset();
    canvas_.newPath();
}

void Player::endPath() {
    if (!inPath_) {
        return;
    }
    inPath_ = false;
    storedPath_ = canvas_.copyPath();
    canvas_.newPath();
}

void Player::abortPath() {
    inPath_ = false;
    storedPath_.reset();
    canvas_.newPath();
}

void Player::closeFigure() {
    if (inPath_) {
        canvas_.closePath();
        pathEnd_.reset();
    }
}

void Player::paintStoredPath(bool fill, bool stroke) {
    if (storedPath_) {
        canvas_.newPath();
        canvas_.appendPath(storedPath_);
        storedPath_.reset();
        map_ = dc_.logicalToBitmap();
        paintPath(fill, stroke);
    }
}

void Player::selectClipPath(std::uint32_t mode) {
    if (!storedPath_ || (mode != kRegionAnd && mode != kRegionCopy)) {
        storedPath_.reset();
        return;
    }
    if (mode == kRegionCopy) {
        canvas_.resetClip();
    }
    canvas_.newPath();
    canvas_.appendPath(storedPath_);
    storedPath_.reset();
    canvas_.clipToPath(dc_.state().windingFill);
    canvas_.newPath();
}

void Player::fillRegion(std::span<const std::pair<Point, Point>> rects, const Brush& brush) {
    if (inPath_ || rects.empty()) {
        return;
    }
    map_ = dc_.deviceToBitmap();
    canvas_.newPath();
    for (const auto& [a, b] : rects) {
        addPolyline(rectangleCorners(a, b), true);
    }
    const DcState& state = dc_.state();
    chargeArea(canvas_.fillArea());
    canvas_.fill({brush, state.backgroundColor, state.opaqueBackground, true});
    canvas_.newPath();
}

void Player::clipRegion(std::span<const std::pair<Point, Point>> rects, std::uint32_t mode) {
    if (inPath_ || (mode != kRegionAnd && mode != kRegionCopy)) {
        return;
    }
    if (mode == kRegionCopy) {
        canvas_.resetClip();
        if (rects.empty()) {
            return;
        }
    }
    map_ = dc_.deviceToBitmap();
    canvas_.newPath();
    for (const auto& [a, b] : rects) {
        addPolyline(rectangleCorners(a, b), true);
    }
    canvas_.clipToPath(true);
    canvas_.newPath();
}

void Player::intersectClip(Point corner1, Point corner2) {
    if (!beginShape() || inPath_) {
        return;
    }
    addPolyline(rectangleCorners(corner1, corner2), true);
    canvas_.clipToPath(true);
    canvas_.newPath();
}

void Player::excludeClip(Point corner1, Point corner2) {
    const Affine map = dc_.logicalToBitmap();
    if (!map.usable() || inPath_ || map.b != 0 || map.c != 0) {
        return;
    }
    canvas_.clipOut(map.apply(corner1), map.apply(corner2));
}

void Player::resetClip() {
    canvas_.resetClip();
}

void Player::save() {
    if (dc_.save()) {
        canvas_.save();
    }
}

void Player::restore(std::int32_t which) {
    const std::size_t popped = dc_.restore(which);
    for (std::size_t i = 0; i < popped; ++i) {
        canvas_.restore();
    }
}

void Player::finish() {
    const std::string error = canvas_.error();
    if (!error.empty()) {
        throw codecs::DecodeError("metafile: drawing failed: " + error);
    }
}

}  // namespace vistrel::metafile
