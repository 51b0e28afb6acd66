#pragma once

// What each turn of Windows' read loop posts, decided apart from the system calls so that the
// rules are tested (and fuzzed) on every system: the records of a completed read, a read with no
// bytes, a read that failed, and a quiet moment while half a rename waits for its other half.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "watch/NotifyRecords.h"

namespace vistrel::watch {

// The error code of lost changes: ERROR_NOTIFY_ENUM_DIR, which a read with 0 bytes stands for.
inline constexpr std::int32_t kLostChangesCode = 1022;
// The error code with which the watch ends because its folder went away (the form's own).
inline constexpr std::int32_t kFolderGoneCode = 2;

// What a failed read (or its result) means, by the system's error code.
enum class TReadFailure {
    LostChanges,  // ERROR_NOTIFY_ENUM_DIR: as 0 bytes
    MaybeGone,    // what a removed folder, a lost share or drive gives; gone if its path says so
    Other,        // reported, and the read tried again after a pause
};
TReadFailure ClassifyReadFailure(std::uint32_t errorCode);

// Where the watched folder stands now, as its path and handle tell.
enum class TFolderState { There, Removed, MovedAway };

// One thing to post to the owner's thread.
struct TWatchPost {
    enum class TKind { Notify, Error };
    TKind kind = TKind::Notify;
    std::uint32_t action = 0;  // Notify: kActionAdded ... kActionRenamedNew
    std::int32_t code = 0;     // Error: the system's code, or one of the codes above
    std::string text;          // Notify: the name; Error: the message

    friend bool operator==(const TWatchPost&, const TWatchPost&) = default;
};

// Worker thread only.
class TReadTurns {
  public:
    struct TSystem {
        std::string directory;
        std::function<TFolderState()> folderState;
        // The system's message for an error code, trimmed.
        std::function<std::string(std::uint32_t)> errorText;
    };

    explicit TReadTurns(TSystem system) : system_(std::move(system)) {}

    // A read completed with these bytes (none: the system's buffer overflowed).
    std::vector<TWatchPost> Completed(std::span<const std::byte> bytes);
    // A read could not be issued, or its result says it failed.
    std::vector<TWatchPost> Failed(std::uint32_t errorCode);
    // Nothing completed for a while: an old name held is not getting its new name, and the folder
    // is looked at, since nothing is reported when it is moved away (and Wine reports nothing when
    // it is removed either).
    std::vector<TWatchPost> Quiet();

    // An old name waits for the next read's first record.
    bool Holding() const { return pairs_.Holding(); }
    // The folder is gone: nothing more is read.
    bool Ended() const { return ended_; }
    // The last turn failed: the next read waits a while, so that a failure that comes back at
    // once does not turn the loop into a busy one.
    bool Pause() const { return pause_; }

  private:
    std::vector<TWatchPost> LostChanges();
    void EndIfGone(std::vector<TWatchPost>& posts);
    static void AddNotifications(std::vector<TWatchPost>& posts,
                                 const std::vector<TNotifyRecord>& records);

    const TSystem system_;
    TRenamePairs pairs_;
    // The code of the last failure reported: the same one again is not reported until a read
    // succeeds.
    std::optional<std::uint32_t> lastFailure_;
    bool ended_ = false;
    bool pause_ = false;
};

}  // namespace vistrel::watch
