#pragma once

// FILE_NOTIFY_INFORMATION buffers made by hand, laid out as the system lays them out, for the
// record reader's tests and its fuzz target's seeds.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vistrel::watch::testing {

inline void PutLittleEndian32(std::vector<std::byte>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
    }
}

// One record with the offset, action and name length as given (nameBytes: the name's own when
// ~0u), the name's UTF-16 units after them, padded to a DWORD boundary as Windows pads them
// unless padded is false (as Wine writes them).
inline std::vector<std::byte> NotifyEntry(std::uint32_t next, std::uint32_t action,
                                          const std::u16string& name, std::uint32_t nameBytes = ~0u,
                                          bool padded = true) {
    std::vector<std::byte> bytes;
    PutLittleEndian32(bytes, next);
    PutLittleEndian32(bytes, action);
    PutLittleEndian32(bytes,
                      nameBytes == ~0u ? static_cast<std::uint32_t>(2 * name.size()) : nameBytes);
    for (const char16_t unit : name) {
        bytes.push_back(static_cast<std::byte>(unit & 0xFF));
        bytes.push_back(static_cast<std::byte>(unit >> 8));
    }
    while (padded && bytes.size() % 4 != 0) {
        bytes.push_back(std::byte{0});
    }
    return bytes;
}

struct TEntryFields {
    std::uint32_t action;
    std::u16string name;
};

// A well-formed buffer: each record's offset leads to the next, the last one's is 0.
inline std::vector<std::byte> NotifyBuffer(std::initializer_list<TEntryFields> entries) {
    std::vector<std::byte> all;
    std::size_t index = 0;
    for (const TEntryFields& entry : entries) {
        const bool last = ++index == entries.size();
        const std::size_t size = NotifyEntry(0, entry.action, entry.name).size();
        const auto bytes =
            NotifyEntry(last ? 0 : static_cast<std::uint32_t>(size), entry.action, entry.name);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

inline std::vector<std::byte> Joined(std::initializer_list<std::vector<std::byte>> parts) {
    std::vector<std::byte> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace vistrel::watch::testing
