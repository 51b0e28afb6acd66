#include "tests/support/TempFolder.h"

#include <random>
#include <stdexcept>

namespace vistrel::support {

std::filesystem::path makeTempFolder(const std::string& prefix) {
    constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> digit(0, sizeof kDigits - 2);
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory fails over a folder that is there: a name another test took is skipped.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = prefix + "-";
        for (int i = 0; i < 8; ++i) {
            name += kDigits[digit(random)];
        }
        const std::filesystem::path folder = base / name;
        if (std::filesystem::create_directory(folder)) {
            return folder;
        }
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

}  // namespace vistrel::support
