#include "tests/support/Png.h"

#include <png.h>

#include <stdexcept>
#include <string>

namespace vistrel::support {

RgbaSamples readPngRgba(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) {
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaSamples samples{image.width, image.height,
                        std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, samples.rgba.data(), 0, nullptr) == 0) {
        throw std::runtime_error("cannot decode " + path.string() + ": " + image.message);
    }
    return samples;
}

Picture readPng(const std::filesystem::path& path, Alpha alpha) {
    RgbaSamples samples = readPngRgba(path);
    if (alpha == Alpha::ignore) {
        for (std::size_t i = 3; i < samples.rgba.size(); i += 4) {
            samples.rgba[i] = 255;
        }
    }
    return {samples.width, samples.height, flattenOntoWhite(samples.rgba)};
}

std::vector<std::uint8_t> encodePng(std::uint32_t width, std::uint32_t height, int channels,
                                    std::span<const std::uint8_t> samples) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    switch (channels) {
        case 1:
            image.format = PNG_FORMAT_GRAY;
            break;
        case 3:
            image.format = PNG_FORMAT_RGB;
            break;
        case 4:
            image.format = PNG_FORMAT_RGBA;
            break;
        default:
            throw std::invalid_argument("a PNG has 1, 3 or 4 samples a pixel here");
    }
    if (samples.size() != PNG_IMAGE_SIZE(image)) {
        throw std::invalid_argument("samples do not fill the picture");
    }
    png_alloc_size_t size = 0;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr) == 0) {
        throw std::runtime_error(std::string("cannot write a PNG: ") + image.message);
    }
    std::vector<std::uint8_t> file(size);
    if (png_image_write_to_memory(&image, file.data(), &size, 0, samples.data(), 0, nullptr) == 0) {
        throw std::runtime_error(std::string("cannot write a PNG: ") + image.message);
    }
    file.resize(size);
    return file;
}

}  // namespace vistrel::support
