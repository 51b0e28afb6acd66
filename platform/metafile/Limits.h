#pragma once

#include <cstddef>
#include <cstdint>

namespace vistrel::metafile {

// Every bound the metafile reader puts on outside input, in one place. A file over any of them is
// rejected with a DecodeError rather than drawn partly.
inline constexpr std::size_t kMaxRecords = 2'000'000;         // records walked per file
inline constexpr std::size_t kMaxObjects = 65'536;            // object (handle) table entries
inline constexpr std::size_t kMaxPolyPoints = 1'000'000;      // points of one poly record
inline constexpr std::size_t kMaxPolygonsPerRecord = 65'536;  // parts of one poly-poly record
inline constexpr std::uint64_t kMaxTotalPoints = 20'000'000;  // points drawn over the whole file
inline constexpr std::uint64_t kMaxDibPixels = 64'000'000;    // pixels of one embedded bitmap
inline constexpr std::uint64_t kMaxTotalDibPixels = 256'000'000;  // bitmap pixels decoded per file
inline constexpr std::size_t kMaxSavedStates = 1'024;             // SaveDC nesting
inline constexpr std::size_t kMaxTextChars = 65'536;              // characters drawn by one record
// Each drawing operation is charged with the bitmap area it touches (at least one pixel); the sum
// over a file is capped so that many full-picture fills cannot take unbounded time: a fixed
// allowance plus so many layers of the whole picture, and never more than kMaxPaintedArea.
inline constexpr std::uint64_t kPaintedAreaAllowance = 64'000'000;
inline constexpr std::uint64_t kPaintedLayers = 1'024;
inline constexpr std::uint64_t kMaxPaintedArea = 4'000'000'000;
// The rasteriser's bitmaps hold at most this many pixels on a side.
inline constexpr std::uint32_t kMaxBitmapSide = 32'767;
// A picture whose bitmap (4 bytes a pixel) would take more than this is drawn in bands of rows
// that fit in it, each by playing the whole file again, so that the memory a metafile costs does
// not follow the size its header claims. Big enough that a band holds many rows of the widest
// picture and that the pictures of ordinary files are drawn in one piece, as before.
inline constexpr std::size_t kBandBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kBitmapPixelBytes = 4;
// A band is drawn with this many rows more above and below, which it does not hand out: the
// rasteriser's antialiasing of the rows next to the end of its bitmap depends on where it cuts the
// edges there, and it drops dashes that start beyond it, while rows this far inside came out as in
// the whole picture for every file tested.
inline constexpr std::uint32_t kBandMargin = 32;
static_assert(std::size_t{kMaxBitmapSide} * kBitmapPixelBytes <= kBandBytes,
              "a band holds at least one row of the widest picture");
// A string is drawn through a coverage mask (a byte a pixel) of its own, over the pixels its glyphs
// cover; a band whose string would need a larger one is drawn whole.
inline constexpr std::uint64_t kMaxTextMaskPixels = kBandBytes;
// Reference devices beyond this many pixels or millimetres are not real screens or printers.
inline constexpr std::int64_t kMaxReferenceDevice = 1'000'000;
// Device coordinates are clamped to this range before they reach the rasteriser, whose fixed-point
// format holds about ±8 million.
inline constexpr double kMaxDeviceCoordinate = 4'000'000.0;
// Font sizes in device pixels are clamped to this, since huge glyphs cost memory and time.
inline constexpr double kMaxFontPixels = 2'048.0;

// Screen resolution at which a placeable WMF is measured and at which fixed mapping modes of a WMF
// are drawn: what a desktop screen reports at 100 % scaling, so results do not depend on a display.
inline constexpr std::int64_t kWmfPixelsPerInch = 96;

}  // namespace vistrel::metafile
