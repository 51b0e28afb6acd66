#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>

namespace vistrel::app {

// What the processing pass does with a queued file that another program holds open.
enum class THeldVerdict {
    Wait,      // keep it at its place and end the pass: a photo being written
    PassOver,  // keep it at its place, but let the ready files behind it go first
    Drop,      // not an image: remove it without a word, as the conversion would
};

struct THeldJudgement {
    THeldVerdict verdict = THeldVerdict::Wait;
    // Once per file held that long: tell the person at the camera which file is waited for.
    bool tellWaiting = false;
};

// Decides, from its leading bytes and for how long it has been held, whether a file held open by
// another program may hold back the queue. A log file that the camera software keeps open must not
// stop every photo behind it, nor an empty lock file for more than a few seconds, while a photo
// being written keeps its place however long that takes, since the order of photos matters.
// Belongs to the UI thread.
class THeldFiles {
  public:
    using TClock = std::chrono::steady_clock;

    // Leading bytes that settle whether a file is an image.
    static constexpr std::size_t kDecidingBytes = 44;
    // How long a file too short to tell holds back the ones behind it: a lock file is never
    // closed, while a photo's first bytes arrive within moments of its creation.
    static constexpr TClock::duration kUndecidedGrace = std::chrono::seconds(3);
    // How long a photo is waited for before the person at the camera is told.
    static constexpr TClock::duration kTellAfter = std::chrono::seconds(10);

    explicit THeldFiles(std::function<TClock::time_point()> now = &TClock::now);

    // leading: up to kDecidingBytes first bytes of the file as it is now; recognised: whether they
    // start like an image (only asked when there are kDecidingBytes of them).
    THeldJudgement Judge(const std::string& path, std::span<const std::uint8_t> leading,
                         const std::function<bool(std::span<const std::uint8_t>)>& recognised);

    // The file left the queue, or was found no longer held.
    void Forget(const std::string& path);
    void Clear();

  private:
    struct THeld {
        TClock::time_point since;
        bool told = false;
    };

    std::function<TClock::time_point()> now_;
    // One per queued path found held; bounded by the queue.
    std::map<std::string, THeld> held_;
};

}  // namespace vistrel::app
