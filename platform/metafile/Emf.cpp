#include "platform/metafile/Emf.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Canvas.h"
#include "platform/metafile/Dib.h"
#include "platform/metafile/Limits.h"
#include "platform/metafile/Measure.h"
#include "platform/metafile/Operands.h"
#include "platform/metafile/Player.h"
#include "platform/metafile/RecordMeaning.h"
#include "platform/metafile/RecordWalk.h"
#include "platform/metafile/Text.h"

namespace vistrel::metafile {

namespace {

constexpr std::size_t kHeaderMinimum = 88;
constexpr std::size_t kRecordHeaderSize = 8;  // type, size

enum : std::uint32_t {
    kHeader = 1,
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kSetWindowExtEx = 9,
    kSetWindowOrgEx = 10,
    kSetViewportExtEx = 11,
    kSetViewportOrgEx = 12,
    kEof = 14,
    kSetPixelV = 15,
    kSetMapMode = 17,
    kSetBkMode = 18,
    kSetPolyFillMode = 19,
    kSetTextAlign = 22,
    kSetTextColor = 24,
    kSetBkColor = 25,
    kMoveToEx = 27,
    kExcludeClipRect = 29,
    kIntersectClipRect = 30,
    kScaleViewportExtEx = 31,
    kScaleWindowExtEx = 32,
    kSaveDc = 33,
    kRestoreDc = 34,
    kSetWorldTransform = 35,
    kModifyWorldTransform = 36,
    kSelectObject = 37,
    kCreatePen = 38,
    kCreateBrushIndirect = 39,
    kDeleteObject = 40,
    kEllipse = 42,
    kRectangle = 43,
    kRoundRect = 44,
    kArc = 45,
    kChord = 46,
    kPie = 47,
    kCreatePalette = 49,
    kLineTo = 54,
    kArcTo = 55,
    kSetArcDirection = 57,
    kBeginPath = 59,
    kEndPath = 60,
    kCloseFigure = 61,
    kFillPath = 62,
    kStrokeAndFillPath = 63,
    kStrokePath = 64,
    kSelectClipPath = 67,
    kAbortPath = 68,
    kFillRgn = 71,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
};

constexpr std::uint32_t kStockObject = 0x80000000;
constexpr std::uint32_t kTextNoRect = 0x0100;
constexpr std::uint32_t kSourceCopy = 0x00CC0020;

constexpr RecordFormat kEmfRecords{.name = "EMF",
                                   .recordName = "EMF record",
                                   .kindName = "EMF record type",
                                   .headSize = kRecordHeaderSize,
                                   .sizeAt = 4,
                                   .sizeUnit = 1,
                                   .kindAt = 0,
                                   .kindBytes = 4,
                                   .endKind = kEof};

Affine readTransform(const ByteReader& r, std::size_t offset) {
    return {r.f32(offset),      r.f32(offset + 4),  r.f32(offset + 8),
            r.f32(offset + 12), r.f32(offset + 16), r.f32(offset + 20)};
}

std::optional<GraphicsObject> stockObject(std::uint32_t index) {
    const auto solid = [](std::uint8_t grey) {
        return Brush{Brush::Kind::Solid, Color{grey, grey, grey}, Hatch::Horizontal};
    };
    const auto pen = [](Color color, PenDash dash) {
        Pen p;
        p.color = color;
        p.dash = dash;
        return p;
    };
    switch (index & ~kStockObject) {
        case 0:
        case 18:  // the DC brush, white until set
            return solid(255);
        case 1:
            return solid(192);
        case 2:
            return solid(128);
        case 3:
            return solid(64);
        case 4:
            return solid(0);
        case 5:
            return Brush{Brush::Kind::Hollow, kWhite, Hatch::Horizontal};
        case 6:
            return pen(kWhite, PenDash::Solid);
        case 7:
        case 19:  // the DC pen, black until set
            return pen(kBlack, PenDash::Solid);
        case 8:
            return pen(kBlack, PenDash::None);
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
            return Font{};
        default:
            return std::nullopt;
    }
}

Font readFont(const ByteReader& r, std::size_t offset) {
    Font font;
    font.height = r.i32(offset);
    font.escapementDegrees = r.i32(offset + 8) / 10.0;
    font.weight = r.i32(offset + 16);
    font.italic = r.u8(offset + 20) != 0;
    constexpr std::size_t kFaceChars = 32;
    const std::size_t face = offset + 28;
    std::size_t chars = 0;
    while (chars < kFaceChars && r.has(face + chars * 2, 2) && r.u16(face + chars * 2) != 0) {
        ++chars;
    }
    font.face = utf16LeToUtf8(r.slice(face, chars * 2));
    return font;
}

// The rectangles of a region's data (a 32-byte header, then left, top, right, bottom each).
std::vector<std::pair<Point, Point>> regionRects(const ByteReader& r, std::size_t offset,
                                                 std::size_t size) {
    std::vector<std::pair<Point, Point>> rects;
    if (size < 32) {
        return rects;
    }
    const ByteReader data = r.sub(offset, size, "EMF region");
    const std::uint64_t count = data.u32(8);
    if (count > (size - 32) / 16) {
        throw codecs::DecodeError("metafile: EMF region is truncated");
    }
    for (std::size_t i = 0; i < count; ++i) {
        rects.emplace_back(point32(data, 32 + i * 16), point32(data, 40 + i * 16));
    }
    return rects;
}

// A bitmap stored as header-and-colours and bits at offsets given in the record.
std::optional<Image> recordDib(Player& player, const ByteReader& r, std::size_t usageAt,
                               std::size_t infoOffsetAt) {
    const std::uint32_t infoOffset = r.u32(infoOffsetAt);
    const std::uint32_t infoSize = r.u32(infoOffsetAt + 4);
    const std::uint32_t bitsOffset = r.u32(infoOffsetAt + 8);
    const std::uint32_t bitsSize = r.u32(infoOffsetAt + 12);
    return decodeDib(r.slice(infoOffset, infoSize), r.slice(bitsOffset, bitsSize),
                     r.u32(usageAt) == 1, player.dibPixelBudget());
}

void extTextOut(Player& player, const ByteReader& r, bool wide) {
    const Point at = point32(r, 36);
    const std::uint64_t chars = r.u32(44);
    const std::uint32_t stringOffset = r.u32(48);
    const std::uint32_t options = r.u32(52);
    if (chars > kMaxTextChars) {
        throw codecs::DecodeError("metafile: EMF text record over the character limit");
    }
    const auto bytes = r.slice(stringOffset, static_cast<std::size_t>(chars) * (wide ? 2 : 1));
    std::optional<std::pair<Point, Point>> rect;
    if (!(options & kTextNoRect)) {
        rect = std::pair{point32(r, 56), point32(r, 64)};
    }
    drawText(player, at, wide ? utf16LeToUtf8(bytes) : windows1252ToUtf8(bytes), options, rect);
}

void playPoly(Player& player, std::uint32_t type, const ByteReader& r) {
    const bool shortForm = type >= kPolyBezier16;
    const auto points =
        readPoints(r, 28, r.u32(24), shortForm ? PointSize::Short : PointSize::Long, "EMF");
    switch (shortForm ? type - (kPolyBezier16 - kPolyBezier) : type) {
        case kPolyBezier:
            player.polyBezier(points);
            break;
        case kPolygon:
            player.polygon(points);
            break;
        case kPolyline:
            player.polyline(points);
            break;
        case kPolyBezierTo:
            player.polyBezierTo(points);
            break;
        case kPolylineTo:
            player.polylineTo(points);
            break;
        default:
            break;
    }
}

void playPolyPoly(Player& player, std::uint32_t type, const ByteReader& r) {
    const bool shortForm = type == kPolyPolyline16 || type == kPolyPolygon16;
    const std::uint64_t parts = r.u32(24);
    const std::uint64_t total = r.u32(28);
    if (parts > kMaxPolygonsPerRecord) {
        throw codecs::DecodeError("metafile: EMF poly-poly record over the part limit");
    }
    r.need(32, static_cast<std::size_t>(parts) * 4);
    std::vector<std::uint32_t> counts;
    for (std::size_t i = 0; i < parts; ++i) {
        counts.push_back(r.u32(32 + i * 4));
    }
    const auto points = readPoints(r, 32 + static_cast<std::size_t>(parts) * 4, total,
                                   shortForm ? PointSize::Short : PointSize::Long, "EMF");
    if (type == kPolyPolygon || type == kPolyPolygon16) {
        player.polyPolygon(points, counts);
    } else {
        player.polyPolyline(points, counts);
    }
}

void playRecord(Player& player, const Record& rec) {
    DeviceContext& dc = player.dc();
    DcState& st = dc.state();
    const ByteReader& r = rec.data;
    switch (rec.kind) {
        case kPolyBezier:
        case kPolygon:
        case kPolyline:
        case kPolyBezierTo:
        case kPolylineTo:
        case kPolyBezier16:
        case kPolygon16:
        case kPolyline16:
        case kPolyBezierTo16:
        case kPolylineTo16:
            playPoly(player, rec.kind, r);
            break;
        case kPolyPolyline:
        case kPolyPolygon:
        case kPolyPolyline16:
        case kPolyPolygon16:
            playPolyPoly(player, rec.kind, r);
            break;
        case kSetWindowExtEx:
            setExtent(dc, Space::Window, point32(r, 8));
            break;
        case kSetWindowOrgEx:
            setOrigin(st, Space::Window, point32(r, 8));
            break;
        case kSetViewportExtEx:
            setExtent(dc, Space::Viewport, point32(r, 8));
            break;
        case kSetViewportOrgEx:
            setOrigin(st, Space::Viewport, point32(r, 8));
            break;
        case kScaleViewportExtEx:
            scaleExtent(dc, Space::Viewport, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
            break;
        case kScaleWindowExtEx:
            scaleExtent(dc, Space::Window, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
            break;
        case kSetPixelV:
            player.setPixel(point32(r, 8), Color::fromColorRef(r.u32(16)));
            break;
        case kSetMapMode:
            dc.setMapMode(r.u32(8));
            break;
        case kSetBkMode:
            setBackgroundMode(st, r.u32(8));
            break;
        case kSetPolyFillMode:
            setPolyFillMode(st, r.u32(8));
            break;
        case kSetTextAlign:
            st.textAlign = r.u32(8);
            break;
        case kSetTextColor:
            st.textColor = Color::fromColorRef(r.u32(8));
            break;
        case kSetBkColor:
            st.backgroundColor = Color::fromColorRef(r.u32(8));
            break;
        case kMoveToEx:
            player.moveTo(point32(r, 8));
            break;
        case kLineTo:
            player.lineTo(point32(r, 8));
            break;
        case kExcludeClipRect:
            clipRectangle(player, ClipEdit::Exclude, point32(r, 8), point32(r, 16));
            break;
        case kIntersectClipRect:
            clipRectangle(player, ClipEdit::Intersect, point32(r, 8), point32(r, 16));
            break;
        case kSaveDc:
            player.save();
            break;
        case kRestoreDc:
            player.restore(r.i32(8));
            break;
        case kSetWorldTransform:
            dc.setWorldTransform(readTransform(r, 8));
            break;
        case kModifyWorldTransform:
            dc.modifyWorldTransform(readTransform(r, 8), r.u32(32));
            break;
        case kSelectObject: {
            const std::uint32_t index = r.u32(8);
            if (index & kStockObject) {
                if (const auto stock = stockObject(index)) {
                    dc.select(*stock);
                }
            } else if (const GraphicsObject* object = dc.get(index)) {
                dc.select(*object);
            }
            break;
        }
        case kCreatePen:
            dc.put(r.u32(8),
                   penOf(r.u32(12), std::abs(double(r.i32(16))), r.u32(24), false, PenDashes::Emf));
            break;
        case kExtCreatePen: {
            constexpr std::uint32_t kGeometric = 0x00010000;
            const std::uint32_t style = r.u32(28);
            dc.put(r.u32(8), penOf(style, double(r.u32(32)), r.u32(40), !(style & kGeometric),
                                   PenDashes::Emf));
            break;
        }
        case kCreateBrushIndirect:
            dc.put(r.u32(8), brushOf(r.u32(12), r.u32(16), r.u32(20)));
            break;
        case kCreateMonoBrush:
        case kCreateDibPatternBrushPt:
            dc.put(r.u32(8), patternBrush());
            break;
        case kCreatePalette:
            dc.put(r.u32(8), OtherObject{});
            break;
        case kExtCreateFontIndirectW:
            dc.put(r.u32(8), readFont(r, 12));
            break;
        case kDeleteObject:
            dc.remove(r.u32(8));
            break;
        case kEllipse:
            player.ellipse(point32(r, 8), point32(r, 16));
            break;
        case kRectangle:
            player.rectangle(point32(r, 8), point32(r, 16));
            break;
        case kRoundRect:
            player.roundRectangle(point32(r, 8), point32(r, 16), r.i32(24), r.i32(28));
            break;
        case kArc:
        case kChord:
        case kPie:
        case kArcTo: {
            const ArcKind kind = rec.kind == kArc     ? ArcKind::Arc
                                 : rec.kind == kChord ? ArcKind::Chord
                                 : rec.kind == kPie   ? ArcKind::Pie
                                                      : ArcKind::ArcTo;
            player.arc(kind, point32(r, 8), point32(r, 16), point32(r, 24), point32(r, 32));
            break;
        }
        case kSetArcDirection:
            st.arcsClockwise = r.u32(8) == 2;
            break;
        case kBeginPath:
            player.beginPath();
            break;
        case kEndPath:
            player.endPath();
            break;
        case kCloseFigure:
            player.closeFigure();
            break;
        case kFillPath:
            player.paintStoredPath(true, false);
            break;
        case kStrokeAndFillPath:
            player.paintStoredPath(true, true);
            break;
        case kStrokePath:
            player.paintStoredPath(false, true);
            break;
        case kSelectClipPath:
            player.selectClipPath(r.u32(8));
            break;
        case kAbortPath:
            player.abortPath();
            break;
        case kFillRgn: {
            const std::uint32_t index = r.u32(28);
            std::optional<GraphicsObject> object;
            if (index & kStockObject) {
                object = stockObject(index);
            } else if (const GraphicsObject* found = dc.get(index)) {
                object = *found;
            }
            if (object && std::holds_alternative<Brush>(*object)) {
                player.fillRegion(regionRects(r, 32, r.u32(24)), std::get<Brush>(*object));
            }
            break;
        }
        case kPaintRgn:
            player.fillRegion(regionRects(r, 28, r.u32(24)), st.brush);
            break;
        case kExtSelectClipRgn:
            player.clipRegion(regionRects(r, 16, r.u32(8)), r.u32(12));
            break;
        case kBitBlt:
        case kStretchBlt: {
            const Point dest = point32(r, 24);
            const Point destSize = point32(r, 32);
            const std::uint32_t rop = r.u32(40);
            if (r.u32(88) == 0) {
                player.patternBlit(dest, destSize, rop);
                break;
            }
            const Point srcSize = rec.kind == kStretchBlt ? point32(r, 100) : destSize;
            drawDib(player, recordDib(player, r, 80, 84), dest, destSize, point32(r, 44), srcSize,
                    rop);
            break;
        }
        case kSetDiBitsToDevice: {
            const Point srcSize = point32(r, 40);
            drawDib(player, recordDib(player, r, 64, 48), point32(r, 24), srcSize, point32(r, 32),
                    srcSize, kSourceCopy);
            break;
        }
        case kStretchDiBits:
            drawDib(player, recordDib(player, r, 64, 48), point32(r, 24), point32(r, 72),
                    point32(r, 32), point32(r, 40), r.u32(68));
            break;
        case kExtTextOutA:
        case kExtTextOutW:
            extTextOut(player, r, rec.kind == kExtTextOutW);
            break;
        default:
            break;
    }
}

}  // namespace

EmfLayout readEmfLayout(std::span<const std::uint8_t> bytes) {
    const ByteReader file(bytes, "EMF header");
    const std::uint32_t headerSize = file.u32(4);
    if (file.u32(0) != kHeader || file.u32(40) != kEmfSignature) {
        throw codecs::DecodeError("metafile: not an EMF");
    }
    if (headerSize < kHeaderMinimum || headerSize > file.size()) {
        throw codecs::DecodeError("metafile: EMF header has a bad size");
    }
    EmfLayout layout;
    layout.frameLeft = file.i32(24);
    layout.frameTop = file.i32(28);
    layout.frameRight = file.i32(32);
    layout.frameBottom = file.i32(36);
    layout.handleCount = file.u16(56);
    layout.devicePixelsX = file.i32(72);
    layout.devicePixelsY = file.i32(76);
    layout.deviceMmX = file.i32(80);
    layout.deviceMmY = file.i32(84);
    const auto valid = [](std::int32_t v) {
        return v > 0 && v <= kMaxReferenceDevice;
    };
    if (!valid(layout.devicePixelsX) || !valid(layout.devicePixelsY) || !valid(layout.deviceMmX) ||
        !valid(layout.deviceMmY)) {
        throw codecs::DecodeError("metafile: EMF reference device size is not valid");
    }
    layout.firstRecord = headerSize;

    // The frame (0.01 mm) at the reference device's pixels per millimetre, rounded to the
    // nearest pixel, halves away from zero. Spans are below 2^32 and device figures below 2^20,
    // so the products fit in 64 bits.
    const auto span = [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint64_t>(std::llabs(std::int64_t{b} - std::int64_t{a}));
    };
    const std::uint64_t width = divideRounded(
        span(layout.frameLeft, layout.frameRight) * std::uint64_t(layout.devicePixelsX),
        std::uint64_t(layout.deviceMmX) * 100);
    const std::uint64_t height = divideRounded(
        span(layout.frameTop, layout.frameBottom) * std::uint64_t(layout.devicePixelsY),
        std::uint64_t(layout.deviceMmY) * 100);
    checkBitmapSize(width, height, "EMF");
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height);

    walkRecords(file, layout.firstRecord, kEmfRecords, [](const Record&) {});
    return layout;
}

void playEmf(std::span<const std::uint8_t> bytes, const EmfLayout& layout, Canvas& canvas) {
    const Point pixelsPerMm{double(layout.devicePixelsX) / layout.deviceMmX,
                            double(layout.devicePixelsY) / layout.deviceMmY};
    // The frame, in reference-device pixels, fills the bitmap.
    const double frameLeft = layout.frameLeft / 100.0 * pixelsPerMm.x;
    const double frameTop = layout.frameTop / 100.0 * pixelsPerMm.y;
    const double frameWidth =
        (layout.frameRight - double(layout.frameLeft)) / 100.0 * pixelsPerMm.x;
    const double frameHeight =
        (layout.frameBottom - double(layout.frameTop)) / 100.0 * pixelsPerMm.y;
    const double sx = layout.width / frameWidth;
    const double sy = layout.height / frameHeight;
    const Affine deviceToBitmap = Affine::scaleTranslate(sx, sy, -frameLeft * sx, -frameTop * sy);
    DeviceContext dc(pixelsPerMm, deviceToBitmap, layout.handleCount);
    Player player(canvas, dc);
    const ByteReader file(bytes, "EMF record");
    walkRecords(file, layout.firstRecord, kEmfRecords, [&](const Record& rec) {
        playRecord(player, rec);
    });
    player.finish();
}

}  // namespace vistrel::metafile
