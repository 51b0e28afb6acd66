#include "watch/ReadTurns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/watch/NotifyRecordsBuffer.h"
#include "watch/NotifyFilter.h"
#include "watch/WatchError.h"

namespace vistrel::watch {
namespace {

using testing::NotifyBuffer;
using testing::NotifyEntry;
using TKind = TWatchPost::TKind;

constexpr const char* kFolder = "C:\\camera";

TWatchPost Notify(std::uint32_t action, const std::string& name) {
    return {TKind::Notify, action, 0, name};
}

TWatchPost Error(std::int32_t code, const std::string& text) {
    return {TKind::Error, 0, code, text};
}

std::string SystemText(std::uint32_t code) {
    return "system text " + std::to_string(code);
}

struct Step {
    enum class TWhat { Completed, Failed, Quiet };
    TWhat what;
    std::vector<std::byte> bytes;              // Completed
    std::uint32_t error = 0;                   // Failed
    TFolderState state = TFolderState::There;  // where the folder stands during this step
    std::vector<TWatchPost> posts;
    bool ended = false;
    bool pause = false;
};

Step Completed(std::vector<std::byte> bytes, std::vector<TWatchPost> posts,
               TFolderState state = TFolderState::There, bool ended = false) {
    return {Step::TWhat::Completed, std::move(bytes), 0, state, std::move(posts), ended, false};
}

Step Failed(std::uint32_t error, std::vector<TWatchPost> posts,
            TFolderState state = TFolderState::There, bool ended = false) {
    // A failure that does not end the watch pauses before the next read.
    return {Step::TWhat::Failed, {}, error, state, std::move(posts), ended, !ended};
}

Step Quiet(std::vector<TWatchPost> posts, TFolderState state = TFolderState::There,
           bool ended = false) {
    return {Step::TWhat::Quiet, {}, 0, state, std::move(posts), ended, false};
}

TEST(ReadTurns, PostsWhatEachReadMeans) {
    const TWatchPost lost = Error(kLostChangesCode, SystemText(1022));
    const TWatchPost removed = Error(kFolderGoneCode, FolderGoneText(kFolder, false));
    const TWatchPost movedAway = Error(kFolderGoneCode, FolderGoneText(kFolder, true));
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"a read with 0 bytes lost its changes", {Completed({}, {lost}), Completed({}, {lost})}},
        {"ERROR_NOTIFY_ENUM_DIR is the same, without a pause",
         {{Step::TWhat::Failed, {}, 1022, TFolderState::There, {lost}, false, false}}},
        {"an old name held at an overflow comes out as removed first",
         {Completed(NotifyBuffer({{kActionRenamedOld, u"a.jpg"}}), {}),
          Completed({}, {Notify(kActionRemoved, "a.jpg"), lost})}},
        {"a rename split across two reads comes out as one",
         {Completed(NotifyBuffer({{kActionAdded, u"x"}, {kActionRenamedOld, u"exam\\a.tmp"}}),
                    {Notify(kActionAdded, "x")}),
          Completed(
              NotifyBuffer({{kActionRenamedNew, u"exam\\a.jpg"}}),
              {Notify(kActionRenamedOld, "exam/a.tmp"), Notify(kActionRenamedNew, "exam/a.jpg")})}},
        {"an old name whose new one does not come is removed once the reads are quiet",
         {Completed(NotifyBuffer({{kActionRenamedOld, u"a"}}), {}),
          Quiet({Notify(kActionRemoved, "a")}), Quiet({})}},
        {"a removed folder: access denied while nothing stands at its path",
         {Failed(5, {removed}, TFolderState::Removed, true)}},
        {"a lost share", {Failed(64, {movedAway}, TFolderState::MovedAway, true)}},
        {"a folder moved away while no read completes",
         {Quiet({}), Quiet({movedAway}, TFolderState::MovedAway, true)}},
        {"a held old name comes out before the folder's end",
         {Completed(NotifyBuffer({{kActionRenamedOld, u"a"}}), {}),
          Quiet({Notify(kActionRemoved, "a"), removed}, TFolderState::Removed, true)}},
        {"access denied while the folder is there is reported once until a read succeeds",
         {Failed(5, {Error(5, SystemText(5))}), Failed(5, {}),
          Failed(87, {Error(87, SystemText(87))}),
          Completed(NotifyBuffer({{kActionAdded, u"a"}}), {Notify(kActionAdded, "a")}),
          Failed(5, {Error(5, SystemText(5))})}},
        {"other failures never end the watch",
         {Failed(87, {Error(87, SystemText(87))}, TFolderState::Removed)}},
        {"the last changes in a folder moved away come before its end",
         {Completed(NotifyBuffer({{kActionRemoved, u"a.jpg"}}),
                    {Notify(kActionRemoved, "a.jpg"), movedAway}, TFolderState::MovedAway, true)}},
        {"0 bytes from a removed folder ends it without lost changes",
         {Completed({}, {removed}, TFolderState::Removed, true)}},
        {"a malformed buffer keeps the records before the fault",
         {Completed(testing::Joined({NotifyEntry(16, kActionAdded, u"a"),
                                     NotifyEntry(12, kActionAdded, u"b"),
                                     NotifyEntry(0, kActionAdded, u"c")}),
                    {Notify(kActionAdded, "a"),
                     Error(13, "A change record from the system was malformed and was skipped")})}},
        {"a name that is not valid UTF-16 is skipped and said so",
         {Completed(NotifyBuffer({{kActionAdded, u"\xDC00"}, {kActionAdded, u"b"}}),
                    {Notify(kActionAdded, "b"),
                     Error(1113, "A change under a name that is not valid UTF-16 was skipped")})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TFolderState state = TFolderState::There;
        TReadTurns turns({kFolder,
                          [&] {
                              return state;
                          },
                          SystemText});
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            state = step.state;
            std::vector<TWatchPost> posts;
            switch (step.what) {
                case Step::TWhat::Completed:
                    posts = turns.Completed(step.bytes);
                    break;
                case Step::TWhat::Failed:
                    posts = turns.Failed(step.error);
                    break;
                case Step::TWhat::Quiet:
                    posts = turns.Quiet();
                    break;
            }
            EXPECT_EQ(posts, step.posts);
            EXPECT_EQ(turns.Ended(), step.ended);
            EXPECT_EQ(turns.Pause(), step.pause);
        }
    }
}

TEST(ReadTurns, ClassifiesReadFailures) {
    const struct {
        std::uint32_t code;
        TReadFailure kind;
    } cases[] = {
        {1022, TReadFailure::LostChanges}, {2, TReadFailure::MaybeGone},
        {3, TReadFailure::MaybeGone},      {5, TReadFailure::MaybeGone},
        {21, TReadFailure::MaybeGone},     {64, TReadFailure::MaybeGone},
        {303, TReadFailure::MaybeGone},    {87, TReadFailure::Other},
        {995, TReadFailure::Other},        {0, TReadFailure::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyReadFailure(c.code), c.kind) << c.code;
    }
}

}  // namespace
}  // namespace vistrel::watch
