#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace vistrel::codecs {

// Bytes a decoder reads from a file before it gives up on it. No coding of a picture needs more
// than kMaxBytesPerPixel bytes a pixel (four 16-bit channels take 8, the worst Huffman or LZW
// coding of noise not twice that), and what a file holds besides that is read rather than
// skipped (colour profiles, text, tables) fits in kMaxOtherBytes. Only a file that is mostly
// something else reaches the limit, such as a picture's header in front of gigabytes of zeros
// that would otherwise be searched for the next marker or chunk to the end.
inline constexpr std::uint64_t kMaxBytesPerPixel = 32;
inline constexpr std::uint64_t kMaxOtherBytes = 16 * 1024 * 1024;

inline std::uint64_t maxBytesToRead(std::uint64_t width, std::uint64_t height) {
    return kMaxOtherBytes + kMaxBytesPerPixel * width * height;
}

// A picture file's bytes, read by position. Decoders that walk a file once or read only some of
// its rows (JPEG, PNG, TIFF, GIF, uncompressed BMP) copy the pieces they need through readAt, so
// that pages of the file that no decoder needs are never brought in and memory does not grow with
// the file; decoders that parse a whole file (run-length BMP, icons, metafiles) use bytes().
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    virtual std::uint64_t size() const = 0;

    // The whole file in memory: in place (mapped, or in memory already: touching it brings its
    // pages in), or else copied, which a file may refuse by throwing when it is too large.
    virtual std::span<const std::uint8_t> bytes() const = 0;

    // True when bytes() is the file in place, costing no copy.
    virtual bool inPlace() const { return true; }

    // Copies the bytes from offset into out, fewer only where the file ends; nothing when the
    // file cannot be read (the error is in errno).
    virtual std::optional<std::size_t> readAt(std::uint64_t offset,
                                              std::span<std::uint8_t> out) const noexcept = 0;
};

// Bytes already in memory.
class MemoryBytes final : public ByteSource {
  public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }
    std::span<const std::uint8_t> bytes() const override { return bytes_; }

    std::optional<std::size_t> readAt(std::uint64_t offset,
                                      std::span<std::uint8_t> out) const noexcept override {
        if (offset >= bytes_.size()) {
            return 0;
        }
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
        std::memcpy(out.data(), bytes_.data() + offset, count);
        return count;
    }

  private:
    std::span<const std::uint8_t> bytes_;
};

// Reads a ByteSource front to back, one chunk at a time, through a single reused buffer, and
// stops reading once more than a limit has been read (see maxBytesToRead): until the decoder
// knows the picture's size, kMaxOtherBytes. Used by its decoder's thread only.
class ChunkReader {
  public:
    ChunkReader(const ByteSource& source, std::size_t chunkBytes)
        : source_(source),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes)),
          chunkBytes_(chunkBytes) {}

    // The next chunk from the read position on, empty at the end of the file; nothing when the
    // file cannot be read or the limit has been passed (overLimit()). The chunk stays valid until
    // the next call.
    std::optional<std::span<const std::uint8_t>> next() {
        if (overLimit()) {
            return std::nullopt;
        }
        const auto count = source_.readAt(position_, {buffer_.get(), chunkBytes_});
        if (!count) {
            return std::nullopt;
        }
        position_ += *count;
        read_ += *count;
        return std::span<const std::uint8_t>(buffer_.get(), *count);
    }

    // Moves the read position forward without reading.
    void skip(std::uint64_t count) { position_ += count; }

    void setLimit(std::uint64_t bytes) { limit_ = bytes; }
    std::uint64_t limit() const { return limit_; }
    bool overLimit() const { return read_ > limit_; }

  private:
    const ByteSource& source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t chunkBytes_;
    std::uint64_t position_ = 0;
    std::uint64_t read_ = 0;  // bytes read, those skipped not counted
    std::uint64_t limit_ = kMaxOtherBytes;
};

}  // namespace vistrel::codecs
