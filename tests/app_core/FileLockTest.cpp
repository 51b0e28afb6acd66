#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/core/FileLock.h"

namespace vistrel::app {
namespace {

// Where leases say nothing, a file counts as written until it looks the same on two passes.
TEST(FileLockFallbackTest, UnknownFileIsFreeOnceItsStampHoldsStill) {
    using namespace std::chrono_literals;
    struct Ask {
        std::string path;
        std::optional<TOpenProbe> probe;
        bool locked;
        // Since the question before: by default, one timer pass later.
        std::chrono::milliseconds after = 500ms;
    };
    const TFileStamp first{100, 1};
    const TFileStamp grown{200, 2};
    const TFileStamp touched{100, 3};
    const auto unknown = [](TFileStamp stamp) {
        return std::optional<TOpenProbe>(TOpenProbe{TOpenByOthers::Unknown, stamp});
    };
    const std::vector<std::vector<Ask>> sequences = {
        {{"a", unknown(first), true}, {"a", unknown(first), false}},
        {{"a", unknown(first), true}, {"a", unknown(grown), true}, {"a", unknown(grown), false}},
        // Only the modification time moved.
        {{"a", unknown(first), true},
         {"a", unknown(touched), true},
         {"a", unknown(touched), false}},
        // Another file with the same stamp is another file.
        {{"a", unknown(first), true}, {"b", unknown(first), true}, {"b", unknown(first), false}},
        // Two files asked about in turn (a held file passed over and the one behind it) settle
        // each on its own.
        {{"a", unknown(first), true},
         {"b", unknown(grown), true},
         {"a", unknown(first), false},
         {"b", unknown(grown), false}},
        // Settled once: the next question watches it afresh.
        {{"a", unknown(first), true}, {"a", unknown(first), false}, {"a", unknown(first), true}},
        // Passes that closes start come close together: however many, the stamp has to hold
        // still for a timer interval, counted from the last change.
        {{"a", unknown(first), true},
         {"a", unknown(first), true, 5ms},
         {"a", unknown(first), true, 5ms},
         {"a", unknown(first), false, 490ms}},
        {{"a", unknown(first), true},
         {"a", unknown(grown), true, 450ms},
         {"a", unknown(grown), true, 100ms},
         {"a", unknown(grown), false, 400ms}},
        // The lease's own answers are taken as they are.
        {{"a", TOpenProbe{TOpenByOthers::Yes, first}, true},
         {"a", TOpenProbe{TOpenByOthers::No, first}, false},
         {"a", std::nullopt, false}},
    };
    for (std::size_t index = 0; index < sequences.size(); ++index) {
        SCOPED_TRACE(index);
        const std::vector<Ask>& sequence = sequences[index];
        std::size_t step = 0;
        TFileLockTest::TClock::time_point now{};
        TFileLockTest lockTest(
            [&](const std::string& path) {
                EXPECT_EQ(path, sequence[step].path);
                return sequence[step].probe;
            },
            [&] {
                return now;
            });
        for (; step < sequence.size(); ++step) {
            SCOPED_TRACE(step);
            now += sequence[step].after;
            EXPECT_EQ(lockTest.IsFileLocked(sequence[step].path), sequence[step].locked);
        }
    }
}

}  // namespace
}  // namespace vistrel::app
