#include "app/core/HeldFiles.h"

#include <algorithm>
#include <utility>

namespace vistrel::app {
namespace {

// A file made at full size before its data is written reads as zeros: nothing is decided yet.
bool AllZero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) {
        return byte == 0;
    });
}

}  // namespace

THeldFiles::THeldFiles(std::function<TClock::time_point()> now) : now_(std::move(now)) {}

THeldJudgement THeldFiles::Judge(
    const std::string& path, std::span<const std::uint8_t> leading,
    const std::function<bool(std::span<const std::uint8_t>)>& recognised) {
    const TClock::time_point now = now_();
    THeld& held = held_.try_emplace(path, THeld{now}).first->second;
    const bool decided = leading.size() >= kDecidingBytes && !AllZero(leading);
    if (!decided) {
        return {now - held.since >= kUndecidedGrace ? THeldVerdict::PassOver : THeldVerdict::Wait,
                false};
    }
    if (!recognised(leading.first(kDecidingBytes))) {
        held_.erase(path);
        return {THeldVerdict::Drop, false};
    }
    const bool tell = !held.told && now - held.since >= kTellAfter;
    held.told = held.told || tell;
    return {THeldVerdict::Wait, tell};
}

void THeldFiles::Forget(const std::string& path) {
    held_.erase(path);
}

void THeldFiles::Clear() {
    held_.clear();
}

}  // namespace vistrel::app
