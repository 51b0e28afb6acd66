#pragma once

#include <cstdint>

namespace vistrel::watch {

// Filter bits of the options, in the order of TWatchOption (the watcher's own numbering).
inline constexpr std::uint32_t kFilterFileName = 0x0001;
inline constexpr std::uint32_t kFilterDirName = 0x0002;
inline constexpr std::uint32_t kFilterAttributes = 0x0004;
inline constexpr std::uint32_t kFilterSize = 0x0008;
inline constexpr std::uint32_t kFilterLastWrite = 0x0010;
inline constexpr std::uint32_t kFilterLastAccess = 0x0020;
inline constexpr std::uint32_t kFilterCreation = 0x0040;
inline constexpr std::uint32_t kFilterSecurity = 0x0100;
inline constexpr std::uint32_t kOptionFilterBits[] = {
    kFilterFileName,  kFilterDirName,    kFilterAttributes, kFilterSize,
    kFilterLastWrite, kFilterLastAccess, kFilterCreation,   kFilterSecurity,
};

// Action codes of posted notifications: the ordinal of the TWatchAction plus one.
inline constexpr std::uint32_t kActionAdded = 1;
inline constexpr std::uint32_t kActionRemoved = 2;
inline constexpr std::uint32_t kActionModified = 3;
inline constexpr std::uint32_t kActionRenamedOld = 4;
inline constexpr std::uint32_t kActionRenamedNew = 5;

// The inotify mask for every watched folder. Last access and creation map onto nothing: Linux has
// no creation-time changes, and IN_ACCESS would report every read in the tree, our own included.
// With a subtree, folder creations and moves are always asked for, to keep the watches complete.
std::uint32_t InotifyMask(std::uint32_t filter, bool watchSubTree);

// Whether a record with this inotify mask is reported under the filter.
bool IsReported(std::uint32_t inotifyMask, std::uint32_t filter);

}  // namespace vistrel::watch
