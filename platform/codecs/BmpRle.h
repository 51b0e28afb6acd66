#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/codecs/Dib.h"

namespace vistrel::codecs {

// Rows of a run-length compressed (RLE4 or RLE8) bitmap, top to bottom. The data is stored bottom
// to top, so the top row is only known once the whole stream has been walked. Instead of holding a
// frame, opening walks the commands once (no pixels) and remembers where each band of rows starts;
// a band is decoded only when one of its rows is asked for. Memory: one band (about
// kBandBytes) plus one small entry per band. Pixels the data skips (delta, end of line, end of
// bitmap, data that ends early) stay white; pixels of a run past the row's end are dropped.
class RleRows {
  public:
    static constexpr std::size_t kBandBytes = std::size_t{256} << 10;

    // header must outlive this object; data is the file from the pixel offset on.
    RleRows(const dib::Header& header, std::span<const std::uint8_t> data);

    // Writes row y (0 = top) as width * 3 bytes of RGB.
    void row(std::uint32_t y, std::uint8_t* rgb);

    // Where the walk over the commands stands.
    struct Cursor {
        std::size_t pos = 0;
        std::uint64_t x = 0;
        std::uint64_t y = 0;  // stored row, 0 = bottom
        bool ended = false;
    };

  private:
    void decodeBand(std::size_t band);

    const dib::Header& header_;
    std::span<const std::uint8_t> data_;
    std::uint32_t bandRows_;
    std::vector<Cursor> bandStarts_;  // the walk's state when it first reaches each band
    std::vector<std::uint8_t> band_;  // RGB of the decoded band, bottom row first
    std::size_t decodedBand_;
};

}  // namespace vistrel::codecs
