#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "platform/metafile/Canvas.h"
#include "platform/metafile/DeviceContext.h"
#include "platform/metafile/Geometry.h"
#include "platform/metafile/Image.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

enum class ArcKind { Arc, Chord, Pie, ArcTo };

// Drawing operations shared by the WMF and EMF records, in logical coordinates. Keeps the path
// bracket, the clip and the budget of work a file may cause.
class Player {
  public:
    Player(Canvas& canvas, DeviceContext& dc);

    DeviceContext& dc() { return dc_; }
    std::uint64_t& dibPixelBudget() { return dibPixelBudget_; }

    void moveTo(Point p);
    void lineTo(Point p);
    void rectangle(Point corner1, Point corner2);
    void roundRectangle(Point corner1, Point corner2, double cornerWidth, double cornerHeight);
    void ellipse(Point corner1, Point corner2);
    void arc(ArcKind kind, Point corner1, Point corner2, Point start, Point end);
    void polyline(std::span<const Point> points);
    void polylineTo(std::span<const Point> points);
    void polygon(std::span<const Point> points);
    // counts: points of each part, taken in order from points.
    void polyPolygon(std::span<const Point> points, std::span<const std::uint32_t> counts);
    void polyPolyline(std::span<const Point> points, std::span<const std::uint32_t> counts);
    void polyBezier(std::span<const Point> points);
    void polyBezierTo(std::span<const Point> points);
    void setPixel(Point p, Color color);

    // Text at a logical point (or at the current position when the alignment says so);
    // opaqueRect is filled with the background colour first, clipRect clips the string.
    void text(Point at, const std::string& utf8, std::optional<std::pair<Point, Point>> opaqueRect,
              std::optional<std::pair<Point, Point>> clipRect);

    // Draws source rectangle (sx, sy, sw, sh) of image, rows counted from its top, into the
    // logical rectangle at dest with size destSize, combined by the raster operation rop.
    void blit(const Image& image, Point dest, Point destSize, double sx, double sy, double sw,
              double sh, std::uint32_t rop);
    // A raster operation without a source bitmap over a logical rectangle.
    void patternBlit(Point dest, Point destSize, std::uint32_t rop);

    void beginPath();
    void endPath();
    void abortPath();
    void closeFigure();
    // Fills and/or strokes the path that EndPath stored, then forgets it.
    void paintStoredPath(bool fill, bool stroke);
    void selectClipPath(std::uint32_t mode);

    // Regions, as rectangles in device pixels. mode: 1 intersect, 5 replace; an empty region
    // with mode 5 removes the clip.
    void fillRegion(std::span<const std::pair<Point, Point>> rects, const Brush& brush);
    void clipRegion(std::span<const std::pair<Point, Point>> rects, std::uint32_t mode);

    void intersectClip(Point corner1, Point corner2);
    void excludeClip(Point corner1, Point corner2);
    void resetClip();

    void save();
    void restore(std::int32_t which);

    // Raises when the rasteriser reported a failure.
    void finish();

  private:
    bool beginShape();
    void endShape(bool fill, bool stroke);
    void chargePoints(std::uint64_t count);
    void chargeArea(double area);
    void paintPath(bool fill, bool stroke);
    StrokeStyle strokeStyle() const;
    void addEllipticArc(Point center, Point radii, double startAngle, double sweep, bool connect);
    void addPolyline(std::span<const Point> points, bool close);
    // Parts of counts[i] points each, taken in order; stops at a part the points do not fill.
    void addPolyParts(std::span<const Point> points, std::span<const std::uint32_t> counts,
                      bool close);
    // Starts a figure at from, unless the path bracket's open figure already ends there.
    void continueFigure(Point from);
    // Inside a path bracket, remembers where the open figure now ends.
    void figureEndsAt(Point p);

    Canvas& canvas_;
    DeviceContext& dc_;
    Affine map_;  // logical to bitmap, set by beginShape
    bool inPath_ = false;
    std::optional<Point> pathEnd_;  // logical end of the path bracket's open figure
    CairoPath storedPath_;
    std::uint64_t points_ = 0;
    double area_ = 0;
    double maxArea_ = 0;
    std::uint64_t dibPixelBudget_ = kMaxTotalDibPixels;
};

}  // namespace vistrel::metafile
