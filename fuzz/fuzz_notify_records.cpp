// ReadDirectoryChangesW's change records from any bytes: the reader, then the read loop's turns
// over the same bytes cut into two reads (the first two bytes say where, little-endian), so that
// rename halves cross from one read to the next. Every name must be well-formed UTF-8 without "\",
// and the turns must pass on every record read, no more and no fewer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/text/Utf8.h"
#include "watch/NotifyRecords.h"
#include "watch/ReadTurns.h"

namespace {

void CheckName(const std::string& name) {
    if (vistrel::text::toValidUtf8(name) != name || name.find('\\') != std::string::npos) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vistrel::watch;
    if (size < 2) {
        return 0;
    }
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data) + 2, size - 2);
    const std::size_t cut = (data[0] | (std::size_t{data[1]} << 8)) % (bytes.size() + 1);
    std::size_t records = 0;
    for (const auto part : {bytes.first(cut), bytes.subspan(cut)}) {
        const TNotifyParse parsed = ParseNotifyRecords(part);
        for (const TNotifyRecord& record : parsed.records) {
            CheckName(record.name);
        }
        records += parsed.records.size();
    }

    TReadTurns turns({"C:\\camera",
                      [] {
                          return TFolderState::There;
                      },
                      [](std::uint32_t) {
                          return std::string("system text");
                      }});
    std::size_t notified = 0;
    for (const auto& posts :
         {turns.Completed(bytes.first(cut)), turns.Completed(bytes.subspan(cut)), turns.Quiet()}) {
        for (const TWatchPost& post : posts) {
            if (post.kind == TWatchPost::TKind::Notify) {
                CheckName(post.text);
                ++notified;
            }
        }
    }
    // An empty first part is a read with 0 bytes: lost changes, no records.
    if (notified != records || turns.Holding() || turns.Ended()) {
        std::abort();
    }
    return 0;
}
