#include "watch/NotifyRecords.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/watch/NotifyRecordsBuffer.h"
#include "watch/NotifyFilter.h"

namespace vistrel::watch {
namespace {

using testing::Joined;
using testing::NotifyBuffer;
using testing::NotifyEntry;

struct ParseCase {
    const char* what;
    std::vector<std::byte> bytes;
    std::vector<TNotifyRecord> records;
    bool malformed;
    std::size_t unnamable;
};

TEST(NotifyRecords, ReadsTheRecordsUpToTheFirstBadOne) {
    // "a.jpg": 12 + 10 bytes, padded to 24.
    const std::vector<std::byte> good = NotifyEntry(24, kActionAdded, u"a.jpg");
    const ParseCase cases[] = {
        {"nothing", {}, {}, false, 0},
        {"one file", NotifyBuffer({{kActionAdded, u"a.jpg"}}), {{kActionAdded, "a.jpg"}}, false, 0},
        {"subfolders written with /",
         NotifyBuffer({{kActionRenamedNew, u"exam\\2026\\b.jpg"}, {kActionRemoved, u"exam"}}),
         {{kActionRenamedNew, "exam/2026/b.jpg"}, {kActionRemoved, "exam"}},
         false,
         0},
        {"letters beyond ASCII and a surrogate pair",
         NotifyBuffer({{kActionAdded, u"检查\U0001F4F7.jpg"}}),
         {{kActionAdded, "\xE6\xA3\x80\xE6\x9F\xA5\xF0\x9F\x93\xB7.jpg"}},
         false,
         0},
        {"an action beyond the known ones is passed on",
         NotifyBuffer({{9, u"x"}}),
         {{9, "x"}},
         false,
         0},
        {"a lone high surrogate drops its record only",
         NotifyBuffer({{kActionAdded, u"\xD83D.jpg"}, {kActionAdded, u"b.jpg"}}),
         {{kActionAdded, "b.jpg"}},
         false,
         1},
        {"a lone low surrogate at the end",
         NotifyBuffer({{kActionAdded, u"a\xDC00"}}),
         {},
         false,
         1},
        {"a high surrogate before another character",
         NotifyBuffer({{kActionRenamedOld, u"\xD83Dx"}}),
         {},
         false,
         1},
        {"header cut short", Joined({good, std::vector<std::byte>(8)}), {{1, "a.jpg"}}, true, 0},
        {"name beyond the buffer",
         Joined({good, NotifyEntry(0, kActionAdded, u"b", 200)}),
         {{1, "a.jpg"}},
         true,
         0},
        {"name of an odd number of bytes", NotifyEntry(0, kActionAdded, u"ab", 3), {}, true, 0},
        {"records not on DWORD boundaries, as Wine writes them",
         Joined({NotifyEntry(22, kActionAdded, u"a.jpg", ~0u, false),
                 NotifyEntry(0, kActionRemoved, u"b")}),
         {{kActionAdded, "a.jpg"}, {kActionRemoved, "b"}},
         false,
         0},
        {"next record inside this one's name",
         Joined({NotifyEntry(12, kActionAdded, u"a.jpg"), NotifyEntry(0, kActionAdded, u"b")}),
         {},
         true,
         0},
        {"next record past the end",
         Joined({NotifyEntry(1000, kActionAdded, u"a.jpg"), NotifyEntry(0, kActionAdded, u"b")}),
         {},
         true,
         0},
        {"next record exactly at the end", NotifyEntry(24, kActionAdded, u"a.jpg"), {}, true, 0},
        {"offset near 2^32", NotifyEntry(0xFFFFFFFC, kActionAdded, u"a.jpg"), {}, true, 0},
        {"name length near 2^32", NotifyEntry(0, kActionAdded, u"a", 0xFFFFFFFE), {}, true, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TNotifyParse parsed = ParseNotifyRecords(c.bytes);
        EXPECT_EQ(parsed.records, c.records);
        EXPECT_EQ(parsed.malformed, c.malformed);
        EXPECT_EQ(parsed.unnamable, c.unnamable);
    }
}

TEST(NotifyRecords, KeepsRenameHalvesTogetherAcrossReads) {
    using TRecords = std::vector<TNotifyRecord>;
    struct Case {
        const char* what;
        std::vector<TRecords> reads;
        std::vector<TRecords> reported;  // per read; one more entry for the flush at the end
    };
    const TNotifyRecord oldA{kActionRenamedOld, "a"};
    const TNotifyRecord newB{kActionRenamedNew, "b"};
    const TNotifyRecord removedA{kActionRemoved, "a"};
    const TNotifyRecord addedX{kActionAdded, "x"};
    const Case cases[] = {
        {"both halves in one read", {{oldA, newB}}, {{oldA, newB}, {}}},
        {"split across two reads",
         {{addedX, oldA}, {newB, addedX}},
         {{addedX}, {oldA, newB, addedX}, {}}},
        {"an old name followed by something else left the tree",
         {{oldA, addedX}},
         {{removedA, addedX}, {}}},
        {"an old name at the end followed by another read's other change",
         {{oldA}, {addedX}},
         {{}, {removedA, addedX}, {}}},
        {"an old name that nothing follows comes out at the flush", {{oldA}}, {{}, {removedA}}},
        {"a new name alone is passed on", {{newB}}, {{newB}, {}}},
        {"only the last of two old names is the rename's",
         {{oldA, {kActionRenamedOld, "c"}}, {newB}},
         {{removedA}, {{kActionRenamedOld, "c"}, newB}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TRenamePairs pairs;
        ASSERT_EQ(c.reported.size(), c.reads.size() + 1);
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            EXPECT_EQ(pairs.Take(c.reads[i]), c.reported[i]) << "read " << i;
        }
        EXPECT_EQ(pairs.Flush(), c.reported.back());
        EXPECT_FALSE(pairs.Holding());
    }
}

}  // namespace
}  // namespace vistrel::watch
