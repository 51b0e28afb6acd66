#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace vistrel::metafile {

// Text alignment bits as the metafile formats store them.
inline constexpr std::uint32_t kTextAlignUpdateCurrent = 0x01;
inline constexpr std::uint32_t kTextAlignHorizontalMask = 0x06;
inline constexpr std::uint32_t kTextAlignRight = 0x02;
inline constexpr std::uint32_t kTextAlignCenter = 0x06;
inline constexpr std::uint32_t kTextAlignVerticalMask = 0x18;
inline constexpr std::uint32_t kTextAlignBottom = 0x08;
inline constexpr std::uint32_t kTextAlignBaseline = 0x18;

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    // A COLORREF (0x00BBGGRR); the flag byte that marks palette entries is ignored.
    static Color fromColorRef(std::uint32_t ref) {
        return {static_cast<std::uint8_t>(ref), static_cast<std::uint8_t>(ref >> 8),
                static_cast<std::uint8_t>(ref >> 16)};
    }
    bool operator==(const Color&) const = default;
};

inline constexpr Color kBlack{0, 0, 0};
inline constexpr Color kWhite{255, 255, 255};

enum class PenDash { Solid, Dash, Dot, DashDot, DashDotDot, None };
enum class LineCap { Round, Square, Flat };
enum class LineJoin { Round, Bevel, Miter };

struct Pen {
    PenDash dash = PenDash::Solid;
    double width = 0;       // logical units; 0 draws one device pixel wide
    bool cosmetic = false;  // always one device pixel wide
    LineCap cap = LineCap::Round;
    LineJoin join = LineJoin::Round;
    Color color = kBlack;
};

// Hatch numbers as the metafile formats store them.
enum class Hatch : std::uint32_t {
    Horizontal = 0,
    Vertical = 1,
    ForwardDiagonal = 2,
    BackwardDiagonal = 3,
    Cross = 4,
    DiagonalCross = 5
};

struct Brush {
    enum class Kind { Solid, Hollow, Hatched };
    Kind kind = Kind::Solid;
    Color color = kWhite;
    Hatch hatch = Hatch::Horizontal;
};

struct Font {
    double height =
        0;  // logical units; negative: character height, positive: cell height, 0: default
    int weight = 400;
    bool italic = false;
    double escapementDegrees = 0;  // counterclockwise
    std::string face;
};

// Palettes, regions and other objects that are created and selected but not drawn with; they still
// occupy a slot of the object table.
struct OtherObject {};

using GraphicsObject = std::variant<OtherObject, Pen, Brush, Font>;

}  // namespace vistrel::metafile
