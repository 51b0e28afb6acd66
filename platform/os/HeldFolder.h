#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vistrel::os {

// Where a folder is on its file system: device and inode on Linux, volume serial number and file
// index on Windows.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// A folder held open for the life of the object, so that its entries are made, renamed, removed
// and opened in the folder itself rather than wherever its path leads by then: another user may
// put a folder of their own in its place. On Linux every call on an entry goes through the folder's
// descriptor and never follows a link at the entry's name. On Windows (platform/win32) only its
// identity is kept, no handle (one would keep a cache cleaner from removing the folder), and the
// entries are named by path: atItsPath before each use is what tells a swap there. Immutable once
// made, so that threads may share it; platform/posix and platform/win32 implement it.
class HeldFolder {
  public:
    // A descriptor on Linux; kNone: none, and always on Windows.
    using Native = std::uintptr_t;
    static constexpr Native kNone = ~Native{0};

    // Holds nothing: no entry is found, made or removed in it.
    HeldFolder() = default;
    // Opens the folder at path (with or without a final separator) itself: a link there is not
    // followed. Throws std::system_error (an errno value on Linux, a Win32 error on Windows).
    static HeldFolder open(const std::string& path);
    ~HeldFolder() { close(); }
    HeldFolder(HeldFolder&& other) noexcept
        : native_(std::exchange(other.native_, kNone)),
          path_(std::move(other.path_)),
          identity_(std::exchange(other.identity_, std::nullopt)) {}
    HeldFolder& operator=(HeldFolder&& other) noexcept {
        if (this != &other) {
            close();
            native_ = std::exchange(other.native_, kNone);
            path_ = std::move(other.path_);
            identity_ = std::exchange(other.identity_, std::nullopt);
        }
        return *this;
    }
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    bool held() const { return identity_.has_value(); }
    Native native() const { return native_; }
    // The path it was opened at, ending with a separator (as given, or the system's added);
    // empty when nothing is held.
    const std::string& path() const { return path_; }
    // Its identity as opened; nothing when nothing is held.
    const std::optional<FolderIdentity>& identity() const { return identity_; }

    // Whether its path still names this very folder: not removed, renamed away or swapped for
    // another, and no link in its place.
    bool atItsPath() const;
    // Removes the entry name (a file, or a link itself; never a folder). False when it cannot.
    bool removeFile(std::string_view name) const noexcept;

  private:
    HeldFolder(Native native, std::string path);
    void close() noexcept;

    Native native_ = kNone;
    std::string path_;
    std::optional<FolderIdentity> identity_;
};

}  // namespace vistrel::os
