#include "tests/support/Files.h"

#include <fstream>
#include <sstream>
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
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

// In one block copy rather than octet by octet: the end-to-end tests read the program's growing
// standard error between steps whose timing matters, and under the sanitizers a slow read
// stretches those gaps.
std::string readText(const std::filesystem::path& path) {
    auto in = openForReading(path);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    write(path, bytes.data(), bytes.size());
}

}  // namespace vistrel::support
