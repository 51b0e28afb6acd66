#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/metafile/DeviceContext.h"
#include "platform/metafile/Geometry.h"
#include "platform/metafile/GraphicsObjects.h"
#include "platform/metafile/Image.h"
#include "platform/metafile/Player.h"

namespace vistrel::metafile {

// What the records that WMF and EMF have in common mean, written once: each format's switch
// decodes the operands (WMF 16-bit and mostly y first, EMF 32-bit and x first) and calls these.
// They act on the player and device context of the playback, on its thread.

// Which dashes a pen style's low four bits can name: the user-styled and alternate pens (7, 8)
// exist in EMF only, drawn dotted; a WMF pen with those bits is solid.
enum class PenDashes { Wmf, Emf };

// Pen style: dash in the low four bits, end cap in bits 8-11, join in bits 12-15.
Pen penOf(std::uint32_t style, double width, std::uint32_t colorRef, bool cosmetic,
          PenDashes dashes);
Brush brushOf(std::uint32_t style, std::uint32_t colorRef, std::uint32_t hatch);
// Pattern brushes take their slot of the object table but are not drawn.
Brush patternBrush();

void setBackgroundMode(DcState& state, std::uint32_t mode);
void setPolyFillMode(DcState& state, std::uint32_t mode);

enum class Space { Window, Viewport };
void setOrigin(DcState& state, Space space, Point origin);
void offsetOrigin(DcState& state, Space space, Point by);
void setExtent(DeviceContext& dc, Space space, Point extent);
void scaleExtent(DeviceContext& dc, Space space, double xNum, double xDenom, double yNum,
                 double yDenom);

enum class ClipEdit { Intersect, Exclude };
void clipRectangle(Player& player, ClipEdit edit, Point corner1, Point corner2);

// Draws the source rectangle at src, srcSize of a decoded bitmap (rows counted from the bottom
// of a bottom-up one, as both formats count them) into the logical rectangle at dest, destSize.
// Bitmaps the decoder skipped draw nothing.
void drawDib(Player& player, const std::optional<Image>& image, Point dest, Point destSize,
             Point src, Point srcSize, std::uint32_t rop);

// Text options: the rectangle is filled with the background colour when opaque, clips the
// string when clipped.
inline constexpr std::uint32_t kTextOpaque = 0x0002;
inline constexpr std::uint32_t kTextClipped = 0x0004;
void drawText(Player& player, Point at, const std::string& utf8, std::uint32_t options,
              std::optional<std::pair<Point, Point>> rect);

}  // namespace vistrel::metafile
