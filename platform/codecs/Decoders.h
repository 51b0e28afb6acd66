#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/codecs/ByteSource.h"
#include "platform/codecs/RowDecoder.h"

// One opener per format. Each reads the header from the file's bytes (which must outlive the
// decoder), checks the picture's size against kMaxPixels and throws DecodeError for a file it
// rejects. Pixels are decoded only as rows are asked for.
namespace vistrel::codecs {

std::unique_ptr<RowDecoder> openJpeg(std::span<const std::uint8_t> file);
std::unique_ptr<RowDecoder> openPng(std::span<const std::uint8_t> file);
std::unique_ptr<RowDecoder> openGif(std::span<const std::uint8_t> file);
std::unique_ptr<RowDecoder> openTiff(std::span<const std::uint8_t> file);

// The same for a file read by position (which must outlive the decoder): only the parts that
// are decoded are read.
std::unique_ptr<RowDecoder> openJpeg(const ByteSource& file);
std::unique_ptr<RowDecoder> openPng(const ByteSource& file);
std::unique_ptr<RowDecoder> openTiff(const ByteSource& file);
std::unique_ptr<RowDecoder> openGif(const ByteSource& file);
std::unique_ptr<RowDecoder> openBmp(const ByteSource& file);
std::unique_ptr<RowDecoder> openBmp(std::span<const std::uint8_t> file);
std::unique_ptr<RowDecoder> openIcon(std::span<const std::uint8_t> file);

}  // namespace vistrel::codecs
