#include "tests/support/TempFolder.h"

#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vistrel::support {

std::string makeTempFolder(std::string_view prefix) {
    // Names clash only by chance; a few tries are plenty.
    constexpr int kAttempts = 100;
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        std::error_code error;
        if (std::filesystem::create_directory(base / name, error)) {
            return (base / name).string();
        }
        if (error) {
            throw std::system_error(error, "making a folder in " + base.string());
        }
    }
    throw std::runtime_error("no free folder name in " + base.string());
}

}  // namespace vistrel::support
