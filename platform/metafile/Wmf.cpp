#include "platform/metafile/Wmf.h"

#include <cstdlib>
#include <string>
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

constexpr std::size_t kPlaceableHeaderSize = 22;
constexpr std::size_t kRecordHeaderSize = 6;  // size in 16-bit words (4), function (2)

// Record functions.
enum : std::uint16_t {
    kEof = 0x0000,
    kSaveDc = 0x001E,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetPolyFillMode = 0x0106,
    kRestoreDc = 0x0127,
    kSelectObject = 0x012D,
    kSetTextAlign = 0x012E,
    kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kOffsetViewportOrg = 0x0211,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kScaleViewportExt = 0x0412,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kSetDibToDev = 0x0D33,
    kStretchDib = 0x0F43,
};

constexpr RecordFormat kWmfRecords{.name = "WMF",
                                   .recordName = "WMF record",
                                   .kindName = "WMF record function",
                                   .headSize = kRecordHeaderSize,
                                   .sizeAt = 0,
                                   .sizeUnit = 2,
                                   .kindAt = 4,
                                   .kindBytes = 2,
                                   .endKind = kEof};

// Parameters stored y first, then x.
Point pointYX(const ByteReader& r, std::size_t offset) {
    return {double(r.i16(offset + 2)), double(r.i16(offset))};
}

std::vector<Point> points(const ByteReader& r, std::size_t offset, std::size_t count) {
    return readPoints(r, offset, count, PointSize::Short, "WMF");
}

Font readFont(const ByteReader& r) {
    Font font;
    font.height = r.i16(0);
    font.escapementDegrees = r.i16(4) / 10.0;
    font.weight = r.i16(8);
    font.italic = r.u8(10) != 0;
    for (std::size_t i = 18; i < r.size() && i < 18 + 32; ++i) {
        const std::uint8_t ch = r.u8(i);
        if (ch == 0) {
            break;
        }
        font.face.push_back(static_cast<char>(ch));
    }
    return font;
}

// A packed bitmap (header, colours, bits) starting at offset of the record.
std::optional<Image> packedDib(Player& player, const ByteReader& r, std::size_t offset,
                               bool paletteIndices) {
    return decodePackedDib(r.slice(offset, r.size() - offset), paletteIndices,
                           player.dibPixelBudget());
}

