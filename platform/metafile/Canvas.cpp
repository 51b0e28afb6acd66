#include "platform/metafile/Canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

void CairoDeleter::operator()(cairo_t* cr) const {
    cairo_destroy(cr);
}
void CairoDeleter::operator()(cairo_surface_t* surface) const {
    cairo_surface_destroy(surface);
}
void CairoDeleter::operator()(cairo_path_t* path) const {
    cairo_path_destroy(path);
}

namespace {

using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

struct PatternDeleter {
    void operator()(cairo_pattern_t* pattern) const { cairo_pattern_destroy(pattern); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// Glyphs are placed at fractions of a pixel and their outlines rounded outwards, so their ink may
// reach this far beyond the extents the font reports.
constexpr int kGlyphMargin = 4;

double clampCoordinate(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    return std::clamp(v, -kMaxDeviceCoordinate, kMaxDeviceCoordinate);
}

void setColor(cairo_t* cr, Color c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

std::uint32_t argb(Color c) {
    return 0xFF000000u | (static_cast<std::uint32_t>(c.r) << 16) |
           (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

// The rasteriser samples a scaled bitmap through a fixed-point transform (16 fractional bits)
// that it makes exact at the middle of the area drawn, which differs between a band and the whole
// picture. Only where every factor of the transform is exact in that format, or the bitmap is not
// scaled at all, does a band sample the same pixels as the whole picture.
bool sameInBands(const Affine& pictureToImage) {
    const auto exact = [](double v) {
        constexpr double kFixedOne = 65536;
        constexpr double kFixedLimit = 32768;
        return std::fabs(v) < kFixedLimit && std::floor(v * kFixedOne) == v * kFixedOne;
    };
    return exact(pictureToImage.a) && exact(pictureToImage.b) && exact(pictureToImage.c) &&
           exact(pictureToImage.d);
}

bool hatchCovers(Hatch hatch, int x, int y) {
    switch (hatch) {
        case Hatch::Horizontal:
            return y == 4;
        case Hatch::Vertical:
            return x == 4;
        case Hatch::ForwardDiagonal:
            return x == y;
        case Hatch::BackwardDiagonal:
            return x == 7 - y;
        case Hatch::Cross:
            return x == 4 || y == 4;
        case Hatch::DiagonalCross:
            return x == y || x == 7 - y;
    }
    return false;
}

// An 8 × 8 tile repeated in bitmap pixels, as hatched brushes are on screen.
PatternPtr hatchPattern(const FillStyle& style) {
    constexpr int kTile = 8;
    SurfacePtr tile(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kTile, kTile));
    cairo_surface_flush(tile.get());
    unsigned char* data = cairo_image_surface_get_data(tile.get());
    const int stride = cairo_image_surface_get_stride(tile.get());
    if (data == nullptr) {
        return nullptr;
    }
    const std::uint32_t gap = style.opaqueBackground ? argb(style.backgroundColor) : 0u;
    for (int y = 0; y < kTile; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < kTile; ++x) {
            row[x] = hatchCovers(style.brush.hatch, x, y) ? argb(style.brush.color) : gap;
        }
    }
    cairo_surface_mark_dirty(tile.get());
    PatternPtr pattern(cairo_pattern_create_for_surface(tile.get()));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    return pattern;
}

std::vector<double> dashes(const Pen& pen, double width) {
    const double unit = std::max(1.0, width);
    switch (pen.dash) {
        case PenDash::Dash:
            return {18 * unit, 6 * unit};
        case PenDash::Dot:
            return {3 * unit, 3 * unit};
        case PenDash::DashDot:
            return {9 * unit, 6 * unit, 3 * unit, 6 * unit};
        case PenDash::DashDotDot:
            return {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit};
        default:
            return {};
    }
}

void applyStroke(cairo_t* cr, const StrokeStyle& style) {
    cairo_set_line_width(cr, style.deviceWidth);
    cairo_set_line_cap(cr, style.pen.cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                           : style.pen.cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                              : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, style.pen.join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                            : style.pen.join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                                : CAIRO_LINE_JOIN_MITER);
    const auto pattern = dashes(style.pen, style.deviceWidth);
    cairo_set_dash(cr, pattern.empty() ? nullptr : pattern.data(), static_cast<int>(pattern.size()),
                   0);
}

// Only characters that can name a font family reach the font matcher.
std::string familyName(const std::string& face) {
    std::string name;
    for (const char ch : face) {
        if (ch >= 0x20 && ch < 0x7F) {
            name.push_back(ch);
        }
    }
    return name.empty() ? std::string("sans-serif") : name;
}

void selectFont(cairo_t* cr, const Font& font, double size) {
    cairo_select_font_face(cr, familyName(font.face).c_str(),
                           font.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           font.weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

}  // namespace

Canvas::Canvas(std::uint32_t width, std::uint32_t height, CanvasRows rows)
    : width_(width),
      height_(height),
      rows_(rows),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width),
                                          static_cast<int>(rows.count))),
      cr_(cairo_create(surface_.get())) {
    if (cairo_surface_status(surface_.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_status(cr_.get()) != CAIRO_STATUS_SUCCESS) {
        throw codecs::DecodeError("metafile: cannot make a bitmap of " + std::to_string(width) +
                                  " x " + std::to_string(rows.count) + " pixels");
    }
    cairo_set_source_rgb(cr_.get(), 1, 1, 1);
    cairo_paint(cr_.get());
    // Shifted by a whole number of rows, every point lands where it does in the whole picture,
    // also in the rasteriser's fixed-point coordinates.
    cairo_translate(cr_.get(), 0, -double(rows.top));
}

bool Canvas::banded() const {
    return rows_.top != 0 || rows_.count != height_;
}

void Canvas::newPath() {
    cairo_new_path(cr_.get());
}
void Canvas::moveTo(Point p) {
    cairo_move_to(cr_.get(), clampCoordinate(p.x), clampCoordinate(p.y));
}
void Canvas::lineTo(Point p) {
    cairo_line_to(cr_.get(), clampCoordinate(p.x), clampCoordinate(p.y));
}
void Canvas::curveTo(Point c1, Point c2, Point end) {
    cairo_curve_to(cr_.get(), clampCoordinate(c1.x), clampCoordinate(c1.y), clampCoordinate(c2.x),
                   clampCoordinate(c2.y), clampCoordinate(end.x), clampCoordinate(end.y));
}
void Canvas::closePath() {
    cairo_close_path(cr_.get());
}

CairoPath Canvas::copyPath() {
    return CairoPath(cairo_copy_path(cr_.get()));
}

void Canvas::appendPath(const CairoPath& path) {
    if (path && path->status == CAIRO_STATUS_SUCCESS) {
        cairo_append_path(cr_.get(), path.get());
    }
}

double Canvas::clippedArea(double x1, double y1, double x2, double y2) const {
    const double w = std::clamp(x2, 0.0, double(width_)) - std::clamp(x1, 0.0, double(width_));
    const double h = std::clamp(y2, 0.0, double(height_)) - std::clamp(y1, 0.0, double(height_));
    return std::max(0.0, w) * std::max(0.0, h) + 1;
}

double Canvas::fillArea() {
    double x1, y1, x2, y2;
    cairo_fill_extents(cr_.get(), &x1, &y1, &x2, &y2);
    return clippedArea(x1, y1, x2, y2);
}

double Canvas::strokeArea(const StrokeStyle& style) {
    // Extents of a path's bounding box grown by the pen: exact stroke extents would cost as much
    // as stroking a path made of many dashes.
    double x1, y1, x2, y2;
    cairo_path_extents(cr_.get(), &x1, &y1, &x2, &y2);
    const double grow =
        style.deviceWidth * std::max(1.0, style.pen.join == LineJoin::Miter ? 10.0 : 1.0);
    return clippedArea(x1 - grow, y1 - grow, x2 + grow, y2 + grow);
}

void Canvas::fill(const FillStyle& style) {
    cairo_t* cr = cr_.get();
    if (style.brush.kind == Brush::Kind::Hollow) {
        return;
    }
    cairo_save(cr);
    cairo_set_fill_rule(cr, style.winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (style.brush.kind == Brush::Kind::Hatched) {
        const auto pattern = hatchPattern(style);
        if (pattern) {
            cairo_set_source(cr, pattern.get());
        }
    } else {
        setColor(cr, style.brush.color);
    }
    cairo_fill_preserve(cr);
    cairo_restore(cr);
}

void Canvas::stroke(const StrokeStyle& style) {
    if (style.pen.dash == PenDash::None) {
        return;
    }
    cairo_t* cr = cr_.get();
    // The rasteriser leaves out dashes that start beyond the end of its bitmap but reach into
    // it: within a band's margins only when a dash and the pen's width fit in them.
    if (banded()) {
        const auto pattern = dashes(style.pen, style.deviceWidth);
        double period = 0;
        for (const double length : pattern) {
            period += length;
        }
        if (!pattern.empty() && period + style.deviceWidth > kBandMargin) {
            throw WholePictureNeeded();
        }
    }
    cairo_save(cr);
    applyStroke(cr, style);
    setColor(cr, style.pen.color);
    cairo_stroke_preserve(cr);
    cairo_restore(cr);
}

void Canvas::blit(const Image& image, const Affine& imageToBitmap, double sx, double sy, double sw,
                  double sh, BlitMode mode) {
    if (image.width == 0 || image.height == 0 || !imageToBitmap.usable()) {
        return;
    }
    // The rasteriser only reads the pixels; its interface takes them unqualified.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data()));
    SurfacePtr source(cairo_image_surface_create_for_data(
        data, CAIRO_FORMAT_RGB24, static_cast<int>(image.width), static_cast<int>(image.height),
        static_cast<int>(image.width * 4)));
    if (cairo_surface_status(source.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    const auto bitmapToImage = imageToBitmap.inverse();
    if (!bitmapToImage) {
        return;
    }
    if (banded() && !sameInBands(*bitmapToImage)) {
        throw WholePictureNeeded();
    }
    // The rasteriser's transform stays the identity: the pattern carries the mapping, and the
    // source rectangle is mapped to the bitmap here.
    PatternPtr pattern(cairo_pattern_create_for_surface(source.get()));
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, bitmapToImage->a, bitmapToImage->b, bitmapToImage->c,
                      bitmapToImage->d, bitmapToImage->e, bitmapToImage->f);
    cairo_pattern_set_matrix(pattern.get(), &matrix);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_PAD);
    if (cairo_pattern_status(pattern.get()) != CAIRO_STATUS_SUCCESS) {
        return;
    }
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    switch (mode) {
        case BlitMode::Copy:
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            break;
        case BlitMode::Multiply:
            cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
            break;
        case BlitMode::Lighten:
            cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN);
            break;
        case BlitMode::Difference:
            cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
            break;
    }
    cairo_set_source(cr, pattern.get());
    cairo_new_path(cr);
    moveTo(imageToBitmap.apply({sx, sy}));
    lineTo(imageToBitmap.apply({sx + sw, sy}));
    lineTo(imageToBitmap.apply({sx + sw, sy + sh}));
    lineTo(imageToBitmap.apply({sx, sy + sh}));
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    pattern.reset();
    cairo_surface_finish(source.get());
}

void Canvas::fillRectangleWithColor(Point corner1, Point corner2, Color color) {
    cairo_t* cr = cr_.get();
    cairo_save(cr);
    cairo_new_path(cr);
    const double x1 = clampCoordinate(std::min(corner1.x, corner2.x));
    const double y1 = clampCoordinate(std::min(corner1.y, corner2.y));
    const double x2 = clampCoordinate(std::max(corner1.x, corner2.x));
    const double y2 = clampCoordinate(std::max(corner1.y, corner2.y));
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    setColor(cr, color);
    cairo_fill(cr);
    cairo_restore(cr);
}

// The glyphs go into a coverage mask of their own, placed and sized by where they fall in the
// picture, and are painted through it. Drawn straight onto the bitmap, a string that the bitmap's
// edge cuts is composited otherwise than a whole one (cairo 1.18 then leaves out its topmost row),
// so a band ending inside a tall string came out unlike the whole picture. The mask does not depend
// on the rows the bitmap holds: even glyphs reaching beyond it would be cut alike in every band.
double Canvas::text(const std::string& utf8, Point origin, const TextStyle& style) {
    cairo_t* cr = cr_.get();
    const double size = std::clamp(style.devicePixels, 0.5, kMaxFontPixels);
    cairo_save(cr);
    selectFont(cr, style.font, size);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, utf8.c_str(), &extents);

    double dx = 0;
    switch (style.align & kTextAlignHorizontalMask) {
        case kTextAlignRight:
            dx = -extents.x_advance;
            break;
        case kTextAlignCenter:
            dx = -extents.x_advance / 2;
            break;
        default:
            break;
    }
    double dy = font.ascent;  // top alignment by default
    switch (style.align & kTextAlignVerticalMask) {
        case kTextAlignBottom:
            dy = -font.descent;
            break;
        case kTextAlignBaseline:
            dy = 0;
            break;
        default:
            break;
    }
    cairo_matrix_t textToPicture;
    cairo_matrix_init_translate(&textToPicture, clampCoordinate(origin.x),
                                clampCoordinate(origin.y));
    cairo_matrix_rotate(&textToPicture, -style.font.escapementDegrees * std::numbers::pi / 180.0);
    if (style.opaqueBackground) {
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_transform(cr, &textToPicture);
        cairo_rectangle(cr, dx, dy - font.ascent, extents.x_advance, font.ascent + font.descent);
        setColor(cr, style.backgroundColor);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    const PixelBox box = pictureBox(textToPicture, dx + extents.x_bearing, dy + extents.y_bearing,
                                    extents.width, extents.height, kGlyphMargin);
    if (box.width > 0 && box.height > 0) {
        setColor(cr, style.color);
        if (std::uint64_t{box.width} * box.height <= kMaxTextMaskPixels) {
            paintGlyphsThroughMask(utf8, style.font, size, textToPicture, {dx, dy}, box);
        } else if (banded()) {
            cairo_restore(cr);
            throw WholePictureNeeded();
        } else {
            cairo_new_path(cr);
            cairo_transform(cr, &textToPicture);
            cairo_move_to(cr, dx, dy);
            cairo_show_text(cr, utf8.c_str());
        }
    }
    cairo_new_path(cr);
    cairo_restore(cr);
    const double reach = std::fabs(extents.x_advance) + font.ascent + font.descent + size;
    return clippedArea(origin.x - reach, origin.y - reach, origin.x + reach, origin.y + reach);
}

Canvas::PixelBox Canvas::pictureBox(const cairo_matrix_t& toPicture, double x, double y, double w,
                                    double h, int margin) const {
    double left = 0, top = 0, right = 0, bottom = 0;
    const double corners[4][2] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
    for (int i = 0; i < 4; ++i) {
        double px = corners[i][0];
        double py = corners[i][1];
        cairo_matrix_transform_point(&toPicture, &px, &py);
        left = i == 0 ? px : std::min(left, px);
        right = i == 0 ? px : std::max(right, px);
        top = i == 0 ? py : std::min(top, py);
        bottom = i == 0 ? py : std::max(bottom, py);
    }
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
        !std::isfinite(bottom)) {
        return {};
    }
    const auto within = [margin](double v, bool up, std::uint32_t end) {
        const double grown = up ? std::ceil(v) + margin : std::floor(v) - margin;
        return static_cast<std::uint32_t>(std::clamp(grown, 0.0, double(end)));
    };
    PixelBox box;
    box.x = within(left, false, width_);
    box.y = within(top, false, height_);
    box.width = within(right, true, width_) - box.x;
    box.height = within(bottom, true, height_) - box.y;
    return box;
}

void Canvas::paintGlyphsThroughMask(const std::string& utf8, const Font& font, double size,
                                    const cairo_matrix_t& textToPicture, Point start,
                                    const PixelBox& box) {
    SurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(box.width),
                                               static_cast<int>(box.height)));
    const std::unique_ptr<cairo_t, CairoDeleter> glyphs(cairo_create(mask.get()));
    if (cairo_status(glyphs.get()) != CAIRO_STATUS_SUCCESS) {
        throw codecs::DecodeError("metafile: cannot make a mask of " + std::to_string(box.width) +
                                  " x " + std::to_string(box.height) + " pixels");
    }
    // The mask's place in the picture, not the bitmap's, decides where the glyphs fall in it, so
    // that a band's mask holds the same coverage as the whole picture's.
    cairo_translate(glyphs.get(), -double(box.x), -double(box.y));
    cairo_transform(glyphs.get(), &textToPicture);
    selectFont(glyphs.get(), font, size);
    cairo_move_to(glyphs.get(), start.x, start.y);
    cairo_show_text(glyphs.get(), utf8.c_str());
    cairo_surface_flush(mask.get());

