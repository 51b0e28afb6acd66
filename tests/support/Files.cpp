#include "tests/support/Files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vistrel::support {
namespace {

std::ifstream openForReading(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return in;
}

void write(const std::filesystem::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    auto in = openForReading(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const std::filesystem::path& path) {
    auto in = openForReading(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    write(path, bytes.data(), bytes.size());
}

}  // namespace vistrel::support