void playRecord(Player& player, const Record& rec) {
    DeviceContext& dc = player.dc();
    DcState& st = dc.state();
    const ByteReader r =
        rec.data.sub(kRecordHeaderSize, rec.data.size() - kRecordHeaderSize, "WMF record");
    // Records of this size carry no bitmap (a pattern operation instead).
    const bool noBitmap = rec.data.size() / 2 == static_cast<std::size_t>((rec.kind >> 8) + 3);
    switch (rec.kind) {
        case kSaveDc:
            player.save();
            break;
        case kRestoreDc:
            player.restore(r.i16(0));
            break;
        case kSetBkMode:
            setBackgroundMode(st, r.u16(0));
            break;
        case kSetMapMode:
            dc.setMapMode(r.u16(0));
            break;
        case kSetPolyFillMode:
            setPolyFillMode(st, r.u16(0));
            break;
        case kSetTextAlign:
            st.textAlign = r.u16(0);
            break;
        case kSetBkColor:
            st.backgroundColor = Color::fromColorRef(r.u32(0));
            break;
        case kSetTextColor:
            st.textColor = Color::fromColorRef(r.u32(0));
            break;
        case kSetWindowOrg:
            setOrigin(st, Space::Window, pointYX(r, 0));
            break;
        case kSetWindowExt:
            setExtent(dc, Space::Window, pointYX(r, 0));
            break;
        case kSetViewportOrg:
            setOrigin(st, Space::Viewport, pointYX(r, 0));
            break;
        case kSetViewportExt:
            setExtent(dc, Space::Viewport, pointYX(r, 0));
            break;
        case kOffsetWindowOrg:
            offsetOrigin(st, Space::Window, pointYX(r, 0));
            break;
        case kOffsetViewportOrg:
            offsetOrigin(st, Space::Viewport, pointYX(r, 0));
            break;
        case kScaleWindowExt:
            scaleExtent(dc, Space::Window, r.i16(6), r.i16(4), r.i16(2), r.i16(0));
            break;
        case kScaleViewportExt:
            scaleExtent(dc, Space::Viewport, r.i16(6), r.i16(4), r.i16(2), r.i16(0));
            break;
        case kCreatePenIndirect:
            dc.addToFreeSlot(penOf(r.u16(0), std::abs(r.i16(2)), r.u32(6), false, PenDashes::Wmf));
            break;
        case kCreateBrushIndirect:
            dc.addToFreeSlot(brushOf(r.u16(0), r.u32(2), r.u16(6)));
            break;
        case kCreateFontIndirect:
            dc.addToFreeSlot(readFont(r));
            break;
        case kCreatePalette:
        case kCreateRegion:
            dc.addToFreeSlot(OtherObject{});
            break;
        case kCreatePatternBrush:
        case kDibCreatePatternBrush:
            dc.addToFreeSlot(patternBrush());
            break;
        case kSelectObject:
            if (const GraphicsObject* object = dc.get(r.u16(0))) {
                dc.select(*object);
            }
            break;
        case kDeleteObject:
            dc.remove(r.u16(0));
            break;
        case kMoveTo:
            player.moveTo(pointYX(r, 0));
            break;
        case kLineTo:
            player.lineTo(pointYX(r, 0));
            break;
        case kRectangle:
            player.rectangle(pointYX(r, 4), pointYX(r, 0));
            break;
        case kEllipse:
            player.ellipse(pointYX(r, 4), pointYX(r, 0));
            break;
        case kRoundRect:
            player.roundRectangle(pointYX(r, 8), pointYX(r, 4), r.i16(2), r.i16(0));
            break;
        case kArc:
        case kPie:
        case kChord: {
            const ArcKind kind = rec.kind == kArc   ? ArcKind::Arc
                                 : rec.kind == kPie ? ArcKind::Pie
                                                    : ArcKind::Chord;
            player.arc(kind, pointYX(r, 12), pointYX(r, 8), pointYX(r, 4), pointYX(r, 0));
            break;
        }
        case kPolygon:
            player.polygon(points(r, 2, r.u16(0)));
            break;
        case kPolyline:
            player.polyline(points(r, 2, r.u16(0)));
            break;
        case kPolyPolygon: {
            const std::size_t parts = r.u16(0);
            std::vector<std::uint32_t> counts;
            std::size_t total = 0;
            for (std::size_t i = 0; i < parts; ++i) {
                counts.push_back(r.u16(2 + i * 2));
                total += counts.back();
            }
            player.polyPolygon(points(r, 2 + parts * 2, total), counts);
            break;
        }
        case kSetPixel:
            player.setPixel(pointYX(r, 4), Color::fromColorRef(r.u32(0)));
            break;
        case kIntersectClipRect:
            clipRectangle(player, ClipEdit::Intersect, pointYX(r, 4), pointYX(r, 0));
            break;
        case kExcludeClipRect:
            clipRectangle(player, ClipEdit::Exclude, pointYX(r, 4), pointYX(r, 0));
            break;
        case kPatBlt:
            player.patternBlit(pointYX(r, 8), pointYX(r, 4), r.u32(0));
            break;
        case kTextOut: {
            const std::size_t length = r.u16(0);
            const auto bytes = r.slice(2, length);
            const std::size_t after = 2 + (length + 1) / 2 * 2;
            drawText(player, pointYX(r, after), windows1252ToUtf8(bytes), 0, std::nullopt);
            break;
        }
        case kExtTextOut: {
            const Point at = pointYX(r, 0);
            const std::size_t length = r.u16(4);
            const std::uint16_t options = r.u16(6);
            std::size_t offset = 8;
            std::optional<std::pair<Point, Point>> rect;
            if (options & (kTextOpaque | kTextClipped)) {
                rect = std::pair{point16(r, 8), point16(r, 12)};
                offset += 8;
            }
            const auto bytes = r.slice(offset, std::min(length, kMaxTextChars));
            drawText(player, at, windows1252ToUtf8(bytes), options, rect);
            break;
        }
        case kDibBitBlt:
            if (noBitmap) {
                player.patternBlit(pointYX(r, 14), pointYX(r, 10), r.u32(0));
            } else {
                const Point size = pointYX(r, 8);
                drawDib(player, packedDib(player, r, 16, false), pointYX(r, 12), size,
                        pointYX(r, 4), size, r.u32(0));
            }
            break;
        case kDibStretchBlt:
            if (noBitmap) {
                player.patternBlit(pointYX(r, 18), pointYX(r, 14), r.u32(0));
            } else {
                drawDib(player, packedDib(player, r, 20, false), pointYX(r, 16), pointYX(r, 12),
                        pointYX(r, 8), pointYX(r, 4), r.u32(0));
            }
            break;
        case kStretchDib:
            drawDib(player, packedDib(player, r, 22, r.u16(4) == 1), pointYX(r, 18), pointYX(r, 14),
                    pointYX(r, 10), pointYX(r, 6), r.u32(0));
            break;
        case kSetDibToDev: {
            const Point size = pointYX(r, 10);
            drawDib(player, packedDib(player, r, 18, r.u16(0) == 1), pointYX(r, 14), size,
                    pointYX(r, 6), size, 0x00CC0020);
            break;
        }
        default:
            break;
    }
}

}  // namespace

