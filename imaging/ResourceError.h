#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace vistrel::imaging {

// A conversion that failed for want of something the system ran short of, not for anything in
// the file: descriptors (EMFILE, ENFILE), memory (ENOMEM), disk space or quota (ENOSPC, EDQUOT).
// The same file may well convert later. code() holds the errno value.
class ResourceError : public std::system_error {
  public:
    using std::system_error::system_error;
};

inline bool isResourceShortage(int error) {
#ifdef EDQUOT  // not in every C library (MinGW's has none; its quota failures come as ENOSPC)
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC;
}

// Throws ResourceError for a resource shortage, otherwise std::system_error, for the errno value
// error.
[[noreturn]] inline void throwSystemError(int error, const std::string& what) {
    if (isResourceShortage(error)) {
        throw ResourceError(error, std::generic_category(), what);
    }
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace vistrel::imaging
