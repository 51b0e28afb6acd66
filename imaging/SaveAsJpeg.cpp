#include "imaging/SaveAsJpeg.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace vistrel::imaging {
namespace {

// Splitting pays only where decoding dominates; below this many source pixels it is not tried.
constexpr std::uint64_t kMinSplitPixels = 2'000'000;
// The lower part's sampled rows wait in memory until the upper part has been encoded.
constexpr std::size_t kMaxLowerPartBytes = 8 * 1024 * 1024;
// Share of the destination rows decoded by this thread: the other decoder also walks (skipping)
// through the upper part's data, which costs it about 0.6 of decoding it.
constexpr double kUpperShare = 0.7;

// Thrown into the lower part's sampling when the upper part has failed.
struct Stopped {};

}  // namespace

void SaveAsJpeg(codecs::RowDecoder& picture, OutputSize size, const ByteSink& sink,
                const std::function<std::unique_ptr<codecs::RowDecoder>()>& openAnother) {
    JpegEncoder encoder(sink, size.width, size.height, kOutputJpeg);
    const auto encode = [&encoder](std::span<const std::uint8_t> row) {
        encoder.writeRow(row);
    };
    const std::size_t rowBytes = std::size_t{size.width} * 3;
    const auto split = static_cast<std::uint32_t>(size.height * kUpperShare);
    const bool splitting = openAnother && picture.splittable() && size.height < picture.height() &&
                           std::uint64_t{picture.width()} * picture.height() >= kMinSplitPixels &&
                           rowBytes * (size.height - split) <= kMaxLowerPartBytes;
    if (!splitting) {
        sampleRows(picture, size, encode);
        encoder.finish();
        return;
    }
    // The lower part is decoded by a second decoder on a second thread, which owns lower,
    // lowerRows and lowerFailure until it is joined; stop is set by this thread only.
    auto lower = openAnother();
    std::vector<std::uint8_t> lowerRows(rowBytes * (size.height - split));
    std::exception_ptr lowerFailure;
    std::atomic<bool> stop = false;
    std::thread lowerPart([&] {
        try {
            std::size_t at = 0;
            sampleRows(*lower, size, split, size.height, [&](std::span<const std::uint8_t> row) {
                if (stop.load(std::memory_order_relaxed)) {
                    throw Stopped{};
                }
                std::copy(row.begin(), row.end(), lowerRows.begin() + static_cast<long>(at));
                at += rowBytes;
            });
        } catch (const Stopped&) {
        } catch (...) {
            lowerFailure = std::current_exception();
        }
    });
    try {
        sampleRows(picture, size, 0, split, encode);
    } catch (...) {
        stop = true;
        lowerPart.join();
        throw;
    }
    lowerPart.join();
    if (lowerFailure) {
        std::rethrow_exception(lowerFailure);
    }
    for (std::size_t at = 0; at < lowerRows.size(); at += rowBytes) {
        encoder.writeRow(std::span(lowerRows).subspan(at, rowBytes));
    }
    encoder.finish();
}

}  // namespace vistrel::imaging