WmfLayout readWmfLayout(std::span<const std::uint8_t> bytes) {
    const ByteReader file(bytes, "WMF header");
    if (file.u32(0) != kPlaceableKey) {
        throw codecs::DecodeError("metafile: not a placeable WMF");
    }
    WmfLayout layout;
    layout.left = file.i16(6);
    layout.top = file.i16(8);
    layout.right = file.i16(10);
    layout.bottom = file.i16(12);
    layout.unitsPerInch = file.u16(14);
    if (layout.unitsPerInch == 0) {
        throw codecs::DecodeError("metafile: WMF has 0 units per inch");
    }
    const std::size_t header = kPlaceableHeaderSize;
    const std::uint16_t type = file.u16(header);
    const std::uint16_t headerWords = file.u16(header + 2);
    if ((type != 1 && type != 2) || headerWords != 9) {
        throw codecs::DecodeError("metafile: WMF header is not valid");
    }
    layout.objectCount = file.u16(header + 10);
    layout.firstRecord = header + std::size_t{headerWords} * 2;

    // The bounding box at its units per inch, taken at kWmfPixelsPerInch and rounded to the
    // nearest pixel, halves away from zero.
    const auto span = [](std::int16_t a, std::int16_t b) {
        return static_cast<std::uint64_t>(std::abs(std::int32_t{b} - std::int32_t{a}));
    };
    const std::uint64_t width =
        divideRounded(span(layout.left, layout.right) * kWmfPixelsPerInch, layout.unitsPerInch);
    const std::uint64_t height =
        divideRounded(span(layout.top, layout.bottom) * kWmfPixelsPerInch, layout.unitsPerInch);
    checkBitmapSize(width, height, "WMF");
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height);

    walkRecords(file, layout.firstRecord, kWmfRecords, [](const Record&) {});
    return layout;
}

void playWmf(std::span<const std::uint8_t> bytes, const WmfLayout& layout, Canvas& canvas) {
    constexpr double kMmPerInch = 25.4;
    const double pixelsPerMm = kWmfPixelsPerInch / kMmPerInch;
    DeviceContext dc({pixelsPerMm, pixelsPerMm}, Affine{}, layout.objectCount);
    // The bounding box fills the bitmap; the records' own window and viewport settings apply
    // inside it.
    DcState& st = dc.state();
    st.mapMode = MapMode::Anisotropic;
    st.windowOrg = {double(layout.left), double(layout.top)};
    st.windowExt = {double(layout.right - layout.left), double(layout.bottom - layout.top)};
    st.viewportExt = {double(layout.width), double(layout.height)};
    if (st.windowExt.x == 0 || st.windowExt.y == 0) {
        return;
    }
    Player player(canvas, dc);
    const ByteReader file(bytes, "WMF record");
    walkRecords(file, layout.firstRecord, kWmfRecords, [&](const Record& rec) {
        playRecord(player, rec);
    });
    player.finish();
}

}  // namespace vistrel::metafile
