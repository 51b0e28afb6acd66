#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/metafile/Geometry.h"
#include "platform/metafile/GraphicsObjects.h"

namespace vistrel::metafile {

enum class MapMode : std::uint32_t {
    Text = 1,
    LoMetric = 2,
    HiMetric = 3,
    LoEnglish = 4,
    HiEnglish = 5,
    Twips = 6,
    Isotropic = 7,
    Anisotropic = 8
};

// Everything SaveDC saves.
struct DcState {
    MapMode mapMode = MapMode::Text;
    Point windowOrg;
    Point windowExt{1, 1};
    Point viewportOrg;
    Point viewportExt{1, 1};
    Affine world;
    Pen pen;
    Brush brush;
    Font font;
    Color textColor = kBlack;
    Color backgroundColor = kWhite;
    bool opaqueBackground = true;
    bool windingFill = false;
    std::uint32_t textAlign = 0;
    Point current;
    bool arcsClockwise = false;
    double miterLimit = 10;
};

// The player's model of a device context: mapping from logical coordinates to the bitmap, the
// drawing attributes, the saved-state stack and the object table.
class DeviceContext {
  public:
    // pixelsPerMm: the device's resolution, used by the fixed mapping modes. deviceToBitmap: where
    // device pixels land on the bitmap. objectSlots: size of the object table.
    DeviceContext(Point pixelsPerMm, Affine deviceToBitmap, std::size_t objectSlots);

    DcState& state() { return state_; }
    const Affine& deviceToBitmap() const { return deviceToBitmap_; }
    const DcState& state() const { return state_; }

    // The full map from logical coordinates to bitmap pixels; not usable() when degenerate.
    Affine logicalToBitmap() const;

    void setMapMode(std::uint32_t mode);
    void setWindowExt(Point ext);
    void setViewportExt(Point ext);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const Affine& world);
    void modifyWorldTransform(const Affine& by, std::uint32_t mode);

    // False when the nesting limit is reached (the record is then ignored).
    bool save();
    // WMF and EMF pass a negative count relative to the current depth or a positive absolute
    // depth; returns how many states were popped (0 when the request is out of range).
    std::size_t restore(std::int32_t which);

    // Object table. WMF puts a new object into the lowest free slot; EMF names the slot.
    void addToFreeSlot(GraphicsObject object);
    void put(std::uint32_t index, GraphicsObject object);
    void remove(std::uint32_t index);
    const GraphicsObject* get(std::uint32_t index) const;
    void select(const GraphicsObject& object);

  private:
    bool extentsApply() const;

    Point pixelsPerMm_;
    Affine deviceToBitmap_;
    DcState state_;
    std::vector<DcState> saved_;
    std::vector<std::optional<GraphicsObject>> objects_;
};

}  // namespace vistrel::metafile
