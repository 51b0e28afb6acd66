#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <algorithm>
#include <cstring>

#include "watch/ChangeRecords.h"
#include "watch/DirectoryWatch.h"
#include "watch/ErrorText.h"
#include "watch/NotifyFilter.h"
#include "watch/WatchTable.h"

namespace vistrel::watch {
namespace {

std::vector<std::byte> Header(int watch, std::uint32_t mask, std::uint32_t cookie,
                              std::uint32_t nameBytes) {
    inotify_event header{watch, mask, cookie, nameBytes};
    std::vector<std::byte> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

std::vector<std::byte> Join(std::initializer_list<std::vector<std::byte>> parts) {
    std::vector<std::byte> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

std::vector<std::byte> Name(const std::string& text, std::size_t padded) {
    std::vector<std::byte> bytes(padded);
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), padded));
    return bytes;
}

TEST(ChangeRecords, ReadsConsecutiveRecordsWithPaddedNames) {
    const auto bytes =
        Join({Header(1, IN_CREATE, 0, 16), Name("photo.jpg", 16), Header(2, IN_Q_OVERFLOW, 0, 0),
              Header(3, IN_MOVED_TO | IN_ISDIR, 77, 32), Name("a long folder name", 32)});
    const TParsedRecords parsed = ParseChangeRecords(bytes);
    EXPECT_FALSE(parsed.malformed);
    ASSERT_EQ(parsed.records.size(), 3u);
    EXPECT_EQ(parsed.records[0].name, "photo.jpg");
    EXPECT_EQ(parsed.records[0].watch, 1);
    EXPECT_EQ(parsed.records[1].mask, std::uint32_t{IN_Q_OVERFLOW});
    EXPECT_EQ(parsed.records[1].name, "");
    EXPECT_EQ(parsed.records[2].cookie, 77u);
    EXPECT_EQ(parsed.records[2].name, "a long folder name");
}

TEST(ChangeRecords, StopsAtTheFirstBadRecordKeepingTheGoodOnes) {
    const auto good = Join({Header(1, IN_CREATE, 0, 16), Name("a", 16)});
    struct Case {
        const char* what;
        std::vector<std::byte> tail;
    };
    const Case cases[] = {
        {"header cut short", std::vector<std::byte>(10)},
        {"name longer than what is left", Join({Header(1, IN_CREATE, 0, 64), Name("b", 16)})},
        {"name longer than any file name", Join({Header(1, IN_CREATE, 0, 4096), Name("c", 4096)})},
        {"length near the top of its range", Header(1, IN_CREATE, 0, 0xFFFFFFF0u)},
    };
    for (const Case& c : cases) {
        const TParsedRecords parsed = ParseChangeRecords(Join({good, c.tail}));
        EXPECT_TRUE(parsed.malformed) << c.what;
        ASSERT_EQ(parsed.records.size(), 1u) << c.what;
        EXPECT_EQ(parsed.records[0].name, "a") << c.what;
    }
}

TEST(ChangeRecords, NameWithoutTerminatorEndsAtItsLength) {
    const auto bytes = Join({Header(1, IN_CREATE, 0, 16), Name("sixteen-letters!", 16)});
    const TParsedRecords parsed = ParseChangeRecords(bytes);
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].name, "sixteen-letters!");
}

TEST(WatchTable, RenameRewritesTheWholeSubtreeOnly) {
    TWatchTable table;
    table.Add(1, "");
    table.Add(2, "a");
    table.Add(3, "a/b");
    table.Add(4, "ab");
    table.Add(5, "c/a");
    table.RenameSubtree("a", "x/y");
    EXPECT_EQ(*table.PathOf(1), "");
    EXPECT_EQ(*table.PathOf(2), "x/y");
    EXPECT_EQ(*table.PathOf(3), "x/y/b");
    EXPECT_EQ(*table.PathOf(4), "ab");
    EXPECT_EQ(*table.PathOf(5), "c/a");
}

