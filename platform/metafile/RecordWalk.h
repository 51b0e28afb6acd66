#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/metafile/ByteReader.h"

namespace vistrel::metafile {

// What the walk needs to know of a format's record heads.
struct RecordFormat {
    const char* name;        // "WMF", for messages
    const char* recordName;  // "WMF record", what a truncated record is called
    const char* kindName;    // "WMF record function", what a record's kind is called
    std::size_t headSize;    // bytes of the head, also the smallest record
    std::size_t sizeAt;      // offset of the 32-bit size in the head
    std::size_t sizeUnit;    // bytes counted by one unit of the size
    std::size_t kindAt;      // offset of the kind in the head
    std::size_t kindBytes;   // 2 or 4
    std::uint32_t endKind;   // the record that ends the chain
};

struct Record {
    std::uint32_t kind;
    ByteReader data;  // the whole record, its head included
};

// Walks the records from the one at first to the end record, checking each head against the
// file and the count against kMaxRecords; raises DecodeError. A DecodeError out of visit is
// raised again with the record's kind added, so that a failed playback names the record.
void walkRecords(const ByteReader& file, std::size_t first, const RecordFormat& format,
                 const std::function<void(const Record&)>& visit);

}  // namespace vistrel::metafile
