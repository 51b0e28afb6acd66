#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

namespace vistrel::codecs {

// A picture file's bytes, read by position. Decoders that walk a file once or read only some of
// its rows (JPEG, PNG, TIFF) copy the pieces they need through readAt, so that pages of the file
// that no decoder needs are never brought in; decoders that parse a whole file use bytes().
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The whole file in memory (possibly mapped: touching it brings its pages in).
    virtual std::span<const std::uint8_t> bytes() const = 0;

    std::uint64_t size() const { return bytes().size(); }

    // Copies the bytes from offset into out, fewer only where the file ends; nothing when the
    // file cannot be read (the error is in errno).
    virtual std::optional<std::size_t> readAt(std::uint64_t offset,
                                              std::span<std::uint8_t> out) const noexcept = 0;
};

// Bytes already in memory.
class MemoryBytes final : public ByteSource {
  public:
    explicit MemoryBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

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

// Reads a ByteSource front to back, one chunk at a time, through a single reused buffer.
class ChunkReader {
  public:
    ChunkReader(const ByteSource& source, std::size_t chunkBytes)
        : source_(source),
          buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes)),
          chunkBytes_(chunkBytes) {}

    // The next chunk from the read position on, empty at the end of the file; nothing when the
    // file cannot be read. The chunk stays valid until the next call.
    std::optional<std::span<const std::uint8_t>> next() {
        const auto count = source_.readAt(position_, {buffer_.get(), chunkBytes_});
        if (!count) {
            return std::nullopt;
        }
        position_ += *count;
        return std::span<const std::uint8_t>(buffer_.get(), *count);
    }

    // Moves the read position forward without reading.
    void skip(std::uint64_t count) { position_ += count; }

  private:
    const ByteSource& source_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t chunkBytes_;
    std::uint64_t position_ = 0;
};

}  // namespace vistrel::codecs
