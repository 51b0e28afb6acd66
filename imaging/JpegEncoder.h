#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "imaging/ByteSink.h"

namespace vistrel::imaging {

class EncodeError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct JpegSettings {
    int quality;    // IJG scale, quantisation limited to the baseline range
    bool floatDct;  // the floating-point forward DCT instead of libjpeg's default
};

// Baseline YCbCr 4:2:0 JPEG with a JFIF 1.01 header (density unit none, 1:1), standard Huffman
// tables, no restart markers and no other markers, written to an open descriptor as rows arrive.
// Failures of libjpeg or of the writes raise EncodeError; writes that fail for want of disk space
// or quota raise ResourceError.
class JpegEncoder {
  public:
    JpegEncoder(ByteSink sink, std::uint32_t width, std::uint32_t height, JpegSettings settings);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // One row of width × 3 bytes of RGB, top to bottom.
    void writeRow(std::span<const std::uint8_t> rgb);
    // After the last row: writes the end of the image and flushes.
    void finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vistrel::imaging
