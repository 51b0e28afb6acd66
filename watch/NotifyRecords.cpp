#include "watch/NotifyRecords.h"

#include <utility>

#include "platform/text/Utf8.h"
#include "watch/NotifyFilter.h"

namespace vistrel::watch {
namespace {

std::uint32_t ReadLittleEndian32(const std::byte* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::optional<std::string> NotifyNameText(std::span<const char16_t> name) {
    std::string text;
    text.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        if (IsHighSurrogate(unit) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            const char32_t high = unit - 0xD800u;
            const char32_t low = name[i + 1] - 0xDC00u;
            text::appendUtf8(text, 0x10000u + (high << 10) + low);
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            return std::nullopt;
        } else if (unit == u'\\') {
            text.push_back('/');
        } else {
            text::appendUtf8(text, unit);
        }
    }
    return text;
}

TNotifyParse ParseNotifyRecords(std::span<const std::byte> bytes) {
    TNotifyParse result;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t left = bytes.size() - offset;
        if (left < kNotifyHeaderBytes) {
            result.malformed = true;
            break;
        }
        const std::byte* record = bytes.data() + offset;
        const std::uint32_t next = ReadLittleEndian32(record);
        const std::uint32_t action = ReadLittleEndian32(record + 4);
        const std::size_t nameBytes = ReadLittleEndian32(record + 8);
        // The name ends inside the buffer and before the next record, which starts inside the
        // buffer past this one (so the walk ends). Its offset need not be a multiple of 4 as
        // documented: Wine writes them unpadded, and every field is read octet by octet here.
        if (nameBytes % 2 != 0 || nameBytes > left - kNotifyHeaderBytes ||
            (next != 0 && (next < kNotifyHeaderBytes + nameBytes || next >= left))) {
            result.malformed = true;
            break;
        }
        std::u16string name(nameBytes / 2, u'\0');
        for (std::size_t i = 0; i < name.size(); ++i) {
            const std::byte* unit = record + kNotifyHeaderBytes + 2 * i;
            name[i] = static_cast<char16_t>(static_cast<unsigned>(unit[0]) |
                                            (static_cast<unsigned>(unit[1]) << 8));
        }
        if (std::optional<std::string> text = NotifyNameText(name)) {
            result.records.push_back({action, std::move(*text)});
        } else {
            ++result.unnamable;
        }
        if (next == 0) {
            break;
        }
        offset += next;
    }
    return result;
}

std::vector<TNotifyRecord> TRenamePairs::Take(std::vector<TNotifyRecord> records) {
    std::vector<TNotifyRecord> out;
    out.reserve(records.size() + 1);
    for (TNotifyRecord& record : records) {
        if (held_) {
            TNotifyRecord old = std::exchange(held_, std::nullopt).value();
            if (record.action != kActionRenamedNew) {
                old.action = kActionRemoved;
            }
            out.push_back(std::move(old));
        }
        if (record.action == kActionRenamedOld) {
            held_ = std::move(record);
        } else {
            out.push_back(std::move(record));
        }
    }
    return out;
}

std::vector<TNotifyRecord> TRenamePairs::Flush() {
    std::vector<TNotifyRecord> out;
    if (held_) {
        out.push_back(std::exchange(held_, std::nullopt).value());
        out.back().action = kActionRemoved;
    }
    return out;
}

}  // namespace vistrel::watch