    PatternPtr coverage(cairo_pattern_create_for_surface(mask.get()));
    cairo_matrix_t pictureToMask;
    cairo_matrix_init_translate(&pictureToMask, -double(box.x), -double(box.y));
    cairo_pattern_set_matrix(coverage.get(), &pictureToMask);
    cairo_pattern_set_filter(coverage.get(), CAIRO_FILTER_NEAREST);
    cairo_mask(cr_.get(), coverage.get());
}

void Canvas::clipToPath(bool winding) {
    cairo_t* cr = cr_.get();
    cairo_set_fill_rule(cr, winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
}

void Canvas::clipOut(Point corner1, Point corner2) {
    cairo_t* cr = cr_.get();
    cairo_new_path(cr);
    cairo_rectangle(cr, -kMaxDeviceCoordinate, -kMaxDeviceCoordinate, 2 * kMaxDeviceCoordinate,
                    2 * kMaxDeviceCoordinate);
    const double x1 = clampCoordinate(std::min(corner1.x, corner2.x));
    const double y1 = clampCoordinate(std::min(corner1.y, corner2.y));
    const double x2 = clampCoordinate(std::max(corner1.x, corner2.x));
    const double y2 = clampCoordinate(std::max(corner1.y, corner2.y));
    cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
}

void Canvas::resetClip() {
    cairo_reset_clip(cr_.get());
}
void Canvas::save() {
    cairo_save(cr_.get());
}
void Canvas::restore() {
    cairo_restore(cr_.get());
}

std::string Canvas::error() const {
    const cairo_status_t status = cairo_status(cr_.get());
    return status == CAIRO_STATUS_SUCCESS ? std::string() : cairo_status_to_string(status);
}

void Canvas::copyRow(std::uint32_t y, std::span<std::uint8_t> rgb) const {
    cairo_surface_flush(surface_.get());
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        data + static_cast<std::size_t>(y - rows_.top) * static_cast<std::size_t>(stride));
    for (std::uint32_t x = 0; x < width_; ++x) {
        const std::uint32_t pixel = row[x];
        rgb[x * 3] = static_cast<std::uint8_t>(pixel >> 16);
        rgb[x * 3 + 1] = static_cast<std::uint8_t>(pixel >> 8);
        rgb[x * 3 + 2] = static_cast<std::uint8_t>(pixel);
    }
}

}  // namespace vistrel::metafile
