#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vistrel::watch {

// Limits of one record (struct inotify_event): a 16-byte header, then a NUL-padded name of at most
// NAME_MAX bytes plus its terminator, rounded up by the kernel to 16 bytes.
inline constexpr std::size_t kRecordHeaderBytes = 16;
inline constexpr std::size_t kMaxRecordNameBytes = 256;
inline constexpr std::size_t kMaxRecordBytes = kRecordHeaderBytes + kMaxRecordNameBytes;

struct TChangeRecord {
    int watch = 0;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;  // empty for records about the watched folder itself
};

struct TParsedRecords {
    std::vector<TChangeRecord> records;
    bool malformed = false;  // the records after the first bad one are dropped
};

TParsedRecords ParseChangeRecords(std::span<const std::byte> bytes);

}  // namespace vistrel::watch
