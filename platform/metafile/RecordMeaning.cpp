#include "platform/metafile/RecordMeaning.h"

namespace vistrel::metafile {

namespace {

PenDash dashOf(std::uint32_t style, PenDashes dashes) {
    switch (style & 0x0F) {
        case 1:
            return PenDash::Dash;
        case 2:
            return PenDash::Dot;
        case 3:
            return PenDash::DashDot;
        case 4:
            return PenDash::DashDotDot;
        case 5:
            return PenDash::None;
        case 7:  // user style
        case 8:  // alternate
            return dashes == PenDashes::Emf ? PenDash::Dot : PenDash::Solid;
        default:
            return PenDash::Solid;
    }
}

}  // namespace

Pen penOf(std::uint32_t style, double width, std::uint32_t colorRef, bool cosmetic,
          PenDashes dashes) {
    Pen pen;
    pen.dash = dashOf(style, dashes);
    pen.width = width;
    pen.cosmetic = cosmetic;
    pen.cap = (style & 0x0F00) == 0x0100   ? LineCap::Square
              : (style & 0x0F00) == 0x0200 ? LineCap::Flat
                                           : LineCap::Round;
    pen.join = (style & 0xF000) == 0x1000   ? LineJoin::Bevel
               : (style & 0xF000) == 0x2000 ? LineJoin::Miter
                                            : LineJoin::Round;
    pen.color = Color::fromColorRef(colorRef);
    return pen;
}

Brush brushOf(std::uint32_t style, std::uint32_t colorRef, std::uint32_t hatch) {
    constexpr std::uint32_t kSolid = 0;
    constexpr std::uint32_t kHatched = 2;
    Brush brush;
    brush.color = Color::fromColorRef(colorRef);
    if (style == kSolid) {
        brush.kind = Brush::Kind::Solid;
    } else if (style == kHatched && hatch <= 5) {
        brush.kind = Brush::Kind::Hatched;
        brush.hatch = static_cast<Hatch>(hatch);
    } else {
        // Hollow, and pattern brushes, which are not drawn.
        brush.kind = Brush::Kind::Hollow;
    }
    return brush;
}

Brush patternBrush() {
    return Brush{Brush::Kind::Hollow, kWhite, Hatch::Horizontal};
}

void setBackgroundMode(DcState& state, std::uint32_t mode) {
    constexpr std::uint32_t kOpaque = 2;
    state.opaqueBackground = mode == kOpaque;
}

void setPolyFillMode(DcState& state, std::uint32_t mode) {
    constexpr std::uint32_t kWinding = 2;
    state.windingFill = mode == kWinding;
}

void setOrigin(DcState& state, Space space, Point origin) {
    (space == Space::Window ? state.windowOrg : state.viewportOrg) = origin;
}

void offsetOrigin(DcState& state, Space space, Point by) {
    Point& origin = space == Space::Window ? state.windowOrg : state.viewportOrg;
    origin = {origin.x + by.x, origin.y + by.y};
}

void setExtent(DeviceContext& dc, Space space, Point extent) {
    if (space == Space::Window) {
        dc.setWindowExt(extent);
    } else {
        dc.setViewportExt(extent);
    }
}

void scaleExtent(DeviceContext& dc, Space space, double xNum, double xDenom, double yNum,
                 double yDenom) {
    if (space == Space::Window) {
        dc.scaleWindowExt(xNum, xDenom, yNum, yDenom);
    } else {
        dc.scaleViewportExt(xNum, xDenom, yNum, yDenom);
    }
}

void clipRectangle(Player& player, ClipEdit edit, Point corner1, Point corner2) {
    if (edit == ClipEdit::Intersect) {
        player.intersectClip(corner1, corner2);
    } else {
        player.excludeClip(corner1, corner2);
    }
}

void drawDib(Player& player, const std::optional<Image>& image, Point dest, Point destSize,
             Point src, Point srcSize, std::uint32_t rop) {
    if (!image) {
        return;
    }
    const double top = image->bottomUp ? double(image->height) - src.y - srcSize.y : src.y;
    player.blit(*image, dest, destSize, src.x, top, srcSize.x, srcSize.y, rop);
}

void drawText(Player& player, Point at, const std::string& utf8, std::uint32_t options,
              std::optional<std::pair<Point, Point>> rect) {
    player.text(at, utf8, options & kTextOpaque ? rect : std::nullopt,
                options & kTextClipped ? rect : std::nullopt);
}

}  // namespace vistrel::metafile
