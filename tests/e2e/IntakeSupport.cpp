#include "IntakeSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace vistrel::e2e {
namespace {

// The program on its default port, without settings.
std::optional<support::HttpAnswer> GetDefault(const std::string& target) {
    return Get(target);
}

}  // namespace

std::optional<TSize> ImageSize(int index) {
    return ImageSize(GetDefault, index);
}

std::optional<TSize> AwaitImage(int index) {
    return AwaitImage(GetDefault, index);
}

void ExpectEntries(const std::vector<TSize>& sizes) {
    for (std::size_t index = 0; index < sizes.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(AwaitImage(static_cast<int>(index)), sizes[index]);
    }
    EXPECT_EQ(ImageSize(static_cast<int>(sizes.size())), TSize(1, 1));
}

bool AwaitConversionUnderway(const std::string& tempDir) {
    const auto converting = [&tempDir] {
        for (const auto& entry : std::filesystem::directory_iterator(tempDir)) {
            if (entry.path().filename().string().starts_with(".converting-")) {
                return true;
            }
        }
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + kIntakePatience;
    while (!converting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return converting();
}

bool AwaitOnlyMarkers(const std::string& tempDir) {
    const auto onlyMarkers = [&tempDir] {
        for (const auto& entry : std::filesystem::directory_iterator(tempDir)) {
            const std::string name = entry.path().filename().string();
            if (name != "success.jpg" && name != "version.jpg") {
                return false;
            }
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + kIntakePatience;
    while (!onlyMarkers() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return onlyMarkers();
}

TSlowWriter::TSlowWriter(const std::string& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}

bool TSlowWriter::Write(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void TSlowWriter::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace vistrel::e2e
