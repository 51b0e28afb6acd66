#pragma once

#include <cstdint>
#include <utility>

namespace vistrel::http {

// Owns one socket or one open file and closes it. The native value is a descriptor on Linux, a
// SOCKET or HANDLE on Windows; kNone is -1 and INVALID_SOCKET and INVALID_HANDLE_VALUE alike.
template <typename Kind>
class UniqueNative {
  public:
    using Native = std::uintptr_t;
    static constexpr Native kNone = ~Native{0};

    UniqueNative() = default;
    explicit UniqueNative(Native native) : native_(native) {}
    ~UniqueNative() { reset(); }
    UniqueNative(UniqueNative&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
    UniqueNative& operator=(UniqueNative&& other) noexcept {
        if (this != &other) {
            reset();
            native_ = std::exchange(other.native_, kNone);
        }
        return *this;
    }
    UniqueNative(const UniqueNative&) = delete;
    UniqueNative& operator=(const UniqueNative&) = delete;

    Native get() const { return native_; }
    explicit operator bool() const { return native_ != kNone; }
    Native release() { return std::exchange(native_, kNone); }
    void reset() {
        if (native_ != kNone) {
            Kind::close(std::exchange(native_, kNone));
        }
    }

  private:
    Native native_ = kNone;
};

struct SocketKind {
    static void close(std::uintptr_t native) noexcept;
};
struct FileKind {
    static void close(std::uintptr_t native) noexcept;
};
using UniqueSocket = UniqueNative<SocketKind>;
using UniqueFile = UniqueNative<FileKind>;

}  // namespace vistrel::http
