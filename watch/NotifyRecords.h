#pragma once

// The change records that a completed ReadDirectoryChangesW leaves in its buffer, read without
// any Windows header so that the parser is built, tested and fuzzed everywhere.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vistrel::watch {

// One record (FILE_NOTIFY_INFORMATION, little-endian): DWORD NextEntryOffset (bytes from this
// record's start to the next, 0 for the last; Windows starts records on DWORD boundaries), DWORD
// Action, DWORD FileNameLength (bytes), then the name in UTF-16 without terminator.
inline constexpr std::size_t kNotifyHeaderBytes = 12;

struct TNotifyRecord {
    std::uint32_t action = 0;  // FILE_ACTION_*: kActionAdded ... kActionRenamedNew
    std::string name;          // UTF-8, relative to the watched folder, folders split by "/"

    friend bool operator==(const TNotifyRecord&, const TNotifyRecord&) = default;
};

struct TNotifyParse {
    std::vector<TNotifyRecord> records;
    // A record lay outside the buffer or overlapped the one before: it and those after it are
    // dropped.
    bool malformed = false;
    // Records whose name holds a lone surrogate, which no UTF-8 text can name: dropped, since a
    // name with U+FFFD in its place could be another file's.
    std::size_t unnamable = 0;
};

TNotifyParse ParseNotifyRecords(std::span<const std::byte> bytes);

// A name in UTF-16 as UTF-8 with "\" written as "/"; nothing when it holds a lone surrogate.
std::optional<std::string> NotifyNameText(std::span<const char16_t> name);

// Keeps the two halves of a rename together across reads: the system may end one read's buffer
// with the old name and start the next with the new one. An old name whose new name does not
// follow left the watched tree (or its partner was lost): it is reported as removed, as the
// inotify watcher reports a move out. Worker thread only.
class TRenamePairs {
  public:
    // The records of one read as they are to be reported; an old name at the end is held back.
    std::vector<TNotifyRecord> Take(std::vector<TNotifyRecord> records);
    // The old name held back, as removed: no new name came (nothing, or an overflow, followed).
    std::vector<TNotifyRecord> Flush();
    bool Holding() const { return held_.has_value(); }

  private:
    std::optional<TNotifyRecord> held_;
};

}  // namespace vistrel::watch
