#include "watch/ReadTurns.h"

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
                                  const std::vector<TNotifyRecord>& records) {
    for (const TNotifyRecord& record : records) {
        posts.push_back({TWatchPost::TKind::Notify, record.action, 0, record.name});
    }
}

}  // namespace vistrel::watch
