#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

#include "platform/metafile/Geometry.h"
#include "platform/metafile/GraphicsObjects.h"
#include "platform/metafile/Image.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct cairo_path cairo_path_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace vistrel::metafile {

struct CairoDeleter {
    void operator()(cairo_t* cr) const;
    void operator()(cairo_surface_t* surface) const;
    void operator()(cairo_path_t* path) const;
};
using CairoPath = std::unique_ptr<cairo_path_t, CairoDeleter>;

struct FillStyle {
    Brush brush;
    Color backgroundColor = kWhite;
    bool opaqueBackground = true;  // hatch gaps painted with backgroundColor
    bool winding = false;
};

struct StrokeStyle {
    Pen pen;
    double deviceWidth = 1;
};

// How a bitmap is combined with what is already drawn.
enum class BlitMode { Copy, Multiply, Lighten, Difference };

struct TextStyle {
    Font font;
    double devicePixels = 16;  // em height
    Color color = kBlack;
    bool opaqueBackground = false;
    Color backgroundColor = kWhite;
    std::uint32_t align = 0;
};

// The rows of the picture a canvas holds: count rows from top.
struct CanvasRows {
    std::uint32_t top = 0;
    std::uint32_t count = 0;
};

// Thrown by a canvas holding a band of the picture when an operation would not come out as it
// does on the whole picture; the caller then draws the whole picture instead.
class WholePictureNeeded : public std::exception {
  public:
    const char* what() const noexcept override { return "metafile: drawn whole"; }
};

// A white 24-bit bitmap and the rasteriser drawing on it. Every coordinate is in picture pixels;
// the player does all mapping itself so that the rasteriser never sees a degenerate transform.
// The bitmap holds the whole picture or a band of its rows: the band is drawn by the same
// operations, shifted up by its top row, so that it comes out as the same rows of the whole.
class Canvas {
  public:
    Canvas(std::uint32_t width, std::uint32_t height, CanvasRows rows);

    // The picture's size, whatever part of it the bitmap holds.
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    // Path building. Coordinates are clamped to the range the rasteriser can hold.
    void newPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    void closePath();
    CairoPath copyPath();
    void appendPath(const CairoPath& path);

    // Area of the bitmap the current path would touch when filled or stroked.
    double fillArea();
    double strokeArea(const StrokeStyle& style);

    // Paint the current path, keeping it.
    void fill(const FillStyle& style);
    void stroke(const StrokeStyle& style);

    // Draws the whole image with imageToBitmap mapping image pixel corners to bitmap pixels; only
    // the image rectangle (sx, sy, sw, sh) is drawn.
    void blit(const Image& image, const Affine& imageToBitmap, double sx, double sy, double sw,
              double sh, BlitMode mode);
    void fillRectangleWithColor(Point corner1, Point corner2, Color color);

    // Returns the bitmap area charged for the text.
    double text(const std::string& utf8, Point origin, const TextStyle& style);

    void clipToPath(bool winding);
    void clipOut(Point corner1, Point corner2);
    void resetClip();
    void save();
    void restore();

    // Error text when the rasteriser failed, empty otherwise.
    std::string error() const;

    // Row y of the picture, which the bitmap holds, as 8-bit RGB.
    void copyRow(std::uint32_t y, std::span<std::uint8_t> rgb) const;

  private:
    // Whole pixels of the picture, a rectangle of it.
    struct PixelBox {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // True when the bitmap holds only some of the picture's rows.
    bool banded() const;
    double clippedArea(double x1, double y1, double x2, double y2) const;
    // The pixels of the picture that the rectangle (x, y, w, h) covers when mapped by toPicture,
    // grown by margin pixels on every side.
    PixelBox pictureBox(const cairo_matrix_t& toPicture, double x, double y, double w, double h,
                        int margin) const;
    void paintGlyphsThroughMask(const std::string& utf8, const Font& font, double size,
                                const cairo_matrix_t& textToPicture, Point start,
                                const PixelBox& box);

    std::uint32_t width_;
    std::uint32_t height_;
    CanvasRows rows_;
    std::unique_ptr<cairo_surface_t, CairoDeleter> surface_;
    std::unique_ptr<cairo_t, CairoDeleter> cr_;
};

}  // namespace vistrel::metafile
