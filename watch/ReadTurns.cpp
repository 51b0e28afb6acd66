#include "watch/ReadTurns.h"

#include <utility>

#include "watch/NotifyFilter.h"
#include "watch/WatchError.h"

namespace vistrel::watch {

TReadFailure ClassifyReadFailure(std::uint32_t errorCode) {
    switch (errorCode) {
        case 1022:  // ERROR_NOTIFY_ENUM_DIR
            return TReadFailure::LostChanges;
        case 2:     // ERROR_FILE_NOT_FOUND
        case 3:     // ERROR_PATH_NOT_FOUND
        case 5:     // ERROR_ACCESS_DENIED: the folder is waiting to be deleted
        case 6:     // ERROR_INVALID_HANDLE
        case 21:    // ERROR_NOT_READY: a removable drive taken out
        case 53:    // ERROR_BAD_NETPATH
        case 55:    // ERROR_DEV_NOT_EXIST
        case 59:    // ERROR_UNEXP_NET_ERR
        case 64:    // ERROR_NETNAME_DELETED
        case 67:    // ERROR_BAD_NET_NAME
        case 303:   // ERROR_DELETE_PENDING
        case 1167:  // ERROR_DEVICE_NOT_CONNECTED
            return TReadFailure::MaybeGone;
        default:
            return TReadFailure::Other;
    }
}

std::vector<TWatchPost> TReadTurns::Completed(std::span<const std::byte> bytes) {
    pause_ = false;
    lastFailure_.reset();
    if (bytes.empty()) {
        return LostChanges();
    }
    TNotifyParse parsed = ParseNotifyRecords(bytes);
    std::vector<TWatchPost> posts;
    AddNotifications(posts, pairs_.Take(std::move(parsed.records)));
    if (parsed.malformed) {
        posts.push_back({TWatchPost::TKind::Error, 0, 13 /* ERROR_INVALID_DATA */,
                         "A change record from the system was malformed and was skipped"});
    }
    if (parsed.unnamable != 0) {
        posts.push_back({TWatchPost::TKind::Error, 0, 1113 /* ERROR_NO_UNICODE_TRANSLATION */,
                         "A change under a name that is not valid UTF-16 was skipped"});
    }
    // Nothing inside the folder tells of its own removal or move: after the last changes in it,
    // its path is looked at.
    EndIfGone(posts);
    return posts;
}

std::vector<TWatchPost> TReadTurns::Failed(std::uint32_t errorCode) {
    const TReadFailure kind = ClassifyReadFailure(errorCode);
    if (kind == TReadFailure::LostChanges) {
        pause_ = false;
        return LostChanges();
    }
    std::vector<TWatchPost> posts;
    if (kind == TReadFailure::MaybeGone) {
        EndIfGone(posts);
        if (ended_) {
            return posts;
        }
    }
    pause_ = true;
    if (lastFailure_ != errorCode) {
        lastFailure_ = errorCode;
        posts.push_back({TWatchPost::TKind::Error, 0, static_cast<std::int32_t>(errorCode),
                         system_.errorText(errorCode)});
    }
    return posts;
}

std::vector<TWatchPost> TReadTurns::Quiet() {
    std::vector<TWatchPost> posts;
    AddNotifications(posts, pairs_.Flush());
    EndIfGone(posts);
    return posts;
}

// The changes of this read are lost, and with them whatever the old name held back became. A
// folder removed with everything in it may end its last read so too.
std::vector<TWatchPost> TReadTurns::LostChanges() {
    std::vector<TWatchPost> posts;
    AddNotifications(posts, pairs_.Flush());
    EndIfGone(posts);
    if (!ended_) {
        posts.push_back({TWatchPost::TKind::Error, 0, kLostChangesCode,
                         system_.errorText(static_cast<std::uint32_t>(kLostChangesCode))});
    }
    return posts;
}

void TReadTurns::EndIfGone(std::vector<TWatchPost>& posts) {
    const TFolderState state = system_.folderState();
    if (state == TFolderState::There) {
        return;
    }
    ended_ = true;
    posts.push_back({TWatchPost::TKind::Error, 0, kFolderGoneCode,
                     FolderGoneText(system_.directory, state == TFolderState::MovedAway)});
}

void TReadTurns::AddNotifications(std::vector<TWatchPost>& posts,
                                  std::vector<TNotifyRecord> records) {
    for (TNotifyRecord& record : records) {
        Arrival(record);
        posts.push_back({TWatchPost::TKind::Notify, record.action, 0, std::move(record.name)});
    }
}

// Wine at times reports a new file only by its modification, leaving its addition out (most
// often the first file after the watch began): a change to a name that never came in, made since
// the watch began, is announced as added, or the intake, which takes only additions and renames,
// would never see it. Entries that were there before the watch stay as reported.
void TReadTurns::Arrival(TNotifyRecord& record) {
    std::string key = record.name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    const std::string renamedFrom = std::exchange(renamedFrom_, {});
    switch (record.action) {
        case kActionAdded:
            present_.insert(std::move(key));
            break;
        case kActionRenamedNew:
            if (!renamedFrom.empty()) {
                FollowRename(renamedFrom, key);
            }
            present_.insert(std::move(key));
            break;
        case kActionRemoved:
            present_.erase(key);
            break;
        case kActionRenamedOld:
            present_.erase(key);
            renamedFrom_ = std::move(key);
            break;
        case kActionModified:
            if (!present_.contains(key) && system_.madeSinceStart &&
                system_.madeSinceStart(record.name)) {
                present_.insert(std::move(key));
                record.action = kActionAdded;
            }
            break;
        default:
            break;
    }
}

// A folder renamed: the names that came in below it are there under the new one.
void TReadTurns::FollowRename(const std::string& from, const std::string& to) {
    const std::string prefix = from + "/";
    std::vector<std::string> moved;
    for (auto name = present_.begin(); name != present_.end();) {
        if (name->starts_with(prefix)) {
            moved.push_back(to + name->substr(from.size()));
            name = present_.erase(name);
        } else {
            ++name;
        }
    }
    present_.insert(moved.begin(), moved.end());
}

}  // namespace vistrel::watch
