#include "platform/metafile/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

namespace {

// Millimetres per logical unit of each fixed mapping mode.
std::optional<double> fixedUnitMm(MapMode mode) {
    switch (mode) {
        case MapMode::LoMetric:
            return 0.1;
        case MapMode::HiMetric:
            return 0.01;
        case MapMode::LoEnglish:
            return 0.254;
        case MapMode::HiEnglish:
            return 0.0254;
        case MapMode::Twips:
            return 25.4 / 1440.0;
        default:
            return std::nullopt;
    }
}

bool nonZero(Point p) {
    return p.x != 0 && p.y != 0 && std::isfinite(p.x) && std::isfinite(p.y);
}

}  // namespace

DeviceContext::DeviceContext(Point pixelsPerMm, Affine deviceToBitmap, std::size_t objectSlots)
    : pixelsPerMm_(pixelsPerMm),
      deviceToBitmap_(deviceToBitmap),
      objects_(std::min(objectSlots, kMaxObjects)) {}

bool DeviceContext::extentsApply() const {
    return state_.mapMode == MapMode::Isotropic || state_.mapMode == MapMode::Anisotropic;
}

Affine DeviceContext::logicalToBitmap() const {
    double sx = 1;
    double sy = 1;
    if (const auto unit = fixedUnitMm(state_.mapMode)) {
        sx = *unit * pixelsPerMm_.x;
        sy = -*unit * pixelsPerMm_.y;  // y grows upwards in the metric and English modes
    } else if (extentsApply()) {
        sx = state_.viewportExt.x / state_.windowExt.x;
        sy = state_.viewportExt.y / state_.windowExt.y;
        if (state_.mapMode == MapMode::Isotropic) {
            const double s = std::min(std::fabs(sx), std::fabs(sy));
            sx = std::copysign(s, sx);
            sy = std::copysign(s, sy);
        }
    }
    const Affine page =
        Affine::scaleTranslate(sx, sy, state_.viewportOrg.x - state_.windowOrg.x * sx,
                               state_.viewportOrg.y - state_.windowOrg.y * sy);
    return state_.world.then(page).then(deviceToBitmap_);
}

void DeviceContext::setMapMode(std::uint32_t mode) {
    if (mode < 1 || mode > 8) {
        return;
    }
    const auto next = static_cast<MapMode>(mode);
    if (next == state_.mapMode) {
        return;
    }
    const bool toScalable = next == MapMode::Isotropic || next == MapMode::Anisotropic;
    if (toScalable && !extentsApply()) {
        // Switching to a scalable mode keeps the scale of the mode left behind.
        double sx = 1;
        double sy = 1;
        if (const auto unit = fixedUnitMm(state_.mapMode)) {
            sx = *unit * pixelsPerMm_.x;
            sy = -*unit * pixelsPerMm_.y;
        }
        state_.windowExt = {1, 1};
        state_.viewportExt = {sx, sy};
    }
    state_.mapMode = next;
}

void DeviceContext::setWindowExt(Point ext) {
    if (extentsApply() && nonZero(ext)) {
        state_.windowExt = ext;
    }
}

void DeviceContext::setViewportExt(Point ext) {
    if (extentsApply() && nonZero(ext)) {
        state_.viewportExt = ext;
    }
}

void DeviceContext::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom != 0 && yDenom != 0) {
        setWindowExt({state_.windowExt.x * xNum / xDenom, state_.windowExt.y * yNum / yDenom});
    }
}

void DeviceContext::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
    if (xDenom != 0 && yDenom != 0) {
        setViewportExt(
            {state_.viewportExt.x * xNum / xDenom, state_.viewportExt.y * yNum / yDenom});
    }
}

void DeviceContext::setWorldTransform(const Affine& world) {
    if (world.usable()) {
        state_.world = world;
    }
}

void DeviceContext::modifyWorldTransform(const Affine& by, std::uint32_t mode) {
    constexpr std::uint32_t kIdentity = 1;
    constexpr std::uint32_t kLeftMultiply = 2;
    constexpr std::uint32_t kRightMultiply = 3;
    constexpr std::uint32_t kSet = 4;
    switch (mode) {
        case kIdentity:
            state_.world = Affine{};
            break;
        case kLeftMultiply:
            setWorldTransform(by.then(state_.world));
            break;
        case kRightMultiply:
            setWorldTransform(state_.world.then(by));
            break;
        case kSet:
            setWorldTransform(by);
            break;
        default:
            break;
    }
}

bool DeviceContext::save() {
    if (saved_.size() >= kMaxSavedStates) {
        return false;
    }
    saved_.push_back(state_);
    return true;
}

std::size_t DeviceContext::restore(std::int32_t which) {
    const auto depth = static_cast<std::int64_t>(saved_.size());
    // Target depth after the restore.
    const std::int64_t target = which < 0 ? depth + which : static_cast<std::int64_t>(which) - 1;
    if (target < 0 || target >= depth) {
        return 0;
    }
    state_ = saved_[static_cast<std::size_t>(target)];
    const auto popped = static_cast<std::size_t>(depth - target);
    saved_.resize(static_cast<std::size_t>(target));
    return popped;
}

void DeviceContext::addToFreeSlot(GraphicsObject object) {
    for (auto& slot : objects_) {
        if (!slot) {
            slot = std::move(object);
            return;
        }
    }
    // A full table makes the creation fail, as it does on the platform that wrote the file.
}

void DeviceContext::put(std::uint32_t index, GraphicsObject object) {
    if (index < objects_.size()) {
        objects_[index] = std::move(object);
    }
}

void DeviceContext::remove(std::uint32_t index) {
    if (index < objects_.size()) {
        objects_[index].reset();
    }
}

const GraphicsObject* DeviceContext::get(std::uint32_t index) const {
    if (index < objects_.size() && objects_[index]) {
        return &*objects_[index];
    }
    return nullptr;
}

void DeviceContext::select(const GraphicsObject& object) {
    if (const auto* pen = std::get_if<Pen>(&object)) {
        state_.pen = *pen;
    } else if (const auto* brush = std::get_if<Brush>(&object)) {
        state_.brush = *brush;
    } else if (const auto* font = std::get_if<Font>(&object)) {
        state_.font = *font;
    }
}

}  // namespace vistrel::metafile
