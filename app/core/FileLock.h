#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vistrel::app {

// Size and modification time of a file, for telling whether it still changes.
struct TFileStamp {
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const TFileStamp&) const = default;
};

// What the kernel says about other programs holding a file open.
enum class TOpenByOthers { No, Yes, Unknown };

struct TOpenProbe {
    TOpenByOthers answer = TOpenByOthers::No;
    TFileStamp stamp;
};

// Asks whether any other process holds the regular file at path open (FileLockLinux.cpp: a write
// lease; FileLockWindows.cpp: an open with no sharing, which never answers Unknown).
// Nothing when no file is there or it cannot be opened for reading: such a file is not "locked",
// the conversion's own read then fails or finds it gone. A path that is no regular file answers No
// (the conversion skips it). Expects SIGIO ignored (posix::setProcessSignals): another program
// that opens the file in the instant the lease is held breaks it, and the kernel says so with
// SIGIO, whose default action would end the process (Linux only).
std::optional<TOpenProbe> ProbeOpenByOthers(const std::string& path);

// Up to count first bytes of the file at path as they are now, without waiting for anyone;
// fewer, or none, when the file is shorter or cannot be read.
std::vector<std::uint8_t> ReadLeadingBytes(const std::string& path, std::size_t count);

// The processing pass's question "is another program still writing this file?".
//
// On Linux nothing like an exclusive open exists, so the question is put to the kernel as a write
// lease: it is granted only while no other process has the file open, for reading or writing, on a
// local file system. Only that is asked; whether we may write the file does not matter, so a
// read-only photo is converted. Where leases cannot answer (a file of another owner without
// CAP_LEASE, network file systems, file systems without leases) a file counts as being written
// until its size and modification time have stayed the same for kSettleTime, as seen by two
// questions at least that far apart: two passes of the timer always are, while passes that closes
// start may follow each other within milliseconds, too soon to tell a writer that pauses.
//
// Belongs to the UI thread (the pass). The pass asks about the head of the queue, and about the
// files behind held files that it passes over, so a stamp is remembered per path.
class TFileLockTest {
  public:
    using TClock = std::chrono::steady_clock;
    using TProbe = std::function<std::optional<TOpenProbe>(const std::string&)>;

    // A little under the timer's 500 ms, whose coarse ticks may come a little early.
    static constexpr TClock::duration kSettleTime = std::chrono::milliseconds(400);

    explicit TFileLockTest(TProbe probe = ProbeOpenByOthers,
                           std::function<TClock::time_point()> now = &TClock::now)
        : probe_(std::move(probe)), now_(std::move(now)) {}

    bool IsFileLocked(const std::string& path);

  private:
    // Files asked about at once: the head and the few held files a pass may pass over.
    static constexpr std::size_t kRememberedStamps = 64;

    struct TSeen {
        TFileStamp stamp;
        TClock::time_point since;  // when this stamp was first seen
    };

    TProbe probe_;
    std::function<TClock::time_point()> now_;
    std::map<std::string, TSeen> lastUnknown_;
};

}  // namespace vistrel::app