TEST(WatchTable, TakeSubtreeForgetsExactlyThatFolderAndBelow) {
    TWatchTable table;
    table.Add(1, "");
    table.Add(2, "a");
    table.Add(3, "a/b");
    table.Add(4, "ab");
    std::vector<int> taken = table.TakeSubtree("a");
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<int>{2, 3}));
    EXPECT_EQ(table.PathOf(2), nullptr);
    EXPECT_EQ(table.PathOf(3), nullptr);
    EXPECT_NE(table.PathOf(4), nullptr);
    EXPECT_EQ(table.Size(), 2u);
}

TEST(NotifyFilter, OptionsMapOntoInotifyMasks) {
    const std::uint32_t names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    struct Case {
        std::uint32_t filter;
        bool subTree;
        std::uint32_t wanted;  // besides IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF
    };
    const Case cases[] = {
        {0x017F, true, names | IN_ATTRIB | IN_MODIFY},
        {kFilterFileName, false, names},
        {kFilterDirName, false, names},
        {0, true, names},
        {kFilterAttributes, false, IN_ATTRIB},
        {kFilterSecurity, false, IN_ATTRIB},
        {kFilterSize, false, IN_MODIFY},
        {kFilterLastWrite, false, IN_MODIFY},
        {kFilterLastAccess | kFilterCreation, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InotifyMask(c.filter, c.subTree),
                  c.wanted | IN_ONLYDIR | IN_DELETE_SELF | IN_MOVE_SELF)
            << std::hex << c.filter;
    }
}

TEST(NotifyFilter, FileAndFolderNameChangesAreReportedByTheirOwnOption) {
    struct Case {
        std::uint32_t mask;
        std::uint32_t filter;
        bool reported;
    };
    const Case cases[] = {
        {IN_CREATE, kFilterFileName, true},
        {IN_CREATE, kFilterDirName, false},
        {IN_CREATE | IN_ISDIR, kFilterDirName, true},
        {IN_MOVED_FROM | IN_ISDIR, kFilterFileName, false},
        {IN_DELETE, kFilterFileName | kFilterDirName, true},
        {IN_MODIFY, kFilterLastWrite, true},
        {IN_MODIFY, kFilterFileName, false},
        {IN_ATTRIB, kFilterSecurity, true},
        {IN_ATTRIB, kFilterSize, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsReported(c.mask, c.filter), c.reported)
            << std::hex << c.mask << " " << c.filter;
    }
}

TEST(EnumSet, OneBitPerMemberAndNoneOutsideTheRange) {
    const TWatchOptions all = TWatchOptions::All();
    EXPECT_EQ(all.Bits(), 0xFF);
    EXPECT_EQ(TWatchActions::All().Bits(), 0x1F);
    EXPECT_EQ((TWatchOptions{woFileName, woSecurity}).Bits(), 0x81);
    EXPECT_EQ(TWatchActions::FromBits(0xFF), TWatchActions::All());
    const TWatchActions actions{waAdded, waRenamedNew};
    EXPECT_TRUE(actions.ContainsOrdinal(0));
    EXPECT_TRUE(actions.ContainsOrdinal(4));
    EXPECT_FALSE(actions.ContainsOrdinal(1));
    EXPECT_FALSE(TWatchActions::All().ContainsOrdinal(-1));
    EXPECT_FALSE(TWatchActions::All().ContainsOrdinal(5));
    EXPECT_FALSE(TWatchActions::All().ContainsOrdinal(7));
}

TEST(ErrorText, TrailingBlanksLineBreaksAndFullStopsGo) {
    EXPECT_EQ(TrimErrorText("No such file or directory. \r\n"), "No such file or directory");
    EXPECT_EQ(TrimErrorText("v1.2 failed..."), "v1.2 failed");
    EXPECT_EQ(TrimErrorText(" .\n"), "");
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace vistrel::watch
