#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/codecs/RowDecoder.h"

namespace vistrel::metafile {

// Little-endian reads from a span of bytes; every read is checked against the span's end and
// raises DecodeError naming what was being read.
class ByteReader {
  public:
    ByteReader(std::span<const std::uint8_t> bytes, const char* what)
        : bytes_(bytes), what_(what) {}

    std::size_t size() const { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const { return bytes_; }

    std::uint8_t u8(std::size_t offset) const {
        need(offset, 1);
        return bytes_[offset];
    }
    std::uint16_t u16(std::size_t offset) const {
        need(offset, 2);
        return static_cast<std::uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const {
        need(offset, 4);
        return static_cast<std::uint32_t>(bytes_[offset]) |
               (static_cast<std::uint32_t>(bytes_[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(bytes_[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(bytes_[offset + 3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::size_t offset) const { return std::bit_cast<float>(u32(offset)); }

    // A sub-range; offset and length are checked.
    std::span<const std::uint8_t> slice(std::size_t offset, std::size_t length) const {
        need(offset, length);
        return bytes_.subspan(offset, length);
    }
    ByteReader sub(std::size_t offset, std::size_t length, const char* what) const {
        return ByteReader(slice(offset, length), what);
    }

    bool has(std::size_t offset, std::size_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

    void need(std::size_t offset, std::size_t length) const {
        if (!has(offset, length)) {
            throw codecs::DecodeError(std::string("metafile: ") + what_ + " is truncated");
        }
    }

  private:
    std::span<const std::uint8_t> bytes_;
    const char* what_;
};

}  // namespace vistrel::metafile
