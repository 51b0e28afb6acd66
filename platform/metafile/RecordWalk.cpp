#include "platform/metafile/RecordWalk.h"

#include <string>

#include "platform/codecs/RowDecoder.h"
#include "platform/metafile/Limits.h"

namespace vistrel::metafile {

void walkRecords(const ByteReader& file, std::size_t first, const RecordFormat& format,
                 const std::function<void(const Record&)>& visit) {
    const std::string name = format.name;
    std::size_t offset = first;
    for (std::size_t count = 0;; ++count) {
        if (count >= kMaxRecords) {
            throw codecs::DecodeError("metafile: " + name + " has more than " +
                                      std::to_string(kMaxRecords) + " records");
        }
        if (!file.has(offset, format.headSize)) {
            throw codecs::DecodeError("metafile: " + name + " ends without an end-of-file record");
        }
        const std::uint64_t bytes =
            std::uint64_t{file.u32(offset + format.sizeAt)} * format.sizeUnit;
        const std::uint32_t kind = format.kindBytes == 2 ? file.u16(offset + format.kindAt)
                                                         : file.u32(offset + format.kindAt);
        if (bytes < format.headSize || bytes > file.size() - offset) {
            throw codecs::DecodeError("metafile: " + name + " record at byte " +
                                      std::to_string(offset) + " has a bad size");
        }
        if (kind == format.endKind) {
            return;
        }
        const Record record{kind,
                            file.sub(offset, static_cast<std::size_t>(bytes), format.recordName)};
        try {
            visit(record);
        } catch (const codecs::DecodeError& e) {
            throw codecs::DecodeError(std::string(e.what()) + " (" + format.kindName + " " +
                                      std::to_string(kind) + ")");
        }
        offset += static_cast<std::size_t>(bytes);
    }
}

}  // namespace vistrel::metafile
