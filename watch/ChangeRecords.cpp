#include "watch/ChangeRecords.h"

#include <sys/inotify.h>

#include <cstring>

namespace vistrel::watch {

static_assert(sizeof(inotify_event) == kRecordHeaderBytes);

TParsedRecords ParseChangeRecords(std::span<const std::byte> bytes) {
    TParsedRecords result;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (bytes.size() - offset < kRecordHeaderBytes) {
            result.malformed = true;
            break;
        }
        inotify_event header;
        std::memcpy(&header, bytes.data() + offset, kRecordHeaderBytes);
        const std::size_t nameBytes = header.len;
        if (nameBytes > kMaxRecordNameBytes ||
            nameBytes > bytes.size() - offset - kRecordHeaderBytes) {
            result.malformed = true;
            break;
        }
        const char* name =
            reinterpret_cast<const char*>(bytes.data() + offset + kRecordHeaderBytes);
        result.records.push_back(
            {header.wd, header.mask, header.cookie, std::string(name, strnlen(name, nameBytes))});
        offset += kRecordHeaderBytes + nameBytes;
    }
    return result;
}

}  // namespace vistrel::watch
